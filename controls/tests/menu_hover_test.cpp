#include <atomic>
#include <chrono>
#include <thread>

#include "controls/exchange/mouse_exchange.h"
#include "controls/modes/weapons.h"
#include "menu_hover_fixture.h"
#include "node_block.h"

namespace mx::controls::testing {
namespace {

using Lines = std::vector<std::string>;

// One step of a timeline: at t, the pointer moves to (ux, uy) on the stage
// (negative: stays), then the game runs one frame job; the focus and select
// calls it made.
struct Step {
    std::uint64_t t;
    float ux, uy;
    Lines calls;
};

struct Timeline : MenuHover {
    // The MENU lines the slow step's report of the hover writes now.
    Lines menu_lines() {
        refresh_weapon_slots({.now_ms = now, .game_base = base()}, h.state(), h.state(), h.state(), h.state().run_log);
        Lines out;
        for (const std::string& line : h.new_lines())
            if (line.rfind("MENU", 0) == 0) out.push_back(line);
        return out;
    }
    void expect_the_list_left_alone(void (*before)(UiGraph&, const standin::PauseMenuScene&),
                                    void (*after)(Timeline&, const standin::PauseMenuScene&));
    void run(const std::vector<Step>& steps) {
        std::size_t seen = 0;
        for (const Step& s : steps) {
            now = s.t;
            if (s.ux >= 0) point_at(s.ux, s.uy);
            job(s.t);
            EXPECT_EQ(calls_since(seen), s.calls) << "at " << s.t;
        }
        EXPECT_EQ(g->refused_calls(), 0u);
    }
};

TEST_F(Timeline, a_widget_gets_the_focus_once_the_stack_and_the_pointer_settled_and_the_pointer_moved) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    const int button = node_of(m.buttons[2]);
    const Lines focus_button = {focus_line(false, m.main.controller, button, 3)};
    run({
        {1000, 200, 265, {}},            // the pointer comes: every history word already holds it
        {1100, -1, -1, {}},              // the stack was first seen at 1000: not settled
        {1149, 210, 265, {}},            // moved, but the pointer is 149 ms old
        {1150, -1, -1, focus_button},    // settled, and the pointer moved since the last pass
        {1200, -1, -1, {}},              // not moved: the keyboard's focus is kept
        {1300, 220, 265, focus_button},  // moved within the same button: focused again
    });
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    EXPECT_EQ(MENU_POINTER.hover_ran.load(), 1);
}

TEST_F(Timeline, the_pointer_waits_150_ms_after_it_was_set_and_120_after_the_stack_changed) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    job(800);  // the stack is seen before the pointer comes
    const Lines focus_button = {focus_line(false, m.main.controller, node_of(m.buttons[0]), 3)};
    run({
        {1000, 200, 145, {}},
        {1100, 210, 145, {}},
        {1149, 220, 145, {}},
        {1150, 230, 145, focus_button},
    });
    // A screen is replaced: the first screen record of the top entry changes.
    const int entries = g->row_in(m.ui_system, standin::UI_STACK_ARRAY);
    const int side_entry = g->row(entries).elements[1].row;
    const int side_screens = g->row_in(side_entry, standin::ENTRY_SCREENS);
    g->poke(side_screens, 0, 8, at(m.main.screen));
    std::size_t seen = focus_and_select().size();
    point_at(240, 145);
    job(1200);
    point_at(250, 145);
    job(1319);
    EXPECT_EQ(calls_since(seen), Lines{}) << "within 120 ms of the change";
    point_at(260, 145);
    job(1320);
    EXPECT_EQ(calls_since(seen).size(), 1u);
}

TEST_F(Timeline, a_focused_clipped_item_anchors_the_pointer_until_it_moves_0_012_away) {
    // A list whose second item, 1000 x 400, shows half inside the list.
    const UiBox stage{0, 0, 1920, 1080};
    std::vector<int> items = {standin::list_item(*g, UiBox{0, 0, 1000, 400}),
                              standin::list_item(*g, UiBox{0, 300, 1000, 400})};
    const int list_node = standin::list_node(*g, UiBox{0, 0, 1000, 500}, items);
    const int list = standin::list_controller(*g, false, list_node, 2);
    standin::ScreenScene s = standin::screen_of(*g, false, stage, {list});
    const int ui = g->ui_system({g->entry({s.screen})});
    start();
    message(ui);
    const float x = 500.0f / 1920, y = 450.0f / 1080;
    auto at_offset = [&](float dx, float dy) { set_pointer(x + dx, y + dy); };
    std::size_t seen = 0;
    at_offset(0, 0);
    job(1000);
    at_offset(0.001f, 0);
    job(1200);
    EXPECT_EQ(calls_since(seen),
              (Lines{focus_line(false, s.controller, list_node, 3), select_line(false, list, 1)}));
    EXPECT_EQ(MENU_POINTER.anchor_set.load(), 1);
    set_current_index(list, 0);  // the keyboard moved the index away
    at_offset(0.011f, 0.011f);
    job(1300);
    EXPECT_EQ(calls_since(seen), Lines{}) << "inside the anchor";
    at_offset(0.001f, 0.0131f);
    job(1400);
    EXPECT_EQ(MENU_POINTER.anchor_set.load(), 1) << "re-anchored by the same clipped item";
    // The same list and index as the last given: only the list's node is focused.
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, s.controller, list_node, 3)}));
}

