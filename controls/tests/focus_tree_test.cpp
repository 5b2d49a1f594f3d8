#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "controls/menus/focus_tree.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"
#include "menu_hover_fixture.h"

namespace mx::controls::testing {
namespace {

const UiRef FOREIGN = UiRef::literal(0x7F0000001000);

struct FocusTrees : MenuHover {
    // The text with every row's address written as "@<row>", so a file
    // reads the same wherever the pages lie.
    std::string with_rows(std::string text) const {
        std::vector<std::pair<std::string, std::string>> names;
        for (std::size_t r = 0; r < g->size(); ++r) {
            std::ostringstream hex;
            hex << "0x" << std::hex << at(static_cast<int>(r));
            names.push_back({hex.str(), "@" + std::to_string(r)});
        }
        std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [from, to] : names)
            for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
                text.replace(p, from.size(), to);
        return text;
    }
    void request() { MENU_POINTER.tree_requests.fetch_add(1); }
    std::string tree(int n) { return h.file("marlinox-menu-tree-" + std::to_string(n) + ".txt"); }
    bool has_tree(int n) { return h.has_file("marlinox-menu-tree-" + std::to_string(n) + ".txt"); }
};

// Every line form: both families, a widget under the pointer, a hidden node,
// a list with nested dyn children, a controller with an unsafe listener list,
// a child that is no object, an unreadable screen controller, a screen of a
// kind the pointer ignores.
TEST_F(FocusTrees, a_small_fixture_gives_the_golden_file) {
    const UiBox stage{0, 0, 1920, 1080};
    const int button = standin::widget(*g, true, UiBox{100, 100, 200, 50});
    const int hidden = standin::widget(*g, true, UiBox{100, 200, 200, 50});
    g->hide(node_of(hidden));
    std::vector<int> inner = {standin::list_item(*g, UiBox{500, 110, 100, 20})};
    const int nested = standin::list_node(*g, UiBox{500, 105, 300, 30}, inner);
    std::vector<int> items = {standin::list_item(*g, UiBox{500, 100, 300, 40}), standin::list_item(*g, UiBox{500, 140, 300, 40})};
    g->set_children(items[0], {nested});
    const int list_node = standin::list_node(*g, UiBox{500, 100, 300, 200}, items);
    g->row(list_node).item_indices = {{0, 7}, {1, 8}};
    const int list = standin::list_controller(*g, true, list_node, 2);
    g->set(list, standin::MGR_CURRENT_INDEX, 4, UiRef::literal(8));
    g->listeners(list, {FOREIGN});
    g->row(list).never_handed = true;
    const int panel = standin::panel(*g, true, UiBox{50, 50, 900, 400}, {button, hidden, list});
    g->set(g->row_in(panel, standin::MGR_CHILDREN), 0, 8, UiRef::to(button));
    standin::ScreenScene top = standin::screen_of(*g, true, stage, {panel});
    // A second child array slot holding no object.
    const int odd_children = g->array({UiRef::to(panel), FOREIGN});
    g->set(top.controller, standin::MGR_CHILDREN, 8, UiRef::to(odd_children));
    g->set(top.controller, standin::MGR_CHILD_COUNT, 2, UiRef::literal(2));
    const int dead_screen = g->add({});
    g->set(dead_screen, standin::SCREEN_KIND, 1, UiRef::literal(0));
    const int other_kind = g->screen(standin::widget(*g, false, UiBox{0, 0, 10, 10}), 7);
    const int ui = g->ui_system({g->entry({other_kind}), g->entry({top.screen, dead_screen})});
    start();
    message(ui);
    point_at(150, 120);
    request();
    job(1000);

    ASSERT_TRUE(has_tree(1));
    EXPECT_EQ(MENU_POINTER.trees_written.load(), 1u);
    EXPECT_EQ(g->refused_calls(), 0u) << "the unsafe list's controller never reaches the focusable test";
    const std::string text = with_rows(tree(1));
    const std::string golden_path = std::string(MX_SOURCE_DIR) + "/controls/tests/menu_tree.golden.txt";
    if (std::getenv("MX_UPDATE_GOLDEN")) std::ofstream(golden_path, std::ios::binary) << text;
    std::ifstream in(golden_path, std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str());
}

TEST_F(FocusTrees, one_request_set_writes_one_file_per_ui_system_numbered_on) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    standin::TwoFamilyScene t = standin::two_family_menu(*g);
    const int empty = g->ui_system({});
    start();
    message(m.ui_system);
    message(empty);
    message(t.ui_system);
    request();
    request();
    request();
    job(1000);
    EXPECT_TRUE(has_tree(1));
    EXPECT_TRUE(has_tree(2));
    EXPECT_FALSE(has_tree(3)) << "a UI system with an empty stack gets no file; three requests, one set";
    EXPECT_NE(tree(1).find(std::to_string(at(m.ui_system)).empty() ? "" : "2 stack entries"), std::string::npos);
    EXPECT_EQ(MENU_POINTER.trees_served.load(), 3u);
    EXPECT_EQ(focus_and_select().size(), 0u) << "no pointer: no hover pass";
    EXPECT_EQ(MENU_POINTER.hover_ran.load(), 0);
    job(1100);
    EXPECT_FALSE(has_tree(3)) << "served";
    request();
    job(1200);
    EXPECT_TRUE(has_tree(3));
    EXPECT_TRUE(has_tree(4));
    EXPECT_EQ(MENU_POINTER.trees_written.load(), 4u);
}

