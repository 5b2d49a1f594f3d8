// The menu pointer's reads of the game's UI objects over the stand-in scenes,
// with the guarded read bound to a plain copy (as host/bench measures it) and
// every read counted: "reads" is guarded reads per call.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/amount_screen.h"
#include "controls/menus/node_search.h"
#include "controls/game/ui_functions.h"
#include "controls/menus/ui_registry.h"
#include "controls/tests/node_block.h"
#include "host/win/win_cells.h"
#include "standin/host/fake_image.h"
#include "standin/host/fake_reads.h"
#include "standin/host/ui_pages.h"
#include "standin/ui_scenes.h"

namespace mx::controls {
namespace {

// Each benchmark here times one call that reads the game's UI objects, or the stock handler alone
// as a baseline, against scenes built in a fake image of the game. A benchmark first adds its
// scene to the graph, then calls lay_out, and only after that asks for addresses and fills the
// remembered-system slots. The read count is taken last before the timed loop, so setup is left
// out of the figure. The slots, the game base and the read counter are process-wide, so Bench
// clears the slots on entry and clears both slots and base on exit, keeping one benchmark's
// addresses out of the next.
struct Bench {
    std::optional<standin::FakeImage> image = standin::FakeImage::map();
    // Members are initialised in declaration order, so image has to stay above graph, which takes
    // its base.
    standin::UiGraph graph{standin::host_ui_pages(), image->base()};
    // Points at the shared table itself, not a copy, so a store through it changes what the
    // measured calls find.
    std::atomic<std::uint64_t>* menu_slots = MENU_POINTER.ui_systems;

