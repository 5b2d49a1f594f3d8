// The menu hover on the game's UI thread, once per UI frame: the replacement
// of the frame job against the game's job alone, over the stand-in scenes,
// with the guarded read bound to a plain copy (as host/bench measures it).
// "reads" is guarded reads per frame job, "allocs_per_iter" the runtime
// allocator's allocations per job.

#include <benchmark/benchmark.h>

#include <atomic>

#include "controls/bench/allocation_count.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/hooks/replacements.h"
#include "controls/menus/menu_hover.h"
#include "controls/menus/ui_registry.h"
#include "controls/tests/engine_harness.h"
#include "standin/host/fake_reads.h"
#include "standin/host/ui_pages.h"
#include "standin/ui_scenes.h"

namespace mx::menus {
namespace {

using controls::MENU_POINTER;
using Job = void(__attribute__((ms_abi)) *)(std::uint64_t);

struct Bench {
    controls::testing::EngineHarness h;
    standin::UiGraph graph{standin::host_ui_pages(), h.image->base()};
    Job hover = reinterpret_cast<Job>(controls::replacement_address(controls::Replacement::RunMenuHover));
    Job stock = nullptr;

    Bench() { new (&MENU_HOVER) MenuHoverState{}; }
    // Lays the scene out, starts the controls, and remembers its UI system.
    bool start(int ui_system) {
        graph.build();
        graph.install(*h.image);
        if (!h.start().started || MENU_POINTER.hover_on.load() != 1) return false;
        graph.set_recording(false);
        standin::bind_fake_reads(standin::FakeRead::PlainCopy);
        remember_ui_system_object(UiSystemSlots(MENU_POINTER.ui_systems), h.image->base(), graph.address(ui_system));
        stock = game_function<UiFrameJobFn>(h.image->base(), UI_FRAME_JOB_FN);
        return true;
    }
    void point(float x, float y) {
        MENU_POINTER.pointer_x = __builtin_bit_cast(std::uint32_t, x);
        MENU_POINTER.pointer_y = __builtin_bit_cast(std::uint32_t, y);
        if (MENU_POINTER.pointer_set.exchange(1) == 0) {
            MENU_POINTER.pointer_since_ms = 1000;
            for (auto& word : MENU_POINTER.pointer_history) word = pack_pointer(x, y);
        }
    }
    // The stack seen at 1000, then settled.
    void settle() {
        h.set_ms(1000);
        hover(0);
        h.set_ms(2000);
        hover(0);
    }
};

// Guarded reads per frame job, and allocations.
struct Counted {
    benchmark::State& state;
    std::uint64_t reads = standin::GUARDED_READS.load();
    bench::AllocationCount allocations{state};
    explicit Counted(benchmark::State& s) : state(s) {}
    ~Counted() {
        state.counters["reads"] =
            static_cast<double>(standin::GUARDED_READS.load() - reads) / static_cast<double>(state.iterations());
    }
};

void BM_ui_frame_job_stock_alone(benchmark::State& state) {
    Bench b;
    const int ui = standin::pause_menu(b.graph).ui_system;
    if (!b.start(ui)) return state.SkipWithError("the controls did not start");
    for (auto _ : state) b.stock(1);
}
BENCHMARK(BM_ui_frame_job_stock_alone);

// No pointer, no request: under 50 ns over the game's job alone.
void BM_run_menu_hover_nothing_to_do(benchmark::State& state) {
    Bench b;
    const int ui = standin::pause_menu(b.graph).ui_system;
    if (!b.start(ui)) return state.SkipWithError("the controls did not start");
    Counted counted(state);
    for (auto _ : state) b.hover(1);
}
BENCHMARK(BM_run_menu_hover_nothing_to_do);

// The pointer set and resting over one UI system's screens: under 20 reads
// a job over the pause menu, under 40 over a list screen.
template <int (*SCENE)(standin::UiGraph&)>
void BM_run_menu_hover_settled(benchmark::State& state) {
    Bench b;
    if (!b.start(SCENE(b.graph))) return state.SkipWithError("the controls did not start");
    b.point(0.3f, 0.3f);
    b.settle();
    Counted counted(state);
    for (auto _ : state) b.hover(1);
    if (MENU_POINTER.hover_ran.load() != 1) state.SkipWithError("no hover pass was allowed");
}
int pause_menu_scene(standin::UiGraph& g) { return standin::pause_menu(g).ui_system; }
int list_screen_scene(standin::UiGraph& g) { return standin::list_screen(g).ui_system; }
BENCHMARK(BM_run_menu_hover_settled<pause_menu_scene>)->Name("BM_run_menu_hover_settled_pause_menu");
BENCHMARK(BM_run_menu_hover_settled<list_screen_scene>)->Name("BM_run_menu_hover_settled_list_screen");

// The pointer moving over the pause menu's list, from item to item: the
// whole search and a focus and select each job, under 150 us.
void BM_run_menu_hover_moved_pause_menu(benchmark::State& state) {
    Bench b;
    const int ui = standin::pause_menu(b.graph).ui_system;
    if (!b.start(ui)) return state.SkipWithError("the controls did not start");
    b.point(1100.0f / 1920, 150.0f / 1080);
    b.settle();
    Counted counted(state);
    std::uint32_t i = 0;
    for (auto _ : state) {
        b.point(1100.0f / 1920, (110.0f + 40 * (i++ % 18)) / 1080);
        b.hover(1);
    }
    if (MENU_POINTER.over_item.load() != 1) state.SkipWithError("nothing under the pointer");
}
BENCHMARK(BM_run_menu_hover_moved_pause_menu);

}  // namespace
}  // namespace mx::menus
