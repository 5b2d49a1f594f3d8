#include "controls/menus/list_controls.h"
#include "menu_hover_fixture.h"
#include "node_block.h"

namespace mx::controls::testing {
namespace {

using Lines = std::vector<std::string>;

// The list screen's scroll bar: the list's right edge and its top and bottom,
// in window units.
constexpr float BAR_X = 1400.0f / 1920, BAR_TOP = 100.0f / 1080, BAR_BOTTOM = 900.0f / 1080;

struct ListControls : MenuHover {
    standin::ListScreenScene s;
    std::size_t seen = 0;
    std::uint64_t t = 1000;

    void start_list_screen() {
        s = standin::list_screen(*g);
        start();
        message(s.ui_system);
        point_at(10, 10);
        job(t);  // the stack and the pointer settle from here
        t = 1200;
    }
    // One frame job `dt` ms after the last, the pointer at (x, y) in window units.
    void frame(std::uint64_t dt, float x, float y, bool held) {
        t += dt;
        set_pointer(x, y);
        hold(held);
        job(t);
    }
    void frame_at(std::uint64_t dt, float ux, float uy, bool held) { frame(dt, ux / 1920, uy / 1080, held); }
    ListMode mode() const { return static_cast<ListMode>(MENU_POINTER.list_mode.load()); }
    Lines selects() {
        Lines out;
        for (const std::string& line : calls_since(seen))
            if (line.rfind("CtrlSelect", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(ListControls, the_scroll_bar_is_a_band_from_just_inside_the_lists_right_edge) {
    start_list_screen();
    struct Case {
        float dx;
        std::uint8_t over;
    } cases[] = {{0.01f, 1}, {0.03f, 0}, {-0.003f, 1}, {-0.005f, 0}, {0.0219f, 1}};
    for (const Case& c : cases) {
        frame(100, BAR_X + c.dx, 0.5f, false);
        EXPECT_EQ(MENU_POINTER.over_control.load(), c.over) << c.dx;
    }
    frame(100, BAR_X + 0.01f, BAR_TOP - 0.001f, false);
    EXPECT_EQ(MENU_POINTER.over_control.load(), 0) << "above the list";
    EXPECT_EQ(g->refused_calls(), 0u);
}

TEST_F(ListControls, dragging_the_scroll_bar_selects_the_visible_item_nearest_the_pointers_height) {
    start_list_screen();
    const float x = BAR_X + 0.01f, middle = (BAR_TOP + BAR_BOTTOM) / 2;
    frame(100, x, middle, true);
    EXPECT_EQ(mode(), ListMode::ScrollbarDrag);
    // 40 items: the middle aims at 20, beyond the last visible 19.
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 19)}));
    frame(100, x, BAR_TOP, true);
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 10)}));
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    EXPECT_EQ(MENU_POINTER.anchor_set.load(), 1);
    // Between the visible ends: 39 x 0.3 + 0.5 = 12.2 -> 12.
    frame(100, x, BAR_TOP + 0.3f * (BAR_BOTTOM - BAR_TOP), true);
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 12)}));
    // A fast drag inside the band's inner edge, over the rows: only the bar selects.
    frame(100, BAR_X - 0.003f, BAR_TOP + 0.5f * (BAR_BOTTOM - BAR_TOP), true);
    frame(100, BAR_X - 0.003f, BAR_TOP + 0.3f * (BAR_BOTTOM - BAR_TOP), true);
    frame(100, x, BAR_TOP + 0.3f * (BAR_BOTTOM - BAR_TOP), true);
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 19), select_line(false, s.controller, 12)}));
    // Released where it ended: the hover waits until the pointer leaves by 0.012.
    frame(100, x, BAR_TOP + 0.3f * (BAR_BOTTOM - BAR_TOP), false);
    EXPECT_EQ(mode(), ListMode::Idle);
    const float y = BAR_TOP + 0.3f * (BAR_BOTTOM - BAR_TOP) + 0.08f;  // over item 4, index 14
    frame(100, x - 0.0115f, y - 0.08f + 0.0115f, false);
    EXPECT_EQ(selects(), Lines{}) << "inside the anchor";
    frame(100, x - 0.013f, y, false);
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 14)}));
    EXPECT_EQ(g->refused_calls(), 0u);
}

