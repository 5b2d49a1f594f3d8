// The menu hover on the game's UI thread, once per UI frame: the replacement
// of the frame job against the game's job alone, over the stand-in scenes,
// with the guarded read bound to a plain copy (as host/bench measures it).
// "reads" is guarded reads per frame job, "failed_reads" those that failed,
// "allocs_per_iter" the runtime allocator's allocations per job.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "controls/bench/allocation_count.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/hooks/replacements.h"
#include "controls/menus/menu_hover.h"
#include "controls/menus/ui_registry.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/node_block.h"
#include "host/game/game_memory.h"
#include "host/game/write_watch.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"
#include "host/tests/fake_exception.h"
#include "standin/host/fake_reads.h"
#include "standin/host/ui_pages.h"
#include "standin/ui_scenes.h"

namespace mx::controls {
namespace {

using Job = void(__attribute__((ms_abi)) *)(std::uint64_t);

struct Bench {
    testing::EngineHarness h;
    standin::UiGraph graph{standin::host_ui_pages(), h.image->base()};
    std::unique_ptr<testing::NodeBlock> block;  // the nodes of a scene too big for the graph
    Job hover = reinterpret_cast<Job>(replacement_address(Replacement::RunMenuHover));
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

// A hover pass each job as the pointer moves over a scene, the guarded read
// a plain copy (range 0), the native host's read (range 1: every read a
// system call, many blocks in one where the search reads them together) or
// the runtime's guarded copy with its exception handler (range 2: a read of
// memory that cannot be read faults for real, and a signal hands the fault
// to the handler as Windows' exception dispatch would). "reads" and
// "failed_reads" count guarded reads per pass whichever the path.
struct MovedScene {
    int ui_system;
    std::pair<float, float> (*at)(std::uint32_t i);  // the pointer's i-th place on the 1920 x 1080 stage
    bool unreadable = false;  // holds memory that cannot be read: no plain copies
    bool cut = false;         // too big to be searched whole: each pass ends at a bound
};

// Windows' dispatch of an access violation to the runtime's vectored handler,
// as far as the guarded copy needs it.
struct FaultDispatch {
    static inline win::VectoredHandler handler = nullptr;
    struct sigaction before {};

    static void* MX_WINAPI add(std::uint32_t, win::VectoredHandler h) {
        handler = h;
        return reinterpret_cast<void*>(1);
    }
    static void on_segv(int, siginfo_t* info, void* raw) {
        auto* uc = static_cast<ucontext_t*>(raw);
        mx::testing::FakeException e(win::EXCEPTION_ACCESS_VIOLATION,
                                     static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]));
        e.record.parameter_count = 2;
        e.record.parameters[1] = reinterpret_cast<std::uint64_t>(info->si_addr);
        if (handler == nullptr || handler(&e.pointers) != win::EXCEPTION_CONTINUE_EXECUTION) std::abort();
        uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(e.context.rip);
    }
    FaultDispatch() {
        ADD_VECTORED_HANDLER_CELL.address.store(reinterpret_cast<std::uintptr_t>(&add));
        (void)install_exception_handler();
        struct sigaction sa {};
        sa.sa_sigaction = &on_segv;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &before);
    }
    ~FaultDispatch() {
        sigaction(SIGSEGV, &before, nullptr);
        reset_write_watch_for_test();
        ADD_VECTORED_HANDLER_CELL.address.store(0);
    }
};

std::pair<float, float> over_the_pause_menus_list(std::uint32_t i) { return {1100, 110.0f + 40 * (i % 18)}; }
MovedScene moved_pause_menu(Bench& b) { return {standin::pause_menu(b.graph).ui_system, &over_the_pause_menus_list}; }

std::pair<float, float> over_200_rows(std::uint32_t i) { return {500, 5.0f * static_cast<float>(i % 200) + 2.5f}; }
// The 200-row list of 22 nodes a row.
MovedScene moved_200_rows(Bench& b) { return {standin::tall_list(b.graph, 200, 4, 4).ui_system, &over_200_rows}; }