TEST_F(Timeline, of_two_screens_the_smaller_target_wins_and_a_tie_goes_to_the_top_entry) {
    standin::TwoFamilyScene s = standin::two_family_menu(*g);
    start();
    message(s.ui_system);
    point_at(450, 350);
    job(1000);
    point_at(455, 350);
    job(1200);
    std::size_t seen = 0;
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(true, s.mgr.controller, node_of(s.mgr_widget), 2)}));
    // The bottom screen's widget shrinks: now it is the smaller one.
    g->row(node_of(s.ctrl_widget)).bounds = UiBox{420, 320, 100, 50};
    point_at(460, 350);
    job(1300);
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, s.ctrl.controller, node_of(s.ctrl_widget), 3)}));
    point_at(1600, 850);
    job(1400);
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(true, s.mgr.controller, node_of(s.mgr_other), 2)}));
    point_at(1000, 600);
    job(1500);
    EXPECT_EQ(calls_since(seen), Lines{});
    EXPECT_EQ(MENU_POINTER.over_item.load(), 0);
    EXPECT_EQ(g->refused_calls(), 0u);
}

TEST_F(Timeline, a_list_item_is_selected_once_per_list_and_index_and_not_when_already_current) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    const int list_node = node_of(m.list);
    const std::string focus_list = focus_line(false, m.main.controller, list_node, 3);
    // Items are 600 x 40 from (1000, 100); item j has index 100 + j.
    std::size_t seen = 0;
    point_at(1100, 185);
    job(1000);
    point_at(1110, 185);
    job(1200);
    EXPECT_EQ(calls_since(seen), (Lines{focus_list, select_line(false, m.list, 102)}))
        << "a list in a sub-controller: its node is focused before the select";
    EXPECT_EQ(current_index(m.list), 102);
    set_current_index(m.list, 105);  // the keyboard moves the index away
    point_at(1120, 185);
    job(1300);
    EXPECT_EQ(calls_since(seen), (Lines{focus_list})) << "the same item again: no select";
    point_at(1120, 225);
    job(1400);
    EXPECT_EQ(calls_since(seen), (Lines{focus_list, select_line(false, m.list, 103)}));
    set_current_index(m.list, 104);
    point_at(1120, 265);
    job(1500);
    EXPECT_EQ(calls_since(seen), (Lines{focus_list})) << "already the current index";
    EXPECT_EQ(g->refused_calls(), 0u);
}