TEST_F(ListControls, a_held_arrow_steps_at_once_then_after_280_ms_then_every_145_until_released) {
    start_list_screen();
    frame_at(100, 1110, 140, false);  // over item 0's decrement arrow; index 10 is already current
    EXPECT_EQ(MENU_POINTER.over_control.load(), 1);
    struct Row {
        std::uint64_t dt;
        bool held;
        std::int32_t steps;
    } rows[] = {{100, true, -1}, {100, true, 0}, {179, true, 0}, {1, true, -1}, {144, true, 0},
                {1, true, -1},   {145, true, -1}, {100, false, 0}, {300, false, 0}};
    std::uint64_t since_press = 0;
    for (const Row& r : rows) {
        frame_at(r.dt, 1110, 140, r.held);
        since_press += r.dt;
        EXPECT_EQ(take_steps(), r.steps) << since_press - 100 << " ms after the press";
    }
    EXPECT_EQ(selects(), Lines{}) << "the row under the pointer already had the index";
    frame_at(100, 1310, 140, true);  // the increment arrow
    EXPECT_EQ(take_steps(), 1);
    EXPECT_EQ(mode(), ListMode::ArrowRepeat);
}

TEST_F(ListControls, a_track_drag_steps_per_tenth_of_the_track_within_18_to_48_units) {
    struct Case {
        const char* what;
        float ux, uy;         // the press
        float to;             // then the pointer moves to this x
        std::int32_t steps;
        std::int32_t index;   // the row selected by the press (or by the hover before it)
    } cases[] = {
        {"300-unit track, steps of 30", 900, 140, 965, 2, 10},
        {"100-unit track widened to 160, steps of 18", 950, 220, 987, 2, 11},
        {"a plain item's third child, 400 wide, steps of 40", 800, 300, 881, 2, 12},
        {"300-unit track, back by 31", 900, 140, 869, -1, 10},
    };
    start_list_screen();
    for (const Case& c : cases) {
        frame_at(100, c.ux, c.uy, false);
        frame_at(100, c.ux, c.uy, true);
        EXPECT_EQ(mode(), ListMode::TrackDrag) << c.what;
        EXPECT_EQ(current_index(s.controller), c.index) << c.what;
        frame_at(100, c.to, c.uy, true);
        EXPECT_EQ(take_steps(), c.steps) << c.what;
        frame_at(100, c.to, c.uy, false);
        EXPECT_EQ(take_steps(), 0) << c.what;
    }
    // 65 right with steps of 30: +2, the reference 60 further; 4 more make no step, 5 more one.
    frame_at(100, 900, 140, true);
    frame_at(100, 965, 140, true);
    frame_at(100, 989, 140, true);
    EXPECT_EQ(take_steps(), 2);
    frame_at(100, 990, 140, true);
    EXPECT_EQ(take_steps(), 1);
    EXPECT_EQ(g->refused_calls(), 0u);
}

TEST_F(ListControls, a_press_on_a_row_without_a_stepper_part_is_left_to_the_bindings) {
    start_list_screen();
    frame_at(100, 300, 380, false);  // item 3: the hover gives it the index
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 13)}));
    frame_at(100, 300, 380, true);
    EXPECT_EQ(mode(), ListMode::Idle);
    EXPECT_EQ(MENU_POINTER.over_control.load(), 0);
    EXPECT_EQ(take_steps(), 0);
    EXPECT_EQ(selects(), Lines{});
}

TEST_F(ListControls, a_reset_mid_drag_with_the_button_held_ends_the_scrolling) {
    start_list_screen();
    const float x = BAR_X + 0.01f;
    frame(100, x, BAR_BOTTOM, true);
    EXPECT_EQ(mode(), ListMode::ScrollbarDrag);
    EXPECT_EQ(selects(), (Lines{select_line(false, s.controller, 19)}));
    reset_pointer();  // the frame thread ends the menu pointer, the button still down
    frame(100, x, BAR_TOP, true);
    frame(100, x, BAR_TOP + 0.01f, true);
    EXPECT_EQ(mode(), ListMode::Idle);
    EXPECT_EQ(selects(), Lines{});
}

TEST_F(ListControls, without_a_list_screen_nothing_is_over_a_control) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    point_at(10, 10);
    MENU_POINTER.over_control = 1;
    MENU_POINTER.list_mode = static_cast<std::uint8_t>(ListMode::TrackDrag);
    hold(true);
    job(1000);
    EXPECT_EQ(MENU_POINTER.over_control.load(), 0);
    EXPECT_EQ(mode(), ListMode::Idle);
}