std::pair<float, float> over_512_rows(std::uint32_t i) {
    return {500, 1000.0f / 512 * (static_cast<float>(i % 512) + 0.5f)};
}
// The largest list a pass searches whole: 512 rows, each its content node
// last behind 63 nodes (the most a content check looks at) of 4 nodes each,
// 317 nodes a row, 162,304 in all, a pass reading 195,125 times of its
// budget's 196,608 (less the 1,024 it keeps in hand).
constexpr int LARGEST_GROUPS = 63, LARGEST_LEAVES = 4;
MovedScene moved_largest_list(Bench& b) {
    const std::size_t nodes = testing::big_list_nodes(512, LARGEST_GROUPS, LARGEST_LEAVES);
    b.block = std::make_unique<testing::NodeBlock>(b.h.image->base(), nodes, nodes);
    return {testing::big_list(b.graph, *b.block, 512, LARGEST_GROUPS, LARGEST_LEAVES).ui_system, &over_512_rows};
}

// A list whose rows' content the item walk cannot see: 512 rows, each its
// content node last behind hidden groups of 2 nodes (the walk does not go
// below a hidden node, so each row's content check reads its way down
// itself), as many groups as a pass searches whole.
constexpr int HIDDEN_GROUPS = 62, HIDDEN_LEAVES = 2;
MovedScene moved_hidden_content_list(Bench& b) {
    const std::size_t nodes = testing::big_list_nodes(512, HIDDEN_GROUPS, HIDDEN_LEAVES);
    b.block = std::make_unique<testing::NodeBlock>(b.h.image->base(), nodes, nodes);
    const testing::BigListScene s = testing::big_list(b.graph, *b.block, 512, HIDDEN_GROUPS, HIDDEN_LEAVES);
    for (int row : s.rows)
        for (const standin::UiRef& child : b.graph.row(b.graph.row_in(row, standin::NODE_CHILDREN)).elements)
            if (child.kind == standin::UiRef::Kind::Row) b.graph.hide(child.row);
    return {s.ui_system, &over_512_rows};
}

std::pair<float, float> over_the_widget(std::uint32_t i) { return {110.0f + static_cast<float>(i % 150), 150}; }
// A screen listing one panel 256 times, the panel one widget 256 times.
MovedScene moved_repeated_objects(Bench& b) {
    standin::UiGraph& g = b.graph;
    const int w = standin::widget(g, false, standin::UiBox{100, 100, 200, 100});
    const int p = standin::panel(g, false, standin::UiBox{0, 0, 1000, 1000}, {w});
    g.set(p, standin::CTRL_CHILDREN, 8, standin::UiRef::to(g.array(std::vector<standin::UiRef>(256, standin::UiRef::to(w)))));
    g.set(p, standin::CTRL_CHILD_COUNT, 2, standin::UiRef::literal(256));
    const standin::ScreenScene s = standin::screen_of(g, false, standin::UiBox{0, 0, 1920, 1080}, {p});
    g.set(s.controller, standin::CTRL_CHILDREN, 8,
          standin::UiRef::to(g.array(std::vector<standin::UiRef>(256, standin::UiRef::to(p)))));
    g.set(s.controller, standin::CTRL_CHILD_COUNT, 2, standin::UiRef::literal(256));
    return {g.ui_system({g.entry({s.screen})}), &over_the_widget};
}