// Lists searched whole: 200 rows of 22 nodes; 512 rows of 254 nodes, each
// row's content node last behind 63 nodes of three (130,048 objects met, more
// than an older table held); the largest within the job's budget of reads,
// 512 rows of 317 nodes.
TEST(TimelineLists, every_row_of_a_list_within_the_bounds_takes_the_focus) {
    struct Case {
        const char* what;
        int rows, groups, leaves;
        std::vector<int> tried;  // empty: every row
    } cases[] = {
        {"200 rows of 22 nodes", 200, 4, 4, {}},
        {"512 rows of 254 nodes", 512, 63, 3, {0, 1, 255, 510, 511}},
        {"512 rows of 317 nodes", 512, 63, 4, {0, 256, 511}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Run : Timeline {
            void TestBody() override {}
        } r;
        r.SetUp();
        const std::size_t nodes = big_list_nodes(c.rows, c.groups, c.leaves);
        NodeBlock block(r.base(), nodes, nodes);
        const BigListScene s = big_list(*r.g, block, c.rows, c.groups, c.leaves);
        r.start();
        r.message(s.ui_system);
        r.set_current_index(s.list, -1);
        const std::string focus_list = r.focus_line(false, s.screen.controller, s.list_node, 3);
        auto row_y = [&](int row) { return s.row_height * (static_cast<float>(row) + 0.5f); };
        r.point_at(400, row_y(0));
        r.job(1000);
        std::vector<int> tried = c.tried;
        if (tried.empty())
            for (int row = 0; row < c.rows; ++row) tried.push_back(row);
        std::vector<int> missed;
        std::uint64_t t = 1200;
        for (int row : tried) {
            r.point_at(500, row_y(row));
            std::size_t seen = r.focus_and_select().size();
            const std::uint64_t reads = r.h.game.reads;
            r.job(t += 10);
            if (r.calls_since(seen) != Lines{focus_list, r.select_line(false, s.list, row)}) missed.push_back(row);
            EXPECT_LE(r.h.game.reads - reads, FRAME_JOB_READ_BUDGET) << "row " << row;
        }
        EXPECT_EQ(missed, std::vector<int>{});
        EXPECT_EQ(MENU_POINTER.searches_cut.load(), 0u);
        EXPECT_EQ(r.g->refused_calls(), 0u);
        r.TearDown();
    }
}

TEST_F(Timeline, a_row_whose_nodes_list_one_node_over_and_over_is_read_once_and_the_next_row_takes_the_focus) {
    // The list's first row holds a node listing one node 512 times, which
    // lists the next 512 times, five levels down; the second row is a plain
    // one.
    int below = g->node(standin::GAME_CONTENT_CLASS, std::nullopt);
    for (int level = 0; level < 5; ++level) {
        const int n = g->node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt);
        g->set(n, standin::NODE_CHILD_COUNT, 4, UiRef::literal(512));
        g->set(n, standin::NODE_CHILDREN, 8, UiRef::to(g->array(std::vector<UiRef>(512, UiRef::to(below)))));
        below = n;
    }
    const int stale = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 1000, 100}, {below});
    const int list_node = standin::list_node(*g, UiBox{0, 0, 1000, 1000}, {stale, standin::list_item(*g, UiBox{0, 100, 1000, 100})});
    const int list = standin::list_controller(*g, false, list_node, 2);
    const standin::ScreenScene s = standin::screen_of(*g, false, UiBox{0, 0, 1920, 1080}, {list});
    const int ui = g->ui_system({g->entry({s.screen})});
    start();
    message(ui);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    point_at(500, 150);
    job(1000);
    point_at(510, 150);
    const std::uint64_t reads = h.game.reads;
    job(1200);
    EXPECT_LT(h.game.reads - reads, 1000u);
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts);
    std::size_t seen = 0;
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, s.controller, list_node, 3), select_line(false, list, 1)}));
    EXPECT_EQ(g->refused_calls(), 0u);
}

// The pointer rests on a list item twice; an object `spoil` made partly
// unreadable (before the graph is laid out, or after) gets its node focused
// and no select, and nothing written into it.
void Timeline::expect_the_list_left_alone(void (*before)(UiGraph&, const standin::PauseMenuScene&),
                                          void (*after)(Timeline&, const standin::PauseMenuScene&)) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    if (before) before(*g, m);
    start();
    if (after) after(*this, m);
    message(m.ui_system);
    std::size_t seen = 0;
    point_at(1100, 185);
    job(1000);
    point_at(1110, 185);
    job(1200);
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, m.main.controller, node_of(m.list), 3)}));
    EXPECT_EQ(g->refused_calls(), 0u);
    std::int32_t requested;
    std::memcpy(&requested, reinterpret_cast<void*>(at(m.list) + standin::CTRL_REQUESTED_INDEX), 4);
    EXPECT_EQ(requested, 0) << "nothing written into the object";
}

TEST_F(Timeline, an_unreadable_current_index_leaves_the_list_alone) {
    expect_the_list_left_alone(
        [](UiGraph& g, const standin::PauseMenuScene& m) { g.row(m.list).no_access_at = standin::CTRL_CURRENT_INDEX; },
        nullptr);
}

// The request's words are read before they are written: an object the game
// is releasing between the two fields is left alone too.
TEST_F(Timeline, an_unreadable_requested_index_leaves_the_list_alone) {
    expect_the_list_left_alone(nullptr, [](Timeline& t, const standin::PauseMenuScene& m) {
        const std::uint64_t requested = t.at(m.list) + standin::CTRL_REQUESTED_INDEX;
        t.h.game.unreadable.push_back({requested, requested + 8});
    });
}

TEST_F(Timeline, a_dead_ui_system_is_dropped_and_its_slot_goes_to_the_next) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    standin::TwoFamilyScene t = standin::two_family_menu(*g);
    const int dead = g->ui_system({});
    const int late = g->ui_system({});
    start();
    message(m.ui_system);
    message(dead);
    message(t.ui_system);
    ASSERT_EQ(MENU_POINTER.ui_systems[1].load(), at(dead));
    g->poke(dead, 0, 8, 0x1234);  // its class table is gone
    point_at(100, 100);
    job(1000);
    EXPECT_EQ(MENU_POINTER.ui_systems[1].load(), 0u);
    EXPECT_EQ(MENU_POINTER.ui_systems[2].load(), at(t.ui_system));
    message(late);
    EXPECT_EQ(MENU_POINTER.ui_systems[1].load(), at(late)) << "the lowest free slot";
    EXPECT_EQ(MENU_POINTER.ui_systems[3].load(), 0u);
}

