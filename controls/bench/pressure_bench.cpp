// The pressure meter's share of the per-frame budget: stages 15 and 16's
// pressure work on a warm state, the picture included (its view ready in
// the fake game UI), closed at 100% (under 1 us), open and still (under
// 2 us), and with the level moving every frame (under 8 us: a new picture
// handed to the movie each frame); no allocation once warm.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/engine/controls_slot.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/modes/meter_view.h"
#include "controls/modes/pressure_meter.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_meter.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

const std::string INI =
    "[options]\npressure_actions = SCRIPT_LT SCRIPT_RT CONTEXT_LT CONTEXT_RT\n"
    "[native]\nMouse2 = SCRIPT_LT\nMouse1 = SCRIPT_RT\n";

enum class Meter { Closed, OpenStill, Moving };

void pressure_stages(benchmark::State& bench, Meter meter) {
    EngineHarness h;
    testing::MeterFakes ui{h};
    h.use_plain_copy_reads();
    if (!h.start_with(INI)) {
        bench.SkipWithError("the controls did not start");
        return;
    }
    ControlsState& s = h.state();
    // On foot holding a natively bound trigger button (and the meter key):
    // the frame as the step's stages hand it on.
    h.game.set_player(true);
    if (meter != Meter::Closed)
        h.game.hold({config::LALT_KEY, 1});
    else
        h.game.hold({1});
    const StepTrace t = h.frame_at(10000);
    const std::uint64_t base = h.game.base();
    std::uint64_t now = 10000;
    std::int32_t dy = 1;
    auto pass = [&] {
        now += 16;
        const Step step{now, base};
        if (meter == Meter::Moving) {
            dy = -dy;
            MOUSE_EXCHANGE.motion.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32);
        }
        // 15b and 16, modes/: the levels, the picture, the scales, the meter.
        const PressureLevels levels =
            step_pressure_levels(step, s, *t.phone, *t.wheel, t.evaluation->level_step, t.radio->chain, s, t.down_keys,
                                 s.run_log);
        draw_meter(step, s, levels, s, s.run_log);
        publish_pressure_scales(step, s, *t.minigame, s);
        const MeterScene scene = see_meter_scene(*t.pointer, *t.game, *t.minigame, *t.phone, *t.talk);
        const MeterStep taken =
            run_pressure_meter(step, s, *t.pointer, *t.sampled, levels, scene, s, t.down_keys, s.run_log);
        benchmark::DoNotOptimize(taken);
        if (s.run_log.buffer.size() > (1u << 20)) s.run_log.buffer.clear();
    };
    // Warm: the view made, ready, the picture built and sent once.
    for (int i = 0; i < 4; ++i) pass();
    if (s.meter_view.view != 0) ui.make_ready();
    for (int i = 0; i < 4; ++i) pass();
    if (meter != Meter::Closed && s.meter_view.state != METER_READY) {
        bench.SkipWithError("the meter's view is not ready");
        return;
    }
    ui.recording = false;
    const std::uint64_t invokes = ui.invokes;
    mx::controls::bench::AllocationCount count(bench);
    for (auto _ : bench) pass();
    bench.counters["invokes_per_step"] =
        static_cast<double>(ui.invokes - invokes) / static_cast<double>(bench.iterations());
}

void pressure_closed_at_100(benchmark::State& bench) { pressure_stages(bench, Meter::Closed); }
void pressure_open_and_still(benchmark::State& bench) { pressure_stages(bench, Meter::OpenStill); }
void pressure_level_moving(benchmark::State& bench) { pressure_stages(bench, Meter::Moving); }
BENCHMARK(pressure_closed_at_100);
BENCHMARK(pressure_open_and_still);
BENCHMARK(pressure_level_moving);

}  // namespace
}  // namespace mx::controls
