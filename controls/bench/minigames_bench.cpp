// The mode stages' share of the per-frame budget with the default
// marlinox.ini on foot and no mode running: stage 9's minigame detection
// (its 14 seen-marker lookups call the game's lookup each frame), stage 10's
// fishing without a check and talk, stage 12's zoom (under 2 us together);
// no allocation once warm. "reads" are guarded reads and "game_calls" the
// game's lookups, per step.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/engine/step_trace.h"
#include "default_ini.h"
#include "controls/modes/fishing_mode.h"
#include "controls/modes/minigames.h"
#include "controls/modes/talk.h"
#include "controls/modes/wheel_zoom.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

// The seen markers' actions, each with a mapping as the game's tables hold them.
constexpr config::ActionIndex MARKED[] = {351, 352, 353, 354, 840, 841, 357, 358, 697, 698, 699, 700, 759, 770};

void mode_stages(benchmark::State& bench) {
    EngineHarness h;
    if (!h.start_with(std::string(config::DEFAULT_INI))) {
        bench.SkipWithError("the controls did not start");
        return;
    }
    testing::FakeInputMapper mapper(*h.image);
    std::uint16_t id = 100;
    for (config::ActionIndex a : MARKED) mapper.add_action(a, id++);
    h.use_plain_copy_reads();
    ControlsState& s = h.state();
    // On foot with W, A and Shift held: the frame as the step's stages hand it on.
    h.game.set_player(true);
    h.game.hold({0x57, 0x41, 0x10});
    const StepTrace t = h.frame_at(10000);
    std::uint64_t now = 10000;
    DownKeys keys = t.down_keys;
    auto pass = [&] {
        now += 16;
        const Step step{now, h.game.base()};
        const MinigameStep minigame = run_minigames(step, s, *t.game, s, s, s.run_log);
        benchmark::DoNotOptimize(minigame);
        const FishingView view = see_fishing_view(*t.pointer, *t.game, *t.map, minigame, *t.phone, t.menu->mouse);
        const FishingStep fishing = run_fishing(step, s, *t.pointer, view, s, s, keys, s.run_log);
        benchmark::DoNotOptimize(fishing);
        run_talk(step, s, s, t.layers->chain, s, keys, s.run_log);
        const ZoomKeys zoom_keys = find_step_zoom_keys(s, *t.pointer, *t.game, minigame, *t.phone, *t.chain,
                                                       t.radio->chain, t.layers->names, t.held->names);
        run_wheel_zoom(step, s, *t.pointer, zoom_keys, t.radio->chain, s, s, s, s, keys, s.run_log);
    };
    for (int i = 0; i < 8; ++i) pass();
    if (SEEN_MARKERS.pool.keys[0].load() == 0) {
        bench.SkipWithError("the lookups gave no keys");
        return;
    }
    const std::uint64_t reads = h.game.reads;
    const std::uint64_t calls = mapper.lookups;
    {
        mx::controls::bench::AllocationCount count(bench);
        for (auto _ : bench) pass();
    }
    const double n = static_cast<double>(bench.iterations());
    bench.counters["reads"] = static_cast<double>(h.game.reads - reads) / n;
    bench.counters["game_calls"] = static_cast<double>(mapper.lookups - calls) / n;
}
BENCHMARK(mode_stages);

}  // namespace
}  // namespace mx::controls