TEST_F(Timeline, with_the_hover_off_or_nothing_to_do_only_the_games_job_runs) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    struct Case {
        const char* what;
        std::uint8_t hover_on;
        bool pointer;
        std::uint32_t requests;
        bool works;
    } cases[] = {
        {"hover off, pointer set, a request", 0, true, 1, false},
        {"hover on, no pointer, no request", 1, false, 0, false},
        {"hover on, a request", 1, false, 1, true},
        {"hover on, pointer set", 1, true, 0, true},
    };
    for (const Case& c : cases) {
        reset_pointer();
        MENU_POINTER.hover_on = c.hover_on;
        MENU_POINTER.tree_requests = MENU_POINTER.trees_served.load() + c.requests;
        if (c.pointer) point_at(200, 145);
        g->clear_calls();
        const std::uint64_t reads = h.clock_reads();
        job(now + 500);
        const auto calls = g->calls();
        ASSERT_FALSE(calls.empty()) << c.what;
        EXPECT_EQ(calls.back().fn, UiFn::FrameJob) << c.what;
        EXPECT_EQ(calls.back().object, JOB_ARG) << c.what;
        if (!c.works) { EXPECT_EQ(calls.size(), 1u) << c.what; }
        EXPECT_EQ(h.clock_reads() - reads, c.works ? 1u : 0u) << c.what << ": one clock reading per job";
    }
    MENU_POINTER.hover_on = 1;
}

TEST_F(Timeline, a_stack_of_257_screens_is_never_hovered) {
    const UiBox stage{0, 0, 1920, 1080};
    const int w = standin::widget(*g, false, UiBox{0, 0, 1920, 1080});
    std::vector<int> entries;
    for (int e = 0; e < 5; ++e) {
        std::vector<int> screens;
        for (int j = 0; j < (e == 0 ? 1 : 64); ++j)
            screens.push_back(e == 0 && j == 0 ? standin::screen_of(*g, false, stage, {w}).screen
                                               : g->screen(g->controller(false, g->node(standin::GAME_PLAIN_NODE_CLASS, stage)), 0));
        entries.push_back(g->entry(screens));
    }
    const int ui = g->ui_system(entries);
    start();
    message(ui);
    point_at(10, 10);
    job(1000);
    point_at(20, 10);
    job(1200);
    EXPECT_EQ(focus_and_select().size(), 0u);
    EXPECT_EQ(MENU_POINTER.hover_ran.load(), 0);
}

TEST_F(PointerClicks, a_click_right_after_the_pointer_moved_onto_an_item_reaches_the_game) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    // The pointer starts at the centre, over nothing, and moves a little;
    // the hover's pass finds nothing there.
    step(1000, 0, 0, false);
    job(1000);
    step(1200, 5, 0, false);
    job(1200);
    ASSERT_EQ(MENU_POINTER.hover_ran.load(), 1);
    ASSERT_EQ(MENU_POINTER.over_item.load(), 0);
    StepTrace f = step(1216, 0, 0, true);
    EXPECT_FALSE(mouse1_in(f)) << "a click over nothing, the hover having seen it";
    EXPECT_FALSE(space_sent());
    step(1232, 0, 0, false);

    // Onto button 7 (120..420 x 540..590); the click comes in the next
    // frame, before the hover's next job.
    step(1248, 270 - 965, 565 - 540, false);
    f = step(1264, 0, 0, true);
    EXPECT_TRUE(mouse1_in(f));
    EXPECT_TRUE(space_sent());
    job(1264);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    f = step(1280, 0, 0, true);
    EXPECT_TRUE(mouse1_in(f)) << "over the item the hover found";
    EXPECT_EQ(g->refused_calls(), 0u);
}

