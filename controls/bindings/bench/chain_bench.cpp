// The whole per-frame step, warm, with the player on foot in the world and
// keys held, over files whose shape once made the section chain's cost grow:
// a key bound to 4,095 layers, and 58,000 sections ahead of the default
// file's own. The default file with the same keys held is the yardstick:
// the big file's step is to stay within 1.5 times it, the layer key's step
// within 50 us, with no allocation once warm.

#include <benchmark/benchmark.h>

#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_step.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/engine_harness.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;
using testing::EngineHarness;

// The default file after 58,000 sections of its own: every section the step
// looks up by name comes after all of them.
std::string after_58000_sections() {
    std::string text;
    for (int i = 0; i < 58000; ++i) text += "[s" + std::to_string(i) + "]\n";
    return text + std::string(config::DEFAULT_INI);
}

// The default file with W on foot holding 4,095 layers, each a section that
// binds W.
std::string with_a_4095_layer_key() {
    std::string key = "W =";
    std::string sections;
    for (int i = 0; i < 4095; ++i) {
        key += " layer:l" + std::to_string(i);
        sections += "[l" + std::to_string(i) + " : -]\nX = JUMP\n";
    }
    return std::string(config::DEFAULT_INI) + "\n[foot]\n" + key + "\n" + sections;
}

// Steps 16 ms apart with the file loaded and these keys held, the mouse
// moving; the run log is emptied now and then, as the slow step would.
void steady_steps(benchmark::State& state, const std::string& ini, std::initializer_list<std::uint16_t> keys) {
    EngineHarness h;
    if (!h.start_with(ini)) {
        state.SkipWithError("the controls did not start");
        return;
    }
    h.use_plain_copy_reads();
    h.game.set_feed(true);
    h.frame_at(100);  // loading
    h.game.set_player(true);
    h.game.hold_game_keys(keys);
    h.game.record_calls = false;
    std::uint64_t ms = 1000;
    for (; ms < 6000; ms += 16) h.frame_at(ms);  // past the notices
    ControlsState& s = h.state();
    s.run_log.buffer.clear();
    std::uint64_t reads = h.game.reads;
    AllocationCount count(state);
    std::uint64_t steps = 0;
    for (auto _ : state) {
        MOUSE_EXCHANGE.movement_total.store(7, std::memory_order_relaxed);
        h.set_ms(ms += 16);
        CONTROLS_SLOT.step_lock.lock();
        run_frame_step();
        CONTROLS_SLOT.step_lock.unlock();
        if (++steps % 1024 == 0) s.run_log.buffer.clear();
    }
    state.counters["guarded_reads_per_step"] =
        benchmark::Counter(static_cast<double>(h.game.reads - reads) / static_cast<double>(state.iterations()));
    state.counters["chain"] = static_cast<double>(s.chain.size());
    state.counters["sections"] = static_cast<double>(s.config.sections.size());
}

const std::initializer_list<std::uint16_t> TEN_KEYS = {'W', 'A', 'S', 'D', ' ', 0xA0, 0xA2, 'E', 'F', 'R'};

void step_with_the_default_file(benchmark::State& state) {
    steady_steps(state, std::string(config::DEFAULT_INI), TEN_KEYS);
}
BENCHMARK(step_with_the_default_file)->Unit(benchmark::kMicrosecond);

void step_with_58000_sections(benchmark::State& state) { steady_steps(state, after_58000_sections(), TEN_KEYS); }
BENCHMARK(step_with_58000_sections)->Unit(benchmark::kMicrosecond);

void step_with_the_4095_layer_key_held(benchmark::State& state) {
    steady_steps(state, with_a_4095_layer_key(), {'W'});
}
BENCHMARK(step_with_the_4095_layer_key_held)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::controls