// The pause menu's list holding 512 shown rows of 512 children each,
// readable (each a shown node without children: the item walk reads them
// all, past the budget of reads) or not (pointers into memory that cannot be
// read, as freed nodes' are: past the budget of failed reads); the pointer
// over its buttons.
std::pair<float, float> over_the_buttons(std::uint32_t i) { return {200.0f + static_cast<float>(i % 100), 145}; }
MovedScene pause_menu_with_512_rows_of_512(Bench& b, bool readable) {
    constexpr std::size_t ROWS = 512, CHILDREN = 512;
    b.block = std::make_unique<testing::NodeBlock>(b.h.image->base(), readable ? ROWS * CHILDREN : 0, ROWS * CHILDREN,
                                                   readable ? 0 : ROWS * CHILDREN);
    std::vector<int> rows;
    for (std::size_t r = 0; r < ROWS; ++r) {
        std::vector<std::uint64_t> children;
        for (std::size_t k = 0; k < CHILDREN; ++k)
            children.push_back(readable ? b.block->node(standin::GAME_PLAIN_NODE_CLASS)
                                        : b.block->unreadable(CHILDREN * r + k));
        rows.push_back(b.graph.node(standin::GAME_PLAIN_NODE_CLASS,
                                    standin::UiBox{1000, 100 + 1.5f * static_cast<float>(r), 600, 1.5f}));
        testing::NodeBlock::give_children(b.graph, rows.back(), *b.block, children);
    }
    const standin::PauseMenuScene m = standin::pause_menu(b.graph);
    b.graph.set_children(m.list_node, rows);
    return {m.ui_system, &over_the_buttons, !readable, true};
}
MovedScene moved_readable_512_by_512(Bench& b) { return pause_menu_with_512_rows_of_512(b, true); }
MovedScene moved_unreadable_512_by_512(Bench& b) { return pause_menu_with_512_rows_of_512(b, false); }

template <MovedScene (*SCENE)(Bench&)>
void BM_hover_pass(benchmark::State& state) {
    Bench b;
    const MovedScene scene = SCENE(b);
    if (!b.start(scene.ui_system)) return state.SkipWithError("the controls did not start");
    const int path = static_cast<int>(state.range(0));
    if (path == 0 && scene.unreadable) return state.SkipWithError("a plain copy of memory that cannot be read");
    if (path == 1) {
        NATIVE_HOST.active.store(1);
        MEMORY_READ_CELLS.read_process_memory.address.store(
            reinterpret_cast<std::uintptr_t>(&native::native_read_process_memory));
    }
    std::optional<FaultDispatch> faults;
    if (path == 2) faults.emplace();
    auto point = [&](std::uint32_t i) {
        const auto [x, y] = scene.at(i);
        b.point(x / 1920, y / 1080);
    };
    point(0);
    b.settle();
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    arm_read_tally(true);
    const std::uint64_t reads = read_tally();
    const std::uint64_t failed = failed_read_tally();
    std::uint32_t i = 1;
    for (auto _ : state) {
        point(i++);
        b.hover(1);
    }
    const auto per_pass = [&](std::uint64_t n) { return static_cast<double>(n) / static_cast<double>(state.iterations()); };
    state.counters["reads"] = per_pass(read_tally() - reads);
    state.counters["failed_reads"] = per_pass(failed_read_tally() - failed);
    arm_read_tally(false);
    NATIVE_HOST.active.store(0);
    faults.reset();
    if (scene.cut) {
        const auto bound = static_cast<std::uint32_t>(scene.unreadable ? SearchBound::FailedReads : SearchBound::Reads);
        if (MENU_POINTER.searches_cut.load() == cuts || (MENU_POINTER.search_bounds_met.load() & bound) == 0)
            state.SkipWithError("the pass did not end at its bound");
        return;
    }
    if (MENU_POINTER.over_item.load() != 1) state.SkipWithError("nothing under the pointer");
    if (MENU_POINTER.searches_cut.load() != cuts) state.SkipWithError("the budget cut a pass");
}
BENCHMARK(BM_hover_pass<moved_pause_menu>)->Name("BM_hover_pass_pause_menu")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_hover_pass<moved_200_rows>)->Name("BM_hover_pass_200_row_list")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hover_pass<moved_largest_list>)->Name("BM_hover_pass_largest_list")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hover_pass<moved_hidden_content_list>)->Name("BM_hover_pass_hidden_content_list")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hover_pass<moved_repeated_objects>)->Name("BM_hover_pass_repeated_objects")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hover_pass<moved_readable_512_by_512>)->Name("BM_hover_pass_512_rows_of_512_readable")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hover_pass<moved_unreadable_512_by_512>)->Name("BM_hover_pass_512_rows_of_512_unreadable")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::controls