TEST_F(MenuHover, of_two_threads_at_once_one_works_and_the_other_only_runs_the_games_job) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    point_at(200, 145);
    job(1000);
    point_at(210, 145);
    h.set_ms(1200);
    // The working thread is held inside the game's focus until the other
    // thread's job has come and gone.
    static std::atomic<std::uint64_t> jobs_before{0};
    jobs_before = UiGraph::frame_jobs.load();
    UiGraph::on_focus = [] {
        for (int i = 0; i < 2000 && UiGraph::frame_jobs.load() == jobs_before.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread worker([&] { caller(0)(1); });
    while (MENU_HOVER.busy.load() == 0) std::this_thread::yield();
    std::thread other([&] { caller(1)(2); });
    other.join();
    worker.join();
    const auto jobs = g->calls_of({UiFn::FrameJob});
    ASSERT_GE(jobs.size(), 3u);
    EXPECT_EQ(jobs[jobs.size() - 2].object, 2u) << "the other thread's job ran while the first worked";
    EXPECT_EQ(jobs.back().object, 1u);
    EXPECT_NE(jobs.back().thread, jobs[jobs.size() - 2].thread);
    EXPECT_EQ(g->count_calls(UiFn::CtrlFocus), 1u) << "only one thread hovered";
    EXPECT_EQ(MENU_HOVER.busy.load(), 0);
}

// A second remembered UI system that never makes a hover pass (no focus
// stack) keeps the run's first pointer in its history word: a pointer that
// comes back there is still one no pass has seen, so the click waits for
// the hover instead of taking the other slot's stale "over nothing".
TEST_F(PointerClicks, a_click_after_the_pointer_came_back_to_where_its_run_began_reaches_the_game) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    const int without_stack = g->ui_system({});
    start();
    message(m.ui_system);
    message(without_stack);
    ASSERT_EQ(MENU_POINTER.ui_systems[1].load(), at(without_stack));
    // The run begins over button 7 (120..420 x 540..590), at (270, 565);
    // 690 counts are 0.359375 of the width, exact, so the way back lands on
    // the same pointer.
    step(1000, 270 - 960, 565 - 540, false);
    job(1000);
    step(1200, 0, 0, false);
    job(1200);
    ASSERT_EQ(MENU_POINTER.hover_ran.load(), 1);
    ASSERT_EQ(MENU_POINTER.over_item.load(), 1);
    // Off the item, to (960, 565) between the panel and the list: the hover
    // finds nothing there.
    step(1216, 690, 0, false);
    job(1216);
    ASSERT_EQ(MENU_POINTER.over_item.load(), 0);
    // Back onto the button, and the click comes before the hover's next job.
    step(1232, -690, 0, false);
    const StepTrace f = step(1248, 0, 0, true);
    EXPECT_TRUE(mouse1_in(f));
    EXPECT_TRUE(space_sent());
    job(1248);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    EXPECT_EQ(g->refused_calls(), 0u);
}

// A second UI system with a settled stack whose only widget lies far from
// the pause menu's (at 1700, 950): nothing of it is under the pointer there.
int far_widget_system(UiGraph& g) {
    const standin::ScreenScene s = standin::screen_of(g, false, UiBox{0, 0, 1920, 1080},
                                                      {standin::widget(g, false, UiBox{1700, 950, 150, 80})});
    return g.ui_system({g.entry({s.screen})});
}

// The pause menu's button 7 (120..420 x 540..590) and the spot between its
// panel and its list: 690 counts apart, 0.359375 of the width, exact, so the
// way back lands on the same pointer.
constexpr float BUTTON_X = 270, BUTTON_Y = 565, EMPTY_X = 960;

TEST_F(PointerClicks, a_click_over_the_first_ui_systems_item_reaches_the_game_when_the_second_has_nothing_there) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    const int other = far_widget_system(*g);
    start();
    message(m.ui_system);
    message(other);
    ASSERT_EQ(MENU_POINTER.ui_systems[1].load(), at(other));
    step_to(1000, 960, 540, false);
    job(1000);
    std::size_t seen = focus_and_select().size();
    step_to(1200, BUTTON_X, BUTTON_Y, false);
    job(1200);
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, m.main.controller, node_of(m.buttons[7]), 3)}));
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1) << "the run's answer: an item of any UI system";
    const StepTrace f = step(1216, 0, 0, true);
    EXPECT_TRUE(mouse1_in(f));
    EXPECT_TRUE(space_sent()) << "the item the hover just gave the focus accepts the click";
    EXPECT_EQ(g->refused_calls(), 0u);
}