    Bench() {
        standin::bind_fake_reads(standin::FakeRead::PlainCopy);
        MENU_POINTER.game_base.store(image->base());
        for (std::size_t i = 0; i < 16; ++i) menu_slots[i].store(0);
    }
    // This body runs before the graph and image are destroyed, so the shared cells stop naming
    // their addresses while those still exist.
    ~Bench() {
        reset_wrapper_cells_for_test();
        MENU_POINTER.game_base.store(0);
        for (std::size_t i = 0; i < 16; ++i) menu_slots[i].store(0);
    }
    // Call once the scene is complete and before taking addresses. Recording is turned off last to
    // keep its cost out of the timed loop.
    void lay_out() {
        graph.build();
        graph.install(*image);
        graph.set_recording(false);
    }
    std::uint64_t base() const { return image->base(); }
};

// Averages the growth of the shared counter since before: 2,000 more reads over 100 iterations
// gives 20. Call it after the loop.
void report_reads(benchmark::State& state, std::uint64_t before) {
    state.counters["reads"] = static_cast<double>(standin::GUARDED_READS.load() - before) /
                              static_cast<double>(state.iterations());
}

void BM_stock_ui_handler_alone(benchmark::State& state) {
    Bench b;
    const int u = b.graph.ui_system({});
    b.lay_out();
    // Looked up outside the loop, so only the call is timed.
    const auto stock = game_function<UiHandlerFn>(b.base(), STOCK_UI_HANDLER_FN);
    const std::uint64_t object = b.graph.address(u);
    for (auto _ : state) benchmark::DoNotOptimize(stock(object, 1, 2, 3));
}
BENCHMARK(BM_stock_ui_handler_alone);

void BM_remember_ui_system_remembered_object(benchmark::State& state) {
    Bench b;
    const int u = b.graph.ui_system({});
    b.lay_out();
    const std::uint64_t object = b.graph.address(u);
    // Fill the table so the object sits in the last slot: the longest look.
    for (std::size_t i = 0; i < 15; ++i) b.menu_slots[i] = 0x100000 + 0x1000 * i;
    // The fifteen fillers run from 0x100000 to 0x10E000, none of them zero, so no cleared slot
    // comes ahead of the object.
    b.menu_slots[15] = object;
    const std::uint64_t before = standin::GUARDED_READS.load();
    for (auto _ : state) benchmark::DoNotOptimize(remember_ui_system(object, 1, 2, 3));
    report_reads(state, before);
}
BENCHMARK(BM_remember_ui_system_remembered_object);

void BM_remember_ui_system_other_object(benchmark::State& state) {
    Bench b;
    // A plain node, not a UI system, meets a table of sixteen zero slots, so the first call cannot
    // be answered from a remembered address.
    const int other = b.graph.node(standin::GAME_PLAIN_NODE_CLASS, {});
    b.lay_out();
    const std::uint64_t object = b.graph.address(other);
    const std::uint64_t before = standin::GUARDED_READS.load();
    for (auto _ : state) benchmark::DoNotOptimize(remember_ui_system(object, 1, 2, 3));
    report_reads(state, before);
}
BENCHMARK(BM_remember_ui_system_other_object);

void BM_is_amount_screen_open_pause_menu_and_amount_screen(benchmark::State& state) {
    Bench b;
    const standin::PauseMenuScene menu = standin::pause_menu(b.graph);
    const standin::AmountScene amount = standin::amount_screen(b.graph, standin::AmountVariant::Amount);
    b.lay_out();
    // The pause menu takes the slot before the amount screen's, so a look in slot order meets the
    // screen that is not wanted first.
    b.menu_slots[0] = b.graph.address(menu.ui_system);
    b.menu_slots[1] = b.graph.address(amount.ui_system);
    const std::uint64_t before = standin::GUARDED_READS.load();
    for (auto _ : state) {
        const AmountScreenAnswer a = is_amount_screen_open(b.base());
        // A wrong answer turns the run into an error, so its time is not taken for a valid one.
        if (a != AmountScreenAnswer::Amount) state.SkipWithError("the amount screen was not recognised");
        benchmark::DoNotOptimize(a);
    }
    report_reads(state, before);
}
BENCHMARK(BM_is_amount_screen_open_pause_menu_and_amount_screen);

// One hover pass's search: both screens of the pause menu, the pointer over
// a list item.
void BM_find_hover_candidate_pause_menu(benchmark::State& state) {
    Bench b;
    const standin::PauseMenuScene menu = standin::pause_menu(b.graph);
    b.lay_out();
    const std::uint64_t main = b.graph.address(menu.main.controller);
    const std::uint64_t side = b.graph.address(menu.side.controller);
    const std::uint64_t before = standin::GUARDED_READS.load();
    for (auto _ : state) {
        // Both searches share one candidate, made anew each iteration so that an earlier hit
        // cannot hide a search that finds nothing.
        HoverCandidate best;
        find_hover_candidate(b.base(), side, true, 1100, 150, best);
        find_hover_candidate(b.base(), main, false, 1100, 150, best);
        if (best.kind != CandidateKind::ListItem || best.index != 101) state.SkipWithError("no list item found");
        benchmark::DoNotOptimize(best);
    }
    report_reads(state, before);
    if (b.graph.refused_calls() != 0) state.SkipWithError("a refused object reached the game");
}
BENCHMARK(BM_find_hover_candidate_pause_menu);

// The largest list a search covers whole within its budget of reads: 512
// rows of 317 distinct nodes each (63 nodes of 4 nodes each, the content
// node last, so finding it looks at all of them), the pointer over the last
// row.
void BM_find_hover_candidate_largest_list(benchmark::State& state) {
    Bench b;
    const std::size_t nodes = testing::big_list_nodes(512, 63, 4);
    // Declared after b, so it is destroyed before b's graph and image, and it stays alive through
    // the loop that reads its nodes.
    testing::NodeBlock block(b.base(), nodes, nodes);
    const testing::BigListScene list = testing::big_list(b.graph, block, 512, 63, 4);
    b.lay_out();
    const std::uint64_t screen = b.graph.address(list.screen.controller);
    // The middle of row 511, counting from 0: with rows 1000 / 512 high, y is about 999.02, inside
    // the last row's 998.05 to 1000.
    const float y = list.row_height * 511.5f;
    // The count of cut searches is process-wide and may already be above zero, so the check after
    // the loop compares with this value.
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    const std::uint64_t before = standin::GUARDED_READS.load();
    for (auto _ : state) {
        HoverCandidate best;
        find_hover_candidate(b.base(), screen, false, 500, y, best);
        if (best.kind != CandidateKind::ListItem || best.index != 511) state.SkipWithError("the last row was not found");
        benchmark::DoNotOptimize(best);
    }
    report_reads(state, before);
    if (MENU_POINTER.searches_cut.load() != cuts) state.SkipWithError("the budget cut the legal list");
}
BENCHMARK(BM_find_hover_candidate_largest_list)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::controls
