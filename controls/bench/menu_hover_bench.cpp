// The menu hover on the game's UI thread, once per UI frame: the replacement
// of the frame job against the game's job alone, over the stand-in scenes,
// with the guarded read bound to a plain copy (as host/bench measures it).
// "reads" is guarded reads per frame job, "allocs_per_iter" the runtime
// allocator's allocations per job.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "base/alloc.h"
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

std::atomic<std::uint64_t> g_allocations{0};
void* counting_alloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* counting_realloc(void* p, std::size_t, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size == 0 ? 1 : size);
}
void counting_free(void* p) { std::free(p); }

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

struct Counted {
    benchmark::State& state;
    std::uint64_t reads = standin::GUARDED_READS.load();
    std::uint64_t allocations;
    explicit Counted(benchmark::State& s) : state(s) {
        set_alloc_hooks({&counting_alloc, &counting_realloc, &counting_free});
        allocations = g_allocations.load();
    }
    ~Counted() {
        const auto n = static_cast<double>(state.iterations());
        state.counters["reads"] = static_cast<double>(standin::GUARDED_READS.load() - reads) / n;
        state.counters["allocs_per_iter"] = static_cast<double>(g_allocations.load() - allocations) / n;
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

// The pointer set and resting over the pause menu: under 20 reads a job.
void BM_run_menu_hover_settled_pause_menu(benchmark::State& state) {
    Bench b;
    const int ui = standin::pause_menu(b.graph).ui_system;
    if (!b.start(ui)) return state.SkipWithError("the controls did not start");
    b.point(0.3f, 0.3f);
    b.settle();
    Counted counted(state);
    for (auto _ : state) b.hover(1);
    if (MENU_POINTER.hover_ran.load() != 1) state.SkipWithError("no hover pass was allowed");
}
BENCHMARK(BM_run_menu_hover_settled_pause_menu);

// The pointer resting over a list screen: under 40 reads a job.
void BM_run_menu_hover_settled_list_screen(benchmark::State& state) {
    Bench b;
    const int ui = standin::list_screen(b.graph).ui_system;
    if (!b.start(ui)) return state.SkipWithError("the controls did not start");
    b.point(0.3f, 0.3f);
    b.settle();
    Counted counted(state);
    for (auto _ : state) b.hover(1);
    if (MENU_POINTER.hover_ran.load() != 1) state.SkipWithError("no hover pass was allowed");
}
BENCHMARK(BM_run_menu_hover_settled_list_screen);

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