// The second UI system (slot 0) saw the pointer on the first's button, then
// made no more passes; the pointer went off the item and came back, and the
// click comes before the hover's next job.
TEST_F(PointerClicks, a_click_back_on_a_spot_that_a_ui_system_no_longer_passing_saw_waits_for_the_hover) {
    struct Case {
        const char* what;
        void (*stop_passing)(UiGraph&, int other, int spare_screen);
    } cases[] = {
        {"its focus stack emptied", [](UiGraph& g, int other, int) { g.poke(other, standin::UI_STACK_COUNT, 4, 0); }},
        {"its stack changed and has not settled",
         [](UiGraph& g, int other, int spare) {
             const int entry = g.row(g.row_in(other, standin::UI_STACK_ARRAY)).elements[0].row;
             g.poke(g.row_in(entry, standin::ENTRY_SCREENS), 0, 8, g.address(spare));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Run : PointerClicks {
            void TestBody() override {}
        } r;
        r.SetUp();
        const int other = far_widget_system(*r.g);
        const int spare = standin::screen_of(*r.g, false, UiBox{0, 0, 1920, 1080}, {}).screen;
        standin::PauseMenuScene m = standin::pause_menu(*r.g);
        r.start();
        r.message(other);
        r.message(m.ui_system);
        ASSERT_EQ(MENU_POINTER.ui_systems[0].load(), r.at(other));
        r.step_to(1000, 960, 540, false);
        r.job(1000);
        r.step_to(1200, BUTTON_X, BUTTON_Y, false);
        r.job(1200);
        ASSERT_EQ(MENU_POINTER.over_item.load(), 1);
        c.stop_passing(*r.g, other, spare);
        r.step_to(1216, EMPTY_X, BUTTON_Y, false);
        r.job(1216);
        ASSERT_EQ(MENU_POINTER.over_item.load(), 0) << "nothing between the panel and the list";
        r.step_to(1232, BUTTON_X, BUTTON_Y, false);
        const StepTrace f = r.step(1248, 0, 0, true);
        EXPECT_TRUE(PointerClicks::mouse1_in(f));
        EXPECT_TRUE(r.space_sent());
        r.job(1248);
        EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
        EXPECT_EQ(r.g->refused_calls(), 0u);
        r.TearDown();
    }
}

// A row of a list: a node of bounds `box` holding its content node and
// `groups` nodes of `leaves` nodes each (2 + groups x (1 + leaves) nodes).
int row_of_groups(UiGraph& g, UiBox box, int groups, int leaves, bool content_last) {
    std::vector<int> children;
    for (int k = 0; k < groups; ++k) {
        std::vector<int> below;
        for (int l = 0; l < leaves; ++l) below.push_back(g.node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt));
        children.push_back(g.node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt, below));
    }
    const int content = g.node(standin::GAME_CONTENT_CLASS, std::nullopt);
    children.insert(content_last ? children.end() : children.begin(), content);
    return g.node(standin::GAME_PLAIN_NODE_CLASS, box, children);
}

TEST_F(Timeline, large_rows_and_a_row_holding_a_nested_list_take_the_focus_whatever_the_order_of_their_children) {
    // Four rows 250 high: a plain one; 135 nodes with the content node last;
    // 257 with it first; one holding a nested list of 24 items of ten nodes
    // (indices 500 + k), 40 apart from x = 10.
    std::vector<int> rows = {row_of_groups(*g, UiBox{0, 0, 1000, 250}, 1, 1, false),
                             row_of_groups(*g, UiBox{0, 250, 1000, 250}, 7, 18, true),
                             row_of_groups(*g, UiBox{0, 500, 1000, 250}, 15, 16, false)};
    std::vector<int> nested;
    for (int k = 0; k < 24; ++k) {
        std::vector<int> parts = {g->node(standin::GAME_CONTENT_CLASS, std::nullopt)};
        for (int i = 0; i < 8; ++i) parts.push_back(g->node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt));
        nested.push_back(g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{10 + 40.0f * k, 770, 38, 200}, parts));
    }
    const int nested_list = standin::list_node(*g, UiBox{10, 760, 980, 230}, nested);
    for (std::uint32_t k = 0; k < 24; ++k) g->row(nested_list).item_indices[k] = 500 + static_cast<std::int32_t>(k);
    rows.push_back(g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 750, 1000, 250},
                           {g->node(standin::GAME_CONTENT_CLASS, std::nullopt), nested_list}));
    const int list_node = standin::list_node(*g, UiBox{0, 0, 1000, 1000}, rows);
    const int list = standin::list_controller(*g, false, list_node, 4);
    const standin::ScreenScene s = standin::screen_of(*g, false, UiBox{0, 0, 1920, 1080}, {list});
    const int ui = g->ui_system({g->entry({s.screen})});
    start();
    message(ui);
    set_current_index(list, -1);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    point_at(400, 125);
    job(1000);
    struct Case {
        const char* name;
        float ux, uy;
        int index;
    } cases[] = {
        {"a plain row", 500, 125, 0},
        {"135 nodes, the content node last", 500, 375, 1},
        {"257 nodes, the content node first", 500, 625, 2},
        {"the last item of the nested list wins over its row", 949, 870, 523},
        {"the nested list's first item", 29, 870, 500},
        {"the row beside the nested items", 500, 980, 3},
    };
    std::uint64_t t = 1200;
    for (const Case& c : cases) {
        point_at(c.ux, c.uy);
        std::size_t seen = focus_and_select().size();
        job(t += 100);
        EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, s.controller, list_node, 3), select_line(false, list, c.index)}))
            << c.name;
    }
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts);
    EXPECT_EQ(g->refused_calls(), 0u);
}

