// The REBIND, REBIND_COPY and keyboard device stages in a steady slow step:
// two rebinds and two copies in force, every entry already patched, the
// keyboard device attached, so each step only looks up and compares. And the
// whole slow step (with the frame before it, as the frame driver runs them)
// with a 1 MiB marlinox.ini of one `rebind_copy` or `rebind` line that names
// every action of the table over and over (each copy from JUMP, each action's
// last rebind the same in every round), all in force after the first step;
// and the load of such a file, which resolves the options once.

#include <benchmark/benchmark.h>

#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/engine/frame_driver.h"
#include "controls/engine/load_config.h"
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
    InForce()
        : ValuesFixture("[foot]\n[native]\nF = ENTER\n[options]\nrebind = JUMP:0x3008 ENTER:0x3009\n"
                        "rebind_copy = SPRINT=JUMP ATTACK=ENTER\n") {
        h.use_plain_copy_reads();
        collect_native_keys(*state, *state, *state, state->run_log);
        const char* names[] = {"JUMP", "ENTER", "SPRINT", "ATTACK"};
        for (std::uint16_t i = 0; i < 4; ++i) {
            config::ActionIndex action = *config::find_action(state->action_table.span(), names[i]);
            mapper.add_action(action, static_cast<std::uint16_t>(30 + i));
            mapper.set_entries(static_cast<std::uint16_t>(30 + i), {{0x20u + i, 0, i}});
        }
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

// One option line of `option = ` and words of `word(i)` (i running over the
// table's named actions, again and again) until the file holds 1 MiB.
template <class Word>
std::string megabyte_option(const char* option, Word word) {
    std::vector<std::string> names;
    for (config::ActionIndex i = 0; i < config::ACTION_COUNT; ++i) {
        String name = config::lookup_action_name(i);
        if (!name.view().starts_with("#")) names.emplace_back(name.view());
    }
    std::string text = std::string("[foot]\n[options]\n") + option + " = ";
    for (std::size_t i = 0;; ++i) {
        std::string w = word(names, i) + ' ';
        if (text.size() + w.size() + 1 > (1u << 20)) break;
        text += w;
    }
    return text + '\n';
}

// A started state over that file, every action of the table in the game's
// mapper with one first entry of its own, every option applied once; then
// slow steps 250 ms apart, each after its frame.
struct MegabyteFile : ValuesFixture {
    explicit MegabyteFile(const std::string& ini) : ValuesFixture(ini) {
        h.use_plain_copy_reads();
        for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) {
            const auto id = static_cast<std::uint16_t>(a + 1);
            mapper.add_action(a, id);
            mapper.set_entries(id, {{0x1000u + a, 0, a}});
        }
        for (int i = 0; i < 3; ++i) step();
        state->run_log.buffer.clear();
    }
    void step() {
        h.advance_ms(250);
        drive_frame();
    }
};

void slow_steps_over(benchmark::State& s, const std::string& ini) {
    MegabyteFile f(ini);
    AllocationCount allocations(s);
    for (auto _ : s) f.step();
    s.counters["file_bytes"] = static_cast<double>(ini.size());
}

std::string megabyte_of_copies() {
    return megabyte_option("rebind_copy", [](const std::vector<std::string>& names, std::size_t i) {
        return names[i % names.size()] + "=JUMP";
    });
}
std::string megabyte_of_rebinds() {
    return megabyte_option("rebind", [](const std::vector<std::string>& names, std::size_t i) {
        return names[i % names.size()] + ":0x" + std::to_string(3000 + i % 7);
    });
}

void BM_SlowStepWithMegabyteRebindCopy(benchmark::State& s) { slow_steps_over(s, megabyte_of_copies()); }
BENCHMARK(BM_SlowStepWithMegabyteRebindCopy)->Unit(benchmark::kMillisecond);

void BM_SlowStepWithMegabyteRebind(benchmark::State& s) { slow_steps_over(s, megabyte_of_rebinds()); }
BENCHMARK(BM_SlowStepWithMegabyteRebind)->Unit(benchmark::kMillisecond);

// The load that resolves such a file once (parse included).
void load_over(benchmark::State& s, const std::string& ini) {
    ValuesFixture f(ini);
    for (auto _ : s) {
        load_config(*f.state, true);
        f.state->run_log.buffer.clear();
    }
    s.counters["patches"] = static_cast<double>(f.state->rebind_patches.patches().size() +
                                                f.state->copy_patches.patches().size());
}
// The resolution alone, the load's share for the options.
void BM_ResolveMegabyteRebindCopy(benchmark::State& s) {
    ValuesFixture f(megabyte_of_copies());
    for (auto _ : s)
        benchmark::DoNotOptimize(
            config::resolve_rebind_copies(f.state->config.rebind_copies.span(), f.state->action_table.span()));
}
BENCHMARK(BM_ResolveMegabyteRebindCopy)->Unit(benchmark::kMillisecond);
void BM_LoadOfMegabyteRebindCopy(benchmark::State& s) { load_over(s, megabyte_of_copies()); }
BENCHMARK(BM_LoadOfMegabyteRebindCopy)->Unit(benchmark::kMillisecond);
void BM_LoadOfMegabyteRebind(benchmark::State& s) { load_over(s, megabyte_of_rebinds()); }
BENCHMARK(BM_LoadOfMegabyteRebind)->Unit(benchmark::kMillisecond);

// The same mapper and steps with a file of no option: what the two lines add.
void BM_SlowStepWithoutRebinds(benchmark::State& s) { slow_steps_over(s, "[foot]\n"); }
BENCHMARK(BM_SlowStepWithoutRebinds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::controls