TEST_F(FocusTrees, a_file_counts_once_it_is_whole_and_a_failed_one_never) {
    standin::PauseMenuScene m = standin::pause_menu(*g);
    start();
    message(m.ui_system);
    // A full disk: the temporary file takes a part of the text, then fails.
    h.win.disk_room = 100;
    request();
    job(1000);
    EXPECT_FALSE(has_tree(1));
    EXPECT_EQ(MENU_POINTER.trees_written.load(), 0u) << "nothing whole to announce";
    h.win.disk_room.reset();
    request();
    job(1100);
    EXPECT_TRUE(has_tree(1)) << "the number goes to the next whole file";
    EXPECT_EQ(MENU_POINTER.trees_written.load(), 1u);
}

// The UI thread hands the files to the file writer (started by the controls
// start) and makes no file call itself; the writer numbers them in the order
// handed (a failed one's number going to the next, as above) and counts each
// once it is whole. The writer's creates wait on the disk until the job is
// done, so that what the UI thread did is told apart from the writer's work.
TEST_F(FocusTrees, the_ui_thread_hands_its_files_to_the_writer_which_numbers_and_counts_them) {
    mx::testing::FileThreads threads;
    standin::PauseMenuScene m = standin::pause_menu(*g);
    standin::TwoFamilyScene t = standin::two_family_menu(*g);
    start();
    ASSERT_TRUE(file_writer_running());
    message(m.ui_system);
    message(t.ui_system);
    mx::testing::FileThreads::settle();
    std::size_t writes = 0, journal = 0;
    {
        mx::testing::StalledDisk disk(mx::testing::Stall::Creates, u"marlinox-menu-tree-");
        {
            std::lock_guard hold(h.win.mutex);
            writes = h.win.write_requests.size();
            journal = h.win.journal.size();
        }
        request();
        job(1000);
        EXPECT_FALSE(has_tree(1));
        std::lock_guard hold(h.win.mutex);
        EXPECT_EQ(h.win.write_requests.size(), writes) << "no file call in the UI frame job";
        EXPECT_EQ(h.win.journal.size(), journal);
        EXPECT_EQ(MENU_POINTER.trees_written.load(), 0u);
    }
    mx::testing::FileThreads::settle();
    EXPECT_NE(tree(1).find("2 stack entries"), std::string::npos) << "the first UI system's file first";
    EXPECT_TRUE(has_tree(2));
    EXPECT_EQ(MENU_POINTER.trees_written.load(), 2u);
}

TEST_F(FocusTrees, a_tree_past_6000_lines_is_cut) {
    const UiBox stage{0, 0, 1920, 1080};
    // One item of eleven children, listed 512 times: 13 lines each.
    const int leaf = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 5, 5});
    const int item = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 10, 10});
    const int leaves = g->array(std::vector<UiRef>(11, UiRef::to(leaf)));
    g->set(item, standin::NODE_CHILD_COUNT, 4, UiRef::literal(11));
    g->set(item, standin::NODE_CHILDREN, 8, UiRef::to(leaves));
    const int list_node = g->node(standin::GAME_LIST_NODE_CLASS, stage);
    g->set(list_node, standin::NODE_CHILD_COUNT, 4, UiRef::literal(512));
    g->set(list_node, standin::NODE_CHILDREN, 8, UiRef::to(g->array(std::vector<UiRef>(512, UiRef::to(item)))));
    const int list = standin::list_controller(*g, false, list_node, 512);
    standin::ScreenScene s = standin::screen_of(*g, false, stage, {list});
    const int ui = g->ui_system({g->entry({s.screen})});
    start();
    message(ui);
    request();
    job(1000);
    const std::string text = tree(1);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GE(lines, 6000);
    EXPECT_LE(lines, 6003);
    EXPECT_TRUE(text.ends_with("\n... cut\n"));
}

}  // namespace
}  // namespace mx::controls::testing