// A screen listing one panel 256 times, the panel one widget (at 100, 100,
// 200 x 100) 256 times; the widget's controller in `widget_out`.
standin::ScreenScene repeated_object_screen(UiGraph& g, int& widget_out) {
    widget_out = standin::widget(g, false, UiBox{100, 100, 200, 100});
    const int p = standin::panel(g, false, UiBox{0, 0, 1000, 1000}, {widget_out});
    g.set(p, standin::CTRL_CHILDREN, 8, UiRef::to(g.array(std::vector<UiRef>(256, UiRef::to(widget_out)))));
    g.set(p, standin::CTRL_CHILD_COUNT, 2, UiRef::literal(256));
    const standin::ScreenScene s = standin::screen_of(g, false, UiBox{0, 0, 1920, 1080}, {p});
    g.set(s.controller, standin::CTRL_CHILDREN, 8, UiRef::to(g.array(std::vector<UiRef>(256, UiRef::to(p)))));
    g.set(s.controller, standin::CTRL_CHILD_COUNT, 2, UiRef::literal(256));
    return s;
}

// A UI system whose stack holds 256 screens in four entries, each the same screen.
int ui_system_repeating(UiGraph& g, int screen) {
    std::vector<int> entries;
    for (int e = 0; e < 4; ++e) entries.push_back(g.entry(std::vector<int>(64, screen)));
    return g.ui_system(entries);
}

TEST_F(Timeline, a_screen_listing_one_panel_over_and_over_is_read_once_and_a_job_over_many_ends_within_its_budget) {
    int button = 0;
    const standin::ScreenScene s = repeated_object_screen(*g, button);
    const int one = g->ui_system({g->entry({s.screen})});
    std::vector<int> many;
    for (int u = 0; u < 15; ++u) many.push_back(ui_system_repeating(*g, s.screen));
    start();
    message(one);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    point_at(150, 150);
    job(1000);
    point_at(160, 150);
    std::uint64_t reads = h.game.reads;
    job(1200);
    EXPECT_LE(h.game.reads - reads, 20000u) << "one pass over the screen";
    std::size_t seen = 0;
    EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, s.controller, node_of(button), 3)}));
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts);

    // Fifteen more UI systems of 256 such screens each: 3,841 searches in one job.
    for (int u : many) message(u);
    job(1300);
    point_at(170, 150);
    reads = h.game.reads;
    job(1500);
    EXPECT_LE(h.game.reads - reads, FRAME_JOB_READ_BUDGET);
    EXPECT_EQ(g->refused_calls(), 0u);
}

TEST_F(Timeline, a_job_whose_work_spends_its_budget_stops_and_the_run_log_says_so_once_without_calling_a_row_stale) {
    // Sixteen UI systems of 256 screens each, every one the same list screen
    // of 512 legal rows: 4,096 searches of the list in one job.
    const standin::TallListScene list = standin::tall_list(*g, 512, 1, 1);
    std::vector<int> systems;
    for (int u = 0; u < 16; ++u) systems.push_back(ui_system_repeating(*g, list.screen.screen));
    start();
    for (int u : systems) message(u);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    point_at(500, 100);
    job(1000);
    EXPECT_EQ(menu_lines(), Lines{});
    for (std::uint64_t t : {1200, 1300}) {
        point_at(500 + static_cast<float>(t - 1000) / 10, 100);
        const std::uint64_t reads = h.game.reads;
        std::size_t seen = focus_and_select().size();
        job(t);
        EXPECT_LE(h.game.reads - reads, FRAME_JOB_READ_BUDGET) << t;
        EXPECT_EQ(calls_since(seen), Lines{}) << "the stopped pass moves no focus";
    }
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts + 2) << "one cut a job";
    EXPECT_EQ(menu_lines(), (Lines{"MENU the pointer's search of the game's menus stopped at its budget of 196608 "
                                   "reads in one UI frame: in such frames the pointer moves no focus"}));
    point_at(600, 100);
    job(1400);
    EXPECT_EQ(menu_lines(), Lines{}) << "told once";
    EXPECT_EQ(g->refused_calls(), 0u);
}

