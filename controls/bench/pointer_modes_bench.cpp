// The world map's and the phone's share of the step: map mode's stage with
// two pan keys held, the routing's map branch and the map's click, a phone step between polls (the
// navigation with its `menu` chain), and one poll of the screen table over
// 4096 entries with its guarded reads counted.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "controls/config/actions.h"
#include "controls/engine/step_trace.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/game/ui_screens.h"
#include "controls/modes/phone.h"
#include "controls/modes/world_map.h"
#include "controls/modes/mouse_halves.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_screens.h"
#include "default_ini.h"
#include "standin/host/fake_reads.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeScreens;

std::string default_ini_navigating() {
    std::string ini(config::DEFAULT_INI);
    const std::string key = "phone_navigation_sensitivity = 0";
    ini.replace(ini.find(key), key.size(), "phone_navigation_sensitivity = 1");
    return ini;
}

struct Bench {
    EngineHarness h;
    FakeScreens screens{*h.image};
    explicit Bench(const std::string& ini) {
        h.start_with(ini);
        standin::bind_fake_reads(standin::FakeRead::PlainCopy);
    }
    void reads_per_iteration(benchmark::State& state, std::uint64_t before) {
        state.counters["guarded_reads_per_iter"] =
            static_cast<double>(standin::GUARDED_READS.load() - before) / static_cast<double>(state.iterations());
    }
};

// Under 0.5 us, no allocation once warm: W and D pan, eight other keys held,
// the mouse moves the map's cursor (by counts: no cursor functions bound).
void map_stage_with_two_pan_keys(benchmark::State& state) {
    Bench b(std::string(config::DEFAULT_INI));
    ControlsState& s = b.h.state();
    // In a menu with the map's camera running and ten keys held: the frame
    // as the step's stages hand it on.
    b.h.game.set_player(true);
    b.h.game.has_control = false;
    b.h.game.hold({'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'W'});
    MAP_CURSOR.map_open_ms.store(100'000);
    // 17: motion in the step the map cursor's route comes from.
    add_motion(MOUSE_EXCHANGE.motion, 3, -2);
    const StepTrace t = b.h.frame_at(100'000);
    if (!t.map || !t.map->open) {
        state.SkipWithError("the map is not open");
        return;
    }
    std::uint64_t now = 100'000;
    DownKeys keys;
    const auto held = t.down_keys;
    bench::AllocationCount count(state);
    for (auto _ : state) {
        now += 16;
        MAP_CURSOR.map_open_ms.store(now);
        keys = held;
        const Step step{now, b.h.game.base()};
        // 8, modes/: the map.
        const MapStep map = run_world_map(step, s, s, *t.pointer, *t.game, s, keys, s.run_log);
        // 17c, modes/: the map cursor's mouse half, with the route of 3, -2.
        steer_map_cursor(step, s, *t.pointer, map.open, *t.route, s, s.run_log);
        // 14b, modes/: the map's click.
        run_map_click(step, s, map, t.radio->chain, s);
        MAP_CURSOR.key_pan_x.store(0);
        MAP_CURSOR.key_pan_y.store(0);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(map_stage_with_two_pan_keys);

// Under 0.3 us, no allocation once warm: navigating with some motion, the
// screen polled long ago.
void phone_step_between_polls(benchmark::State& state) {
    Bench b(default_ini_navigating());
    ControlsState& s = b.h.state();
    // On foot with the phone up and navigating, ten keys held: the frame as
    // the step's stages hand it on. The clock then stands between two polls.
    b.h.game.set_player(true);
    b.screens.show(PHONE_SCREEN);
    b.h.game.hold({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'});
    b.h.frame_at(99'984);
    const StepTrace t = b.h.frame_at(100'000);
    if (s.phone.phone_nav == 0 || s.phone.next_poll_ms <= 100'000) {
        state.SkipWithError("the phone is not navigating between polls");
        return;
    }
    const Step step{100'000, b.h.game.base()};
    const DownKeys held = t.down_keys;
    DownKeys keys;
    bench::AllocationCount count(state);
    std::int32_t dx = 3;
    for (auto _ : state) {
        keys = held;
        MOUSE_EXCHANGE.motion.store(static_cast<std::uint32_t>(dx));
        dx = -dx;
        s.outputs.native_keys.clear();
        // 10a, 10c, 11c and 11g, modes/: the phone.
        const PhoneStep phone = run_phone_checks(step, s, *t.pointer, *t.game, *t.minigame, s, keys, s.run_log);
        const PhoneMouse mouse = run_phone_mouse(step, s, phone, s, keys);
        add_phone_arrow(s, s);
        add_phone_mouse_keys(step, s, s, s, keys);
        benchmark::DoNotOptimize(mouse);
    }
}
BENCHMARK(phone_step_between_polls);

// Under 1.5 us: the phone's screen, the last of 4096 entries, found up.
void phone_poll_over_4096_screens(benchmark::State& state) {
    Bench b(std::string(config::DEFAULT_INI));
    b.screens.set_many(4095);
    b.screens.show(PHONE_SCREEN);
    const std::uint64_t base = b.h.image->base();
    const std::uint64_t reads = standin::GUARDED_READS.load();
    for (auto _ : state) benchmark::DoNotOptimize(is_ui_screen_up(base, PHONE_SCREEN));
    b.reads_per_iteration(state, reads);
}
BENCHMARK(phone_poll_over_4096_screens);

}  // namespace
}  // namespace mx::controls