TEST_F(ListControls, an_unreadable_current_index_selects_nothing_but_the_arrow_still_steps) {
    s = standin::list_screen(*g);
    g->row(s.controller).no_access_at = standin::CTRL_CURRENT_INDEX;
    start();
    message(s.ui_system);
    point_at(10, 10);
    job(1000);
    frame_at(100, 300, 460, false);  // the hover over item 4
    frame_at(100, 1110, 140, false);
    frame_at(100, 1110, 140, true);
    EXPECT_EQ(take_steps(), -1);
    EXPECT_EQ(mode(), ListMode::ArrowRepeat);
    frame_at(100, 1110, 140, false);
    frame(100, BAR_X + 0.01f, BAR_BOTTOM, true);
    EXPECT_EQ(mode(), ListMode::ScrollbarDrag);
    EXPECT_EQ(selects(), Lines{});
    EXPECT_EQ(g->refused_calls(), 0u);
}

// A list screen laid out as standin::list_screen's (R at 200, 100, 1200 x 800
// on a 1920 x 1080 stage, the list node its only child) around the list node
// `list`, with `count` items at +0x1A8; its UI system and controller.
std::pair<int, int> list_screen_around(UiGraph& g, int list, std::uint32_t count) {
    const int root = g.node(standin::GAME_PLAIN_NODE_CLASS, UiBox{200, 100, 1200, 800}, {list});
    g.node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 1920, 1080}, {root});
    const int controller = g.controller(false, root, {}, count, standin::GAME_LIST_SCREEN_CONTROLLER_CLASS);
    return {g.ui_system({g.entry({g.screen(controller, 0)})}), controller};
}

// Two UI systems each showing a list screen of 512 rows, each row's content
// node behind enough nodes of 57 nodes that one walk of the rows reads some
// 60 % of the job's budget (a content check reads 116 times for each), so
// the second list's walk in a scroll bar drag ends at the budget. (Their controllers answer not focusable, so the hover's own
// search leaves the rows alone.)
TEST_F(ListControls, a_scroll_bar_drag_whose_walk_of_the_rows_the_budget_cut_selects_nothing) {
    constexpr int ROWS = 512, LEAVES = 57;
    constexpr int GROUPS = static_cast<int>((FRAME_JOB_READ_BUDGET * 6 / 10 / ROWS + (2 + 2 * LEAVES) / 2) / (2 + 2 * LEAVES));
    NodeBlock block(base(), ROWS * (1 + GROUPS * LEAVES), ROWS * GROUPS * LEAVES);
    std::vector<int> rows;
    for (int r = 0; r < ROWS; ++r) {
        std::vector<UiRef> children;
        for (int k = 0; k < GROUPS; ++k) {
            std::vector<std::uint64_t> leaves;
            for (int l = 0; l < LEAVES; ++l) leaves.push_back(block.node(standin::GAME_PLAIN_NODE_CLASS));
            const int group = g->node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt);
            NodeBlock::give_children(*g, group, block, leaves);
            children.push_back(UiRef::to(group));
        }
        children.push_back(UiRef::literal(block.node(standin::GAME_CONTENT_CLASS)));
        const int row = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{200, 100 + 800.0f / ROWS * r, 1200, 800.0f / ROWS});
        g->set(row, standin::NODE_CHILD_COUNT, 4, UiRef::literal(children.size()));
        g->set(row, standin::NODE_CHILDREN, 8, UiRef::to(g->array(children)));
        rows.push_back(row);
    }
    const int list = standin::list_node(*g, UiBox{200, 100, 1200, 800}, rows);
    const auto [first_ui, first] = list_screen_around(*g, list, ROWS);
    const auto [second_ui, second] = list_screen_around(*g, list, ROWS);
    g->row(first).focusable = g->row(second).focusable = false;
    start();
    message(first_ui);
    message(second_ui);
    point_at(10, 10);
    job(t);
    t = 1200;
    const float x = BAR_X + 0.01f;
    frame(16, x, BAR_BOTTOM, false);
    ASSERT_EQ(MENU_POINTER.over_control.load(), 1);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    // The press at the bar's bottom aims at the last row, 511, in both lists.
    frame(16, x, BAR_BOTTOM, true);
    EXPECT_EQ(mode(), ListMode::ScrollbarDrag);
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts + 1) << "the second walk ended at the budget";
    EXPECT_EQ(selects(), (Lines{select_line(false, first, 511)})) << "only the list walked whole";
    EXPECT_EQ(current_index(second), 0);
    EXPECT_EQ(g->refused_calls(), 0u);
}

}  // namespace
}  // namespace mx::controls::testing