// The pause menu beside a UI system whose one pass over 256 screens of a
// 512-row list spends the job's budget: the stopped job says nothing of the
// pointer, so a click there is the game's, and the resting pointer is
// searched again at the next job.
TEST_F(PointerClicks, a_job_its_budget_stopped_leaves_the_pointer_pending_and_the_next_job_searches_again) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    const standin::TallListScene list = standin::tall_list(*g, 512, 1, 1);
    const int heavy = ui_system_repeating(*g, list.screen.screen);
    start();
    message(m.ui_system);
    message(heavy);
    step_to(1000, 960, 540, false);
    job(1000);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    // Over nothing of the pause menu, and over the heavy list's row 51.
    step_to(1200, EMPTY_X, 100, false);
    job(1200);
    ASSERT_EQ(MENU_POINTER.searches_cut.load(), cuts + 1);
    ASSERT_EQ(MENU_POINTER.hover_ran.load(), 1);
    StepTrace f = step(1216, 0, 0, true);
    EXPECT_TRUE(mouse1_in(f)) << "no finished job answered for this pointer";
    EXPECT_TRUE(space_sent());
    step(1232, 0, 0, false);
    for (std::uint64_t t : {1248, 1264}) {
        const std::uint64_t reads = h.game.reads;
        job(t);
        EXPECT_GT(h.game.reads - reads, FRAME_JOB_READ_BUDGET / 2) << t << ": the resting pointer is searched again";
        f = step(t + 8, 0, 0, true);
        EXPECT_TRUE(mouse1_in(f)) << t;
        step(t + 12, 0, 0, false);
    }
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts + 3);
    EXPECT_EQ(g->refused_calls(), 0u);
}

// A list of four rows, each its content node last behind eight children that
// cannot be read (freed nodes): each such child costs the search two failed
// reads, its span's and its class table's, and nothing else of it is read.
TEST_F(Timeline, a_child_that_cannot_be_read_costs_two_failed_reads_and_its_row_still_takes_the_focus) {
    NodeBlock block(base(), 4, 4 * 9, 4 * 8);
    std::vector<int> rows;
    for (int r = 0; r < 4; ++r) {
        std::vector<std::uint64_t> children;
        for (int k = 0; k < 8; ++k) children.push_back(block.unreadable(8 * r + k));
        children.push_back(block.node(standin::GAME_CONTENT_CLASS));
        rows.push_back(g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 100.0f * r, 1000, 100}));
        NodeBlock::give_children(*g, rows.back(), block, children);
    }
    const int list_node = standin::list_node(*g, UiBox{0, 0, 1000, 400}, rows);
    const int list = standin::list_controller(*g, false, list_node, 4);
    const standin::ScreenScene s = standin::screen_of(*g, false, UiBox{0, 0, 1920, 1080}, {list});
    const int ui = g->ui_system({g->entry({s.screen})});
    start();
    message(ui);
    point_at(500, 50);
    job(1000);
    std::uint64_t t = 1200;
    for (int r : {2, 3}) {
        point_at(500, 100.0f * r + 50);
        std::size_t seen = focus_and_select().size();
        const std::uint64_t failed = h.game.failed_reads;
        job(t += 100);
        EXPECT_EQ(h.game.failed_reads - failed, 4u * 8 * 2) << "row " << r;
        EXPECT_EQ(calls_since(seen), (Lines{focus_line(false, s.controller, list_node, 3), select_line(false, list, r)}));
    }
    EXPECT_EQ(g->refused_calls(), 0u);
}

// The pause menu's list holding 512 shown rows of 512 children each that
// cannot be read: failed reads cost far more than good ones, so the job's
// work stops at its budget of failed reads, and the run log says which bound
// it met.
TEST_F(Timeline, a_list_of_512_rows_of_unreadable_children_stops_the_job_at_its_failed_read_budget) {
    NodeBlock block(base(), 0, 512 * 512, 512 * 512);
    const standin::PauseMenuScene m = pause_menu_with_512_rows_of_512(*g, block, false);
    start();
    message(m.ui_system);
    point_at(1100, 150);
    job(1000);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    for (std::uint64_t t : {1200, 1300, 1400}) {
        point_at(1100 + static_cast<float>(t - 1000) / 10, 150);
        const std::uint64_t failed = h.game.failed_reads;
        job(t);
        EXPECT_LE(h.game.failed_reads - failed, FRAME_JOB_FAILED_READ_BUDGET) << t;
        EXPECT_GT(h.game.failed_reads - failed, FRAME_JOB_FAILED_READ_BUDGET / 4) << t;
    }
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts + 3) << "one cut a job";
    EXPECT_EQ(menu_lines(), (Lines{"MENU the pointer's search of the game's menus stopped at its budget of 512 failed "
                                   "reads in one UI frame: in such frames the pointer moves no focus"}));
    EXPECT_EQ(g->refused_calls(), 0u);
}

}  // namespace
}  // namespace mx::controls::testing
