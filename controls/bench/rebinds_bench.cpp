// The REBIND, REBIND_COPY and keyboard device stages in a steady slow step:
// two rebinds and two copies in force, every entry already patched, the
// keyboard device attached, so each step only looks up and compares.

#include <benchmark/benchmark.h>

#include "controls/bench/allocation_count.h"
#include "controls/native/keyboard_device.h"
#include "controls/native/native_bindings.h"
#include "controls/native/rebinds.h"
#include "controls/tests/fake_keyboard_device.h"
#include "controls/tests/values_fixture.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;
using testing::ValuesFixture;

struct InForce : ValuesFixture {
    testing::FakeKeyboardDevice device{*h.image};
    // A plain native key, so the attach stage looks at the device.
    InForce() : ValuesFixture("[foot]\n[native]\nF = ENTER\n") {
        h.use_plain_copy_reads();
        collect_native_keys(*state, *state, *state, state->run_log);
        const char* names[] = {"JUMP", "ENTER", "SPRINT", "ATTACK"};
        for (std::uint16_t i = 0; i < 4; ++i) {
            config::ActionIndex action = *config::find_action(state->action_table.span(), names[i]);
            mapper.add_action(action, static_cast<std::uint16_t>(30 + i));
            mapper.set_entries(static_cast<std::uint16_t>(30 + i), {{0x20u + i, 0, i}});
        }
        state->config.rebinds.push_back({String("JUMP"), 0x3008});
        state->config.rebinds.push_back({String("ENTER"), 0x3009});
        state->config.rebind_copies.push_back({String("SPRINT"), String("JUMP")});
        state->config.rebind_copies.push_back({String("ATTACK"), String("ENTER")});
        step();
        state->run_log.buffer.clear();
    }
    void step() {
        const SlowStep slow{.game_base = h.image->base()};
        apply_source_rebinds(slow, *state, *state, state->run_log);
        const KeyboardAttach attached = attach_keyboard_device(slow, *state, *state, *state, state->run_log);
        benchmark::DoNotOptimize(attached.attached.get());
        apply_rebind_copies(slow, *state, *state, state->run_log);
    }
};

void BM_SteadyRebindsAndCopies(benchmark::State& s) {
    InForce f;
    f.step();
    AllocationCount allocations(s);
    for (auto _ : s) f.step();
    if (!f.state->run_log.buffer.empty()) s.SkipWithError("a steady step wrote a line");
}
BENCHMARK(BM_SteadyRebindsAndCopies);

}  // namespace
}  // namespace mx::controls
