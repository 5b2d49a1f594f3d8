// The mouse routing's share of the per-frame budget: stages 17 and 18 on a
// warm state with motion every step (direct camera: under 1 us with the
// fake camera's calls, its guarded reads counted; the native look and the
// menu pointer beside it), no allocation once warm; and one map cursor add
// alone (under 50 ns).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/step_trace.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/modes/mouse_halves.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/mouse/mouse_statistics.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_user32.h"
#include "controls/tests/harness_camera.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeCamera;

enum class Route { Direct, NativeLook, MenuPointer };

void mouse_stages(benchmark::State& bench, Route route) {
    // The cursor as the system reports it, its queries counted.
    std::optional<testing::FakeUser32> user;
    if (route == Route::MenuPointer) user.emplace();
    EngineHarness h;
    h.use_plain_copy_reads();
    const char* ini = route == Route::Direct ? "[mouse]\ncamera = direct\n" : "[mouse]\ncamera = native\n";
    if (!h.start_with(ini)) {
        bench.SkipWithError("the controls did not start");
        return;
    }
    FakeCamera camera(*h.image);
    camera.record = false;
    ControlsState& s = h.state();
    // On foot, or in a menu (the menu hover on): the inputs as the step's
    // stages hand them on.
    h.game.set_player(true);
    h.game.has_control = route != Route::MenuPointer;
    const StepTrace t = h.frame_at(10000);
    if (t.menu_pointer->on != (route == Route::MenuPointer)) {
        bench.SkipWithError("not the step this route needs");
        return;
    }
    const ChainStep& chain = *t.chain;
    const MinigameStep& minigame = *t.minigame;
    const MeterMotion meter_closed{.open = false, .dx = 0, .dy = 0};
    std::uint64_t now = 10000;
    auto stages = [&] {
        const Step step{now, h.image->base()};
        // 17a and 17a', mouse/; the meter is closed.
        const MouseChoice choice =
            choose_mouse_route(s, *t.pointer, *t.device, *t.game, chain, meter_closed, minigame.mouse, t.menu->mouse,
                               t.phone_mouse->mouse, t.reel->outputs);
        const MouseRoute routed =
            route_mouse(step, s, *t.pointer, *t.game, chain, choice, t.menu_pointer->on, s, s.run_log);
        // 17b and 17c, modes/
        const MinigameMouse minigame_mouse = steer_minigame_mouse(step, s, routed, minigame, s, s, s);
        steer_map_cursor(step, s, *t.pointer, t.map->open, routed, s, s.run_log);
        // 17d and 18, mouse/
        finish_mouse_route(step, s, s, *t.pointer, *t.game, chain, routed, minigame_mouse.outputs, s, s, s.run_log);
        report_mouse_statistics(step, s, s, *t.pointer, s, s.run_log);
    };
    std::uint32_t game_frame = 0;
    std::int32_t dx = 3;
    for (int i = 0; i < 100; ++i) {  // warm: the first request and the run log's buffer
        add_motion(MOUSE_EXCHANGE.motion, dx, 1);
        stages();
    }
    const std::uint64_t reads_before = h.game.reads;
    const std::size_t cursor_queries_before = user ? user->cursor_queries : 0;
    mx::controls::bench::AllocationCount count(bench);
    for (auto _ : bench) {
        now += 16;
        camera.set_game_frame(++game_frame);
        dx = -dx;
        add_motion(MOUSE_EXCHANGE.motion, dx, 1);
        stages();
        if (s.run_log.buffer.size() > (1u << 20)) s.run_log.buffer.clear();
    }
    bench.counters["reads_per_step"] =
        benchmark::Counter(static_cast<double>(h.game.reads - reads_before) / static_cast<double>(bench.iterations()));
    // In a menu: one cursor query a step, the position and the cursor's state together.
    if (user)
        bench.counters["cursor_queries_per_step"] = benchmark::Counter(
            static_cast<double>(user->cursor_queries - cursor_queries_before) / static_cast<double>(bench.iterations()));
    bench.counters["camera_calls_per_step"] =
        benchmark::Counter(static_cast<double>(camera.gets + camera.set_calls) / static_cast<double>(bench.iterations()));
}

void mouse_routing_direct_camera(benchmark::State& bench) { mouse_stages(bench, Route::Direct); }
void mouse_routing_native_look(benchmark::State& bench) { mouse_stages(bench, Route::NativeLook); }
void mouse_routing_menu_pointer(benchmark::State& bench) { mouse_stages(bench, Route::MenuPointer); }
BENCHMARK(mouse_routing_direct_camera);
BENCHMARK(mouse_routing_native_look);
BENCHMARK(mouse_routing_menu_pointer);

void map_cursor_add(benchmark::State& bench) {
    EngineHarness h({.with_image = false});
    float step = 1.0f / 1024;
    for (auto _ : bench) {
        step = -step;
        move_map_cursor(step, step);
    }
}
BENCHMARK(map_cursor_add);

}  // namespace
}  // namespace mx::controls
