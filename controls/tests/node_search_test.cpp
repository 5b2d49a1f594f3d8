#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/menus/node_search.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"
#include "host/win/win_cells.h"
#include "standin/ui_scenes.h"
#include "ui_scene.h"

namespace mx::controls {
namespace {

using standin::list_controller;
using standin::list_item;
using standin::list_node;
using standin::panel;
using standin::PauseMenuScene;
using standin::screen_of;
using standin::widget;
using testing::UiBox;
using testing::UiFn;
using testing::UiGraph;
using testing::UiRef;

// Bounds of the hand-built screens; the pointer positions tried on those screens all lie inside
// them.
constexpr UiBox STAGE{0, 0, 1920, 1080};
// A fixed pointer value that refers to no row and no place in the game's image. As a class word it
// makes an object foreign; as a parent link it breaks the chain.
const UiRef FOREIGN = UiRef::literal(0x7F0000001000);

// Follows controller to holder to node through the graph's row links rather than through memory,
// so it works before the layout (to hide a button's node) as well as after it (to name an expected
// answer).
int node_of(UiGraph& g, int controller) {
    return g.row_in(g.row_in(controller, standin::CONTROLLER_HOLDER), standin::HOLDER_NODE);
}

// Order matters in each test: fresh(), then the scene and its changes, then lay_out(), and only
// then at() and the searches, which work on addresses.
struct NodeSearch : testing::UiScene {
    // Points at the graph held by `owned`; null until the first fresh().
    UiGraph* g = nullptr;
    std::unique_ptr<UiGraph> owned;

    // Replaces the graph and destroys the one before it, so row numbers and addresses kept from an
    // earlier case no longer mean anything. Tests that loop over cases call it for each case,
    // which keeps one case's changes and counted calls out of the next.
    UiGraph& fresh() {
        owned = graph();
        g = owned.get();
        return *g;
    }
    // Comes after the last change to the scene: the tests edit rows first and take addresses only
    // once the graph is built.
    void lay_out() { build(*g); }
    std::uint64_t at(int row) const { return g->address(row); }

    // The search writes into a candidate that starts out empty, so a kind of None afterwards means
    // nothing was hit. `mgr` must match the kind of the screen controller handed in.
    HoverCandidate hover(int screen_controller, bool mgr, float px, float py) {
        HoverCandidate best;
        find_hover_candidate(base(), at(screen_controller), mgr, px, py, best);
        return best;
    }
    // What the candidate names, in rows of the graph.
    std::string describe(const HoverCandidate& c) const {
        // Goes from address back to row number, the reverse of at().
        auto row = [&](std::uint64_t a) { return std::to_string(g->row_id_at(a)); };
        switch (c.kind) {
        case CandidateKind::None: return "none";
        case CandidateKind::Widget: return "widget node " + row(c.target) + " of " + row(c.controller);
        case CandidateKind::ListItem:
            return "item " + std::to_string(c.index) + " of list " + row(c.target) + " node " + row(c.node) + " of " +
                   row(c.controller) + (c.clipped ? " clipped" : "");
        }
        // Reached only by a kind outside the three the switch names.
        return "?";
    }
    // The controller in a widget candidate is the screen that was searched, not the button or a
    // panel on the way; the button shows only through its node. The expected text is therefore
    // built from the screen and the button's node.
    std::string widget_of(int screen, int controller) const {
        return "widget node " + std::to_string(node_of(*g, controller)) + " of " + std::to_string(screen);
    }
    // Here `list` is the list controller's row, and its node is looked up from it; `index` is the
    // game's item index, which need not be the item's position in the list.
    std::string item_of(int screen, int list, int index, bool clipped = false) const {
        return "item " + std::to_string(index) + " of list " + std::to_string(list) + " node " +
               std::to_string(node_of(*g, list)) + " of " + std::to_string(screen) + (clipped ? " clipped" : "");
    }
};

// The scene has two screens, a main one and a side one of the MGR kind, and each case searches
// just one of them. Points on nested things check that the inner one wins: (1100, 310) lies in an
// item of the nested list and gives 500, while (1100, 335) lies beside that list and gives the
// outer item 105.
TEST_F(NodeSearch, the_pause_menu_gives_the_innermost_target_under_the_pointer) {
    fresh();
    PauseMenuScene m = standin::pause_menu(*g);
    lay_out();
    const int main = m.main.controller, side = m.side.controller;
    struct Case {
        const char* name;
        bool side;
        float px, py;
        std::string expected;
    } cases[] = {
        {"a button inside its panel", false, 150, 130, widget_of(main, m.buttons[0])},
        {"the last button", false, 419, 649, widget_of(main, m.buttons[8])},
        {"inside the panel beside its buttons", false, 850, 650, "none"},
        {"a list item", false, 1100, 150, item_of(main, m.list, 101)},
        {"an item of the nested list beats the item around it", false, 1100, 310,
         "item 500 of list " + std::to_string(m.list) + " node " + std::to_string(m.list_node) + " of " +
             std::to_string(main)},
        {"the nested list's second item", false, 1300, 310,
         "item 501 of list " + std::to_string(m.list) + " node " + std::to_string(m.list_node) + " of " +
             std::to_string(main)},
        {"the outer item beside the nested list", false, 1100, 335, item_of(main, m.list, 105)},
        {"the item past the list's bottom edge is too small to be hit", false, 1100, 880, "none"},
        {"a widget of the bottom row", false, 145, 1020, widget_of(main, m.bottom_row[1])},
        {"a button of the MGR screen", true, 1800, 160, widget_of(side, m.side_buttons[1])},
        {"outside everything", true, 10, 10, "none"},
    };
    for (const Case& c : cases) {
        // The same flag picks the controller and says which kind it is, so the two cannot
        // disagree.
        const HoverCandidate best = hover(c.side ? side : main, c.side, c.px, c.py);
        EXPECT_EQ(describe(best), c.expected) << c.name;
        // The screen kind is checked only on a hit; after a miss the candidate names no screen.
        if (best.kind != CandidateKind::None) {
            EXPECT_EQ(best.mgr, c.side ? 1 : 0) << c.name;
        }
    }
    EXPECT_EQ(g->refused_calls(), 0u);
}

// Calls the rule directly, without a graph. An item 320 high at y = 856 ends at 1176, so 144 of
// its 320 are inside a list ending at 1000: 45 %, which may be hit. At y = 888 it is 112 of 320,
// 35 %, which may not. The limit itself counts as enough: 300 high at 880 leaves 120 of 300,
// exactly 40 %. Size is a condition of its own: 400 x 200 at y = 802 is 99 % visible and still
// refused.
TEST_F(NodeSearch, the_clip_rule_lets_only_big_mostly_visible_items_be_hit_past_the_list_edge) {
    // The fields are a valid flag, then x, y, width and height. The first case has the flag at 0,
    // and then nothing is clipped and the item may be hit.
    const NodeBounds list{1, 0, 0, 1000, 1000};
    struct Case {
        const char* name;
        NodeBounds clip;
        NodeBounds item;
        float px, py;
        bool may_hit, clipped;
    } cases[] = {
        {"no valid clip bounds", {0, 0, 0, 0, 0}, {1, -500, -500, 100, 100}, 0, 0, true, false},
        {"inside", list, {1, 0, 0, 1000, 1000}, 5, 5, true, false},
        {"out by 1 on every side", list, {1, -1, -1, 1002, 1002}, 5, 5, true, false},
        {"out by 1.5 at the bottom, too small", list, {1, 0, 900, 100, 101.5f}, 5, 5, false, true},
        {"320 x 320, 35 % visible", list, {1, 0, 888, 320, 320}, 100, 950, false, true},
        {"320 x 320, 45 % visible", list, {1, 0, 856, 320, 320}, 100, 950, true, true},
        {"320 x 320, 45 % visible, the pointer below the list", list, {1, 0, 856, 320, 320}, 100, 1100, false, true},
        {"320 x 320, 45 % visible past the left edge", list, {1, -176, 0, 320, 320}, 50, 50, true, true},
        {"200 high, nearly all visible", list, {1, 0, 802, 400, 200}, 100, 900, false, true},
        {"300 x 300, exactly 40 % visible", list, {1, 0, 880, 300, 300}, 100, 950, true, true},
        {"no overlap at all", list, {1, 0, 2000, 400, 400}, 100, 950, false, true},
    };
    for (const Case& c : cases) {
        // The two answers are separate: `clipped` says that the item reaches past the list by more
        // than the tolerance (1 is within it, 1.5 is not), `may_hit` whether the pointer may still
        // take it.
        const ClipVerdict v = clip_rule(c.clip, c.item, c.px, c.py);
        EXPECT_EQ(v.may_hit, c.may_hit) << c.name;
        EXPECT_EQ(v.clipped, c.clipped) << c.name;
    }
}

// A screen holding one list of the given items in a list node of bounds (0, 0, 1000, 1000).
struct OneList {
    // The row of the screen's controller, which is what hover() takes.
    int screen;
    int list;
    int node;
    // In child order, so items[1] is the item at position 1.
    std::vector<int> items;
};
// The list controller's item count is taken from `items`, and boxes may reach past the list node,
// which the clipping cases need. A `provider` of 0 makes a list whose items the game cannot be
// asked about.
OneList one_list(UiGraph& g, const std::vector<UiBox>& items, std::uint64_t provider = 1) {
    OneList s{};
    for (const UiBox& b : items) s.items.push_back(list_item(g, b));
    s.node = list_node(g, UiBox{0, 0, 1000, 1000}, s.items, provider);
    s.list = list_controller(g, false, s.node, static_cast<std::uint32_t>(items.size()));
    s.screen = screen_of(g, false, STAGE, {s.list}).controller;
    return s;
}

// Each case changes one thing in a one-list screen. Where two items overlap the smaller area wins:
// 200 x 200 is 40000 against 250000, so position 1 beats position 0; on equal areas the first one
// found stays. The index reported is the game's, so position 1 mapped to 77 gives 77, and a
// negative one drops the hit. The last two cases sit on either side of the breadth limit: 512
// children are walked, 513 are not.
TEST_F(NodeSearch, list_items_follow_the_clip_rule_and_the_games_item_indices) {
    struct Case {
        const char* name;
        std::vector<UiBox> items;
        std::function<void(UiGraph&, OneList&)> change;
        float px, py;
        int index;  // -1: no hit
        bool clipped;
        int bounds_calls = -1;  // how often the game is asked for bounds, when it matters
    } cases[] = {
        {"a 320 x 320 item 35 % visible", {{0, 888, 320, 320}}, nullptr, 100, 950, -1, false},
        {"a 320 x 320 item 45 % visible", {{0, 856, 320, 320}}, nullptr, 100, 950, 0, true},
        {"an item 200 high partly outside", {{0, 850, 400, 200}}, nullptr, 100, 950, -1, false},
        {"the smaller of two overlapping items", {{0, 0, 500, 500}, {0, 0, 200, 200}}, nullptr, 100, 100, 1, false},
        {"on equal areas the earlier item", {{0, 0, 200, 200}, {0, 0, 200, 200}}, nullptr, 100, 100, 0, false},
        {"the game's index for the position", {{0, 0, 200, 200}, {0, 300, 200, 200}},
         [](UiGraph& g, OneList& s) { g.row(s.node).item_indices = {{1, 77}}; }, 100, 400, 77, false},
        {"an index of -1 is no hit", {{0, 0, 200, 200}, {0, 300, 200, 200}},
         [](UiGraph& g, OneList& s) { g.row(s.node).item_indices = {{1, -1}}; }, 100, 400, -1, false},
        {"any negative index is no hit", {{0, 0, 200, 200}, {0, 300, 200, 200}},
         [](UiGraph& g, OneList& s) { g.row(s.node).item_indices = {{1, -2}}; }, 100, 400, -1, false},
        {"a list without a provider has no items of its own", {{0, 0, 200, 200}},
         [](UiGraph& g, OneList& s) { g.row(s.node).provider = 0; }, 100, 100, -1, false},
        {"an item without a content node is no item", {{0, 0, 200, 200}},
         [](UiGraph& g, OneList& s) { g.set_class(g.row(g.row_in(s.items[0], standin::NODE_CHILDREN)).elements[0].row, UiRef::image(0x6400100)); },
         100, 100, -1, false},
        {"a hidden item", {{0, 0, 200, 200}}, [](UiGraph& g, OneList& s) { g.hide(s.items[0]); }, 100, 100, -1, false},
        {"a hidden list", {{0, 0, 200, 200}}, [](UiGraph& g, OneList& s) { g.hide(s.node); }, 100, 100, -1, false},
        {"an item with a bad parent chain is not asked for bounds", {{0, 0, 200, 200}},
         [](UiGraph& g, OneList& s) {
             // The broken link is on the list node, one step above the item, so the item's own
             // parent link is still good. Expecting no bounds calls at all shows that the chain is
             // checked further up before the game is asked.
             g.set(s.node, standin::NODE_PARENT, 8, FOREIGN);
         },
         100, 100, -1, false, 0},
        {"a list of 513 children is not walked", std::vector<UiBox>(513, UiBox{0, 0, 200, 200}), nullptr, 100, 100, -1,
         false},
        {"a list of 512 children is", std::vector<UiBox>(512, UiBox{0, 0, 200, 200}), nullptr, 100, 100, 0, false},
    };
    for (const Case& c : cases) {
        fresh();
        OneList s = one_list(*g, c.items);
        // Must come before the layout, since the changes edit rows and not the memory made from
        // them.
        if (c.change) c.change(*g, s);
        lay_out();
        const HoverCandidate best = hover(s.screen, false, c.px, c.py);
        // All negative indices in the table stand for a miss, whatever value the game itself was
        // set to give.
        if (c.index < 0) {
            EXPECT_EQ(describe(best), "none") << c.name;
        } else {
            EXPECT_EQ(describe(best), item_of(s.screen, s.list, c.index, c.clipped)) << c.name;
        }
        EXPECT_EQ(g->refused_calls(), 0u) << c.name;
        // -1 means the number of calls does not matter for the case; 0 is a real expectation.
        if (c.bounds_calls >= 0) {
            EXPECT_EQ(g->count_calls(UiFn::NodeBounds), static_cast<std::size_t>(c.bounds_calls)) << c.name;
        }
    }
}

// A node chain below a list node: each level a node with a provider and no
// bounds of its own, the last level's item with bounds; `levels` counts the
// item's depth below the list node (1: a direct item).
int nested_item_list(UiGraph& g, int levels) {
    // Built from the inside out: the item first, then one wrapper a turn. With `levels` at 6 the
    // loop adds five wrappers and the item is six steps below the list node; with 1 it adds none.
    int below = list_item(g, UiBox{0, 0, 100, 100});
    for (int level = levels - 1; level >= 1; --level) {
        below = g.node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt, {below});
        // Each wrapper needs a provider of its own to count as a list within the list; without one
        // its children would not be the game's items.
        g.row(below).provider = 1;
    }
    return list_node(g, UiBox{0, 0, 1000, 1000}, {below});
}

// Each limit is tried with the deepest scene that still answers and the next one that does not, so
// moving a limit by one either way fails the test.
TEST_F(NodeSearch, searches_stop_at_their_depth_limits) {
    for (int levels : {6, 7}) {
        fresh();
        const int node = nested_item_list(*g, levels);
        lay_out();
        // Starts the walk at depth 0 with the list node's own bounds as the clip, and without any
        // controllers, so only the node limit is at work.
        const ItemHit h = find_list_item_at(base(), at(node), 50, 50, 0, node_bounds(base(), at(node)));
        EXPECT_EQ(h.result, levels <= 6 ? HitResult::Inside : HitResult::None) << levels << " levels";
    }
    // Controllers: the widget at nesting level 7 is examined by the search at
    // depth 6; one level deeper it would be depth 7, never searched.
    for (int levels : {7, 8}) {
        fresh();
        int inner = widget(*g, false, UiBox{0, 0, 10, 10});
        // Kept because `inner` is overwritten with each panel put around the widget.
        const int target = inner;
        // Seven levels are six panels and the widget. Each panel's box holds the point (5, 5), so
        // the depth alone decides.
        for (int level = levels - 1; level >= 1; --level) inner = panel(*g, false, UiBox{0, 0, 500, 500}, {inner});
        const int screen = screen_of(*g, false, STAGE, {inner}).controller;
        lay_out();
        EXPECT_EQ(describe(hover(screen, false, 5, 5)), levels <= 7 ? widget_of(screen, target) : "none")
            << levels << " levels";
    }
}

// The scene is a node and a controller that are each their own child, as many times over as the
// breadth limits allow.
TEST_F(NodeSearch, a_stale_object_listing_itself_as_its_children_ends_the_search_at_once) {
    // Depth and breadth limits alone would allow 256^7 controller steps and
    // 512^6 node steps here; each child equal to its parent is refused.
    fresh();
    const int loop_node = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 100, 100});
    g->row(loop_node).provider = 1;
    // The array names the node and so needs its row first; that is why the count and the child
    // pointer are set by hand afterwards instead of being passed when the node is made.
    const int looped = g->array(std::vector<UiRef>(512, UiRef::to(loop_node)));
    g->set(loop_node, standin::NODE_CHILD_COUNT, 4, UiRef::literal(512));
    g->set(loop_node, standin::NODE_CHILDREN, 8, UiRef::to(looped));
    const int loop_controller = g->controller(false, loop_node, {}, 1);
    // The same loop for controllers, which have their own child fields: the count is 2 bytes wide
    // here and 4 in a node.
    const int own = g->array(std::vector<UiRef>(256, UiRef::to(loop_controller)));
    g->set(loop_controller, standin::CTRL_CHILDREN, 8, UiRef::to(own));
    g->set(loop_controller, standin::CTRL_CHILD_COUNT, 2, UiRef::literal(256));
    lay_out();
    g->set_recording(false);
    // The counter is global and other tests may have moved it, so it is compared with its value
    // now and not with zero. The reads are taken as a difference too.
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    const std::uint64_t before = reads();
    HoverCandidate best;
    // This and the four calls after it share one limit on reads, so a runaway in any of them
    // shows.
    find_hover_candidate(base(), at(loop_controller), false, 50, 50, best);
    (void)find_list_item_at(base(), at(loop_node), 50, 50, 0, node_bounds(base(), at(loop_node)));
    (void)find_stepper_part(base(), at(loop_node), 50, 50, 0);
    (void)list_visible_items(base(), at(loop_node));
    (void)has_content_node(base(), at(loop_node), 0);
    // One pass over the controller's 256 entries and at most five over the node's 512 come to
    // 2816, which fits; a single further level would not.
    EXPECT_LT(reads() - before, 4000u) << "about one read a listed child";
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts) << "refused, not cut";
    EXPECT_EQ(g->refused_calls(), 0u);
}

// The looping scene is caught by comparing a child with its parent; here no node is its own child,
// so the search must remember which nodes it has already read.
TEST_F(NodeSearch, an_item_whose_nodes_list_one_node_over_and_over_is_read_once) {
    // The first item: a chain of five nodes, each listing the next 512 times
    // (no child is its own ancestor; the limits alone allow 512^5 steps).
    // Each node is read once, and the item after it is found.
    fresh();
    // The content node lies five levels below the first item, too deep to count as that item's
    // content.
    int below = g->node(standin::GAME_CONTENT_CLASS, std::nullopt);
    for (int level = 0; level < 5; ++level) {
        const int n = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 100, 100});
        g->row(n).provider = 1;
        g->set(n, standin::NODE_CHILD_COUNT, 4, UiRef::literal(512));
        g->set(n, standin::NODE_CHILDREN, 8, UiRef::to(g->array(std::vector<UiRef>(512, UiRef::to(below)))));
        below = n;
    }
    // The chain's nodes cover y from 0 to 100 and the second item 100 to 200, so the pointer at y
    // = 150 can hit only the second item, at position 1.
    const int node = list_node(*g, UiBox{0, 0, 1000, 1000}, {below, list_item(*g, UiBox{0, 100, 100, 100})});
    lay_out();
    g->set_recording(false);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    const std::uint64_t before = reads();
    const ItemHit h = find_list_item_at(base(), at(node), 50, 150, 0, node_bounds(base(), at(node)));
    // The five arrays list 2560 children between them. Staying below 400 rules out even one read
    // per listed child, so child arrays have to be read in larger pieces and repeats dropped
    // without a read.
    EXPECT_LT(reads() - before, 400u) << "a few reads a distinct node";
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts);
    EXPECT_EQ(h.result, HitResult::Inside);
    EXPECT_EQ(h.index, 1);
}

TEST_F(NodeSearch, nodes_packed_closer_than_any_real_node_are_each_read_once) {
    // A child array of garbage: 255 "nodes" 4 bytes apart in readable
    // memory, each listed twice, then a real item. The nodes crowd the
    // search's table far past a page's share; each is read once still.
    fresh();
    // 1024 words of 8 bytes give 8192 readable bytes. The last packed node starts at 4 x 254 =
    // 1016, so the fields read from it still fall inside the array.
    const int zeros = g->array(std::vector<UiRef>(1024, UiRef::literal(0)));
    std::vector<UiRef> children;
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 255; ++k) children.push_back(UiRef::to(zeros, 4 * k));
    const int item = list_item(*g, UiBox{0, 100, 100, 100});
    children.push_back(UiRef::to(item));
    // Made empty and given its children by hand, because the packed entries point into the middle
    // of a row and are not rows themselves.
    const int node = list_node(*g, UiBox{0, 0, 1000, 1000}, {});
    g->set(node, standin::NODE_CHILD_COUNT, 4, UiRef::literal(children.size()));
    g->set(node, standin::NODE_CHILDREN, 8, UiRef::to(g->array(children)));
    lay_out();
    g->set_recording(false);
    const std::uint64_t before = reads();
    const ItemHit h = find_list_item_at(base(), at(node), 50, 150, 0, node_bounds(base(), at(node)));
    // There are 255 distinct packed nodes and one item, but 510 packed entries: reading each
    // entry's node would go past 400, reading each distinct node once does not.
    EXPECT_LT(reads() - before, 400u) << "one read a distinct node";
    EXPECT_EQ(h.result, HitResult::Inside);
    // Two passes of 255 entries come before the item, so its position is 510. The 511 children in
    // all stay within the breadth limit of 512.
    EXPECT_EQ(h.index, 510);
}

// The counterpart for controllers of the repeated-node test.
TEST_F(NodeSearch, controllers_listed_over_and_over_are_searched_once) {
    // Three panels, each listing the next 256 times, the last a button: each
    // controller is searched once and the button found.
    fresh();
    int below = widget(*g, false, UiBox{0, 0, 10, 10});
    // With the button that makes four levels, well inside the controller depth limit, so depth
    // cannot be what ends the search.
    for (int level = 0; level < 3; ++level) {
        below = panel(*g, false, UiBox{0, 0, 500, 500}, {below});
        // Takes the one child that panel() has stored, reads its row from the array, and puts an
        // array naming it 256 times in place of the old one. The count in the next statement must
        // grow with it.
        g->set(below, standin::CTRL_CHILDREN, 8, UiRef::to(g->array(std::vector<UiRef>(256, UiRef::to(g->row(g->row_in(below, standin::CTRL_CHILDREN)).elements[0].row)))));
        g->set(below, standin::CTRL_CHILD_COUNT, 2, UiRef::literal(256));
    }
    const int screen = screen_of(*g, false, STAGE, {below}).controller;
    lay_out();
    g->set_recording(false);
    const std::uint32_t cuts = MENU_POINTER.searches_cut.load();
    const std::uint64_t before = reads();
    const HoverCandidate best = hover(screen, false, 5, 5);
    // The three arrays hold 768 entries, and following all of them would be 256 x 256 x 256 paths
    // to the button.
    EXPECT_LT(reads() - before, 400u);
    EXPECT_EQ(best.kind, CandidateKind::Widget);
    EXPECT_EQ(MENU_POINTER.searches_cut.load(), cuts);
}

// The pointer at (20, 20) is inside both widgets, and the button is the smaller. A change that
// rules the button out must leave the big widget as the answer, which shows that the search skips
// the button and goes on instead of giving up.
TEST_F(NodeSearch, only_active_shown_focusable_controllers_without_children_are_widgets) {
    struct Case {
        const char* name;
        std::function<void(UiGraph&, int button, int big)> change;
        bool button_wins;  // else the big widget behind it
    } cases[] = {
        {"the smaller widget", nullptr, true},
        {"an inactive button", [](UiGraph& g, int b, int) { g.set(g.row_in(b, standin::CONTROLLER_STATE), standin::STATE_ACTIVE, 1, UiRef::literal(0)); }, false},
        {"a button whose state record is off by 2", [](UiGraph& g, int b, int) { g.set(b, standin::CONTROLLER_STATE, 8, UiRef::to(g.row_in(b, standin::CONTROLLER_STATE), 2)); }, false},
        {"a hidden button", [](UiGraph& g, int b, int) { g.hide(node_of(g, b)); }, false},
        {"a button the game says is not focusable", [](UiGraph& g, int b, int) { g.row(b).focusable = false; }, false},
        {"a button whose node is unreadable", [](UiGraph& g, int b, int) { g.row(node_of(g, b)).freed = true; }, false},
        {"a button of a foreign class",
         [](UiGraph& g, int b, int) {
             g.set_class(b, FOREIGN);
             g.row(b).never_handed = true;
         },
         false},
        {"a button with an unsafe listener is never asked",
         [](UiGraph& g, int b, int) {
             // The button itself is sound here and only its listener is foreign. That is enough to
             // keep the button from being asked, since the focusable test would go through its
             // listeners.
             int stranger = g.add({});
             g.set_class(stranger, FOREIGN);
             g.listeners(b, {UiRef::to(stranger)});
             g.row(b).never_handed = true;
         },
         false},
        {"a button whose listener word is unreadable is never asked",
         [](UiGraph& g, int b, int) {
             // Makes just the listener word unreadable, while the button's other fields can still
             // be read. Listeners that cannot be checked count as bad ones.
             g.row(b).no_access_at = standin::CONTROLLER_LISTENERS;
             g.row(b).never_handed = true;
         },
         false},
        {"a button with a listener of the game", [](UiGraph& g, int b, int) { g.listeners(b, {UiRef::to(node_of(g, b))}); }, true},
    };
    for (const Case& c : cases) {
        fresh();
        const int big = widget(*g, false, UiBox{0, 0, 400, 400});
        const int button = widget(*g, false, UiBox{10, 10, 50, 50});
        const int screen = screen_of(*g, false, STAGE, {big, button}).controller;
        // Runs after the screen is complete, so a change can reach the button's state record and
        // node through their links.
        if (c.change) c.change(*g, button, big);
        lay_out();
        EXPECT_EQ(describe(hover(screen, false, 20, 20)), widget_of(screen, c.button_wins ? button : big)) << c.name;
        EXPECT_EQ(g->refused_calls(), 0u) << c.name;
    }
}

// Focusable matters for taking a controller as the target, not for going down into its children.
// The point (300, 300) lies in the panel but outside the button and gives nothing.
TEST_F(NodeSearch, a_panels_children_are_searched_even_when_the_panel_is_not_focusable) {
    fresh();
    const int button = widget(*g, false, UiBox{10, 10, 50, 50});
    const int p = panel(*g, false, UiBox{0, 0, 400, 400}, {button});
    g->row(p).focusable = false;
    const int screen = screen_of(*g, false, STAGE, {p}).controller;
    lay_out();
    EXPECT_EQ(describe(hover(screen, false, 20, 20)), widget_of(screen, button));
    EXPECT_EQ(describe(hover(screen, false, 300, 300)), "none");
}

// When a foreign listener keeps the controller from being asked, the list is still searched. Items
// start at y = 0, 100 and 200, so y = 250 is position 2 and y = 150 position 1; with a provider,
// position 2 is reported as the game's 302.
TEST_F(NodeSearch, a_list_whose_controller_may_not_be_asked_falls_back_to_child_positions) {
    struct Case {
        const char* name;
        bool wrapped;       // the items sit in one inner node
        std::uint64_t provider;
        float py;
        std::string expected;  // index or none
    } cases[] = {
        {"items of the list node", false, 0, 250, "2"},
        {"items in a wrapper node", true, 0, 150, "1"},
        {"with a provider the game's own indices come first", false, 1, 250, "302"},
        {"outside the items", false, 0, 950, "none"},
    };
    for (const Case& c : cases) {
        fresh();
        std::vector<int> items;
        for (int i = 0; i < 3; ++i) items.push_back(list_item(*g, UiBox{0, 100.0f * i, 300, 90}));
        std::vector<int> children = items;
        // The wrapper has no bounds and no provider, so the items are found one level further down
        // and are still counted from 0.
        if (c.wrapped) children = {g->node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt, items)};
        const int node = list_node(*g, UiBox{0, 0, 1000, 1000}, children, c.provider);
        // Set in the cases without a provider too: an answer of 2 there shows that these indices
        // were not used.
        for (std::uint32_t i = 0; i < 3; ++i) g->row(node).item_indices[i] = 300 + static_cast<std::int32_t>(i);
        // The searched screen controller is the list itself, with a listener
        // the game's focusable test would fault on.
        const int list = list_controller(*g, false, node, 3);
        int stranger = g->add({});
        g->set_class(stranger, FOREIGN);
        g->listeners(list, {UiRef::to(stranger)});
        g->row(list).never_handed = true;
        lay_out();
        // The list controller is passed where a screen's controller usually goes.
        const HoverCandidate best = hover(list, false, 100, c.py);
        EXPECT_EQ(best.kind == CandidateKind::None ? "none" : std::to_string(best.index), c.expected) << c.name;
        EXPECT_EQ(g->refused_calls(), 0u) << c.name;
        // The answer must come without a single focusable call, not merely without a refused one.
        EXPECT_EQ(g->count_calls(UiFn::CtrlFocusable), 0u) << c.name;
    }
}

// The opposite of the fallback: once the listeners allow the question, the game's answer holds,
// and a "no" gives no hit instead of falling back to child positions. The list is of the MGR kind,
// so it is that kind's focusable function that is called, once in both cases.
TEST_F(NodeSearch, a_searched_list_controller_with_safe_listeners_must_be_focusable) {
    for (bool focusable : {true, false}) {
        fresh();
        const int node = list_node(*g, UiBox{0, 0, 1000, 1000}, {list_item(*g, UiBox{0, 0, 300, 90})});
        const int list = list_controller(*g, true, node, 1);
        g->row(list).focusable = focusable;
        lay_out();
        const HoverCandidate best = hover(list, true, 100, 50);
        EXPECT_EQ(best.kind, focusable ? CandidateKind::ListItem : CandidateKind::None);
        EXPECT_EQ(g->count_calls(UiFn::MgrFocusable), 1u);
    }
}

// The two content classes differ in reach: one counts down to level 3, the other only as a direct
// child.
TEST_F(NodeSearch, content_nodes_count_three_levels_down_and_direct_ones_only_as_children) {
    struct Case {
        std::uint32_t klass;
        int level;  // 1: a direct child
        bool expected;
    } cases[] = {
        {standin::GAME_CONTENT_CLASS, 1, true},
        {standin::GAME_CONTENT_CLASS, 3, true},
        {standin::GAME_CONTENT_CLASS, 4, false},
        {standin::GAME_DIRECT_CONTENT_CLASS, 1, true},
        {standin::GAME_DIRECT_CONTENT_CLASS, 2, false},
        {standin::GAME_PLAIN_NODE_CLASS, 1, false},
    };
    for (const Case& c : cases) {
        fresh();
        int below = g->node(c.klass, std::nullopt);
        // Wraps the node `level` times, and the outermost wrapper is the node asked. At level 1
        // the class under test is its direct child; at level 4 three plain nodes lie between them.
        for (int level = c.level; level >= 1; --level)
            below = g->node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt, {below});
        lay_out();
        EXPECT_EQ(has_content_node(base(), at(below), 0), c.expected) << c.klass << " at level " << c.level;
    }
}

TEST_F(NodeSearch, an_items_content_is_found_alike_by_the_list_walk_and_on_its_own) {
    // The item walk answers an item's content check from the nodes it has
    // just walked below it, and asks the nodes themselves only where it did
    // not walk them: each shape below the item must answer as the check of
    // the item alone does, and find the item exactly when it has content.
    using Build = std::function<std::vector<int>(UiGraph&)>;
    // These helpers give their nodes no bounds, so in each scene the item is the only node below
    // the list that the pointer can hit.
    auto plain = [](UiGraph& g, std::vector<int> children) { return g.node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt, children); };
    auto content = [](UiGraph& g) { return g.node(standin::GAME_CONTENT_CLASS, std::nullopt); };
    auto direct = [](UiGraph& g) { return g.node(standin::GAME_DIRECT_CONTENT_CLASS, std::nullopt); };
    struct Case {
        const char* name;
        Build below;       // the item's children
        // At 3 the item is four steps below the list node and content three levels further down is
        // at seven, past the walk's limit of six; the item itself is still reached.
        int nesting = 0;   // nodes between the list node and the item
        // The walk then meets the child first as an item of the list and again below the real
        // item, where it is not walked a second time.
        bool shared = false;  // the item's first child is also the list's first child, before the item
        // Holds for both ways of asking.
        bool expected;
    } cases[] = {
        {"a content child", [&](UiGraph& g) { return std::vector{content(g)}; }, 0, false, true},
        {"content three levels down", [&](UiGraph& g) { return std::vector{plain(g, {plain(g, {content(g)})})}; }, 0, false, true},
        {"content four levels down", [&](UiGraph& g) { return std::vector{plain(g, {plain(g, {plain(g, {content(g)})})})}; }, 0, false, false},
        {"a direct content child", [&](UiGraph& g) { return std::vector{direct(g)}; }, 0, false, true},
        {"direct content one level down", [&](UiGraph& g) { return std::vector{plain(g, {direct(g)})}; }, 0, false, false},
        {"content after a plain child", [&](UiGraph& g) { return std::vector{plain(g, {}), plain(g, {content(g)})}; }, 0, false, true},
        {"content below a hidden node",
         [&](UiGraph& g) {
             // Hiding keeps a node from being hit, yet content below it still counts for the item
             // above.
             const int hidden = plain(g, {plain(g, {content(g)})});
             g.hide(hidden);
             return std::vector{hidden};
         },
         0, false, true},
        {"a hidden content node",
         [&](UiGraph& g) {
             const int c = content(g);
             g.hide(c);
             return std::vector{plain(g, {c})};
         },
         0, false, true},
        {"content below a node of 65 children",
         [&](UiGraph& g) {
             // The content node comes first of the 65, so it is the number of children that rules
             // it out and not the order in which they are read.
             std::vector<int> many{content(g)};
             for (int i = 0; i < 64; ++i) many.push_back(plain(g, {}));
             return std::vector{plain(g, many)};
         },
         0, false, false},
        {"content below a node the walk met before",
         [&](UiGraph& g) { return std::vector{plain(g, {plain(g, {content(g)})})}; }, 0, true, true},
        {"no content below a node the walk met before", [&](UiGraph& g) { return std::vector{plain(g, {plain(g, {})})}; }, 0,
         true, false},
        {"content below the walk's depth", [&](UiGraph& g) { return std::vector{plain(g, {plain(g, {content(g)})})}; }, 3,
         false, true},
        {"no content below the walk's depth", [&](UiGraph& g) { return std::vector{plain(g, {plain(g, {plain(g, {})})})}; },
         3, false, false},
    };
    for (const Case& c : cases) {
        fresh();
        const std::vector<int> below = c.below(*g);
        const int item = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 500, 100, 100}, below);
        int top = item;
        for (int level = 0; level < c.nesting; ++level) {
            // Puts the item into lists inside the list, each with a provider so that the walk goes
            // on through it.
            top = plain(*g, {top});
            g->row(top).provider = 1;
        }
        std::vector<int> items{top};
        // Goes in front of the item, so that the walk has already been through it when it gets to
        // the item.
        if (c.shared) items.insert(items.begin(), below.front());
        const int node = list_node(*g, UiBox{0, 0, 1000, 1000}, items);
        lay_out();
        // The item covers y from 500 to 600, and the pointer is in its middle.
        const ItemHit h = find_list_item_at(base(), at(node), 50, 550, 0, node_bounds(base(), at(node)));
        EXPECT_EQ(h.result != HitResult::None, c.expected) << c.name;
        EXPECT_EQ(has_content_node(base(), at(item), 0), c.expected) << c.name;
        EXPECT_EQ(g->refused_calls(), 0u) << c.name;
    }
}

// Of five items, 1 is hidden and 2 loses its content class, which leaves 0, 3 and 4. Without a
// provider they keep their positions 0, 3 and 4, not renumbered; with one, 0 becomes 40 and the
// other two drop out on their negative indices.
TEST_F(NodeSearch, visible_items_are_shown_content_items_with_their_indices) {
    for (std::uint64_t provider : {0, 1}) {
        fresh();
        std::vector<int> items;
        for (int i = 0; i < 5; ++i) items.push_back(list_item(*g, UiBox{0, 10.0f * i, 10, 10}));
        g->hide(items[1]);
        g->set_class(g->row(g->row_in(items[2], standin::NODE_CHILDREN)).elements[0].row, UiRef::image(0x6400100));
        const int node = list_node(*g, UiBox{0, 0, 100, 100}, items, provider);
        // Set for both runs, so the run without a provider also shows that the map is left alone.
        g->row(node).item_indices = {{0, 40}, {3, -1}, {4, -7}};
        lay_out();
        std::vector<std::pair<int, int>> got;
        for (const ListItem& item : list_visible_items(base(), at(node))) got.push_back({g->row_id_at(item.node), item.index});
        const std::vector<std::pair<int, int>> expected =
            provider ? std::vector<std::pair<int, int>>{{items[0], 40}}
                     : std::vector<std::pair<int, int>>{{items[0], 0}, {items[3], 3}, {items[4], 4}};
        EXPECT_EQ(got, expected) << "provider " << provider;
    }
    // A list node that is no game object is not handed to the item functions.
    fresh();
    // The list is otherwise good and has a proper item, so only its foreign class can make the
    // answer empty.
    const int stranger = list_node(*g, UiBox{0, 0, 100, 100}, {list_item(*g, UiBox{0, 0, 10, 10})});
    g->set_class(stranger, FOREIGN);
    g->row(stranger).never_handed = true;
    lay_out();
    EXPECT_TRUE(list_visible_items(base(), at(stranger)).empty());
    EXPECT_EQ(g->refused_calls(), 0u);
}

// A value stepper at (500, 100, 300 x 40): parts 0 to 4, the decrement arrow
// 3 at x = 560, the increment arrow 4 at x = 760.
struct Stepper {
    int node;
    // In child order, which is how the arrows are told apart: 3 steps down and 4 steps up.
    std::vector<int> parts;
};
// Passing no box leaves the decrement arrow in place as a child, but without bounds.
Stepper stepper(UiGraph& g, std::optional<UiBox> decrement = UiBox{560, 100, 30, 40}) {
    Stepper s{};
    for (int i = 0; i < 3; ++i) s.parts.push_back(g.node(standin::GAME_PLAIN_NODE_CLASS, UiBox{500, 100, 50, 40}));
    s.parts.push_back(g.node(standin::GAME_BUTTON_CLASS, decrement));
    s.parts.push_back(g.node(standin::GAME_BUTTON_CLASS, UiBox{760, 100, 30, 40}));
    s.node = g.node(standin::GAME_VALUE_STEPPER_CLASS, UiBox{500, 100, 300, 40}, s.parts);
    return s;
}

// The width is cut to a whole number, which suits the whole widths expected here.
std::string describe_part(const StepperPart& p) {
    switch (p.tag) {
    case StepperTag::Arrow: return "arrow " + std::to_string(p.step);
    case StepperTag::Track: return "track " + std::to_string(static_cast<int>(p.width));
    case StepperTag::Nothing: return "nothing";
    }
    return "?";
}

// The track runs from the stepper's left edge to the decrement arrow: 500 to 560 is 60 wide and is
// raised to 160. Even so it ends at 660, so x = 700 is outside it. When the arrow has no bounds or
// another class, the track takes the full 300 and x = 700 or 755 falls on it; both stay left of
// the increment arrow at 760, which would answer first.
TEST_F(NodeSearch, stepper_arrows_and_tracks_are_found_under_the_pointer) {
    struct Case {
        const char* name;
        std::function<int(UiGraph&)> scene;  // the node searched
        float px, py;
        const char* expected;
    } cases[] = {
        {"the decrement arrow", [](UiGraph& g) { return stepper(g).node; }, 570, 120, "arrow -1"},
        {"the increment arrow", [](UiGraph& g) { return stepper(g).node; }, 770, 120, "arrow 1"},
        {"the track reaches the decrement arrow, at least 160 wide", [](UiGraph& g) { return stepper(g).node; }, 520, 120, "track 160"},
        {"119 left of the stepper is still the track", [](UiGraph& g) { return stepper(g).node; }, 381, 120, "track 160"},
        {"121 left of it is not", [](UiGraph& g) { return stepper(g).node; }, 379, 120, "nothing"},
        {"between the arrows is not the track", [](UiGraph& g) { return stepper(g).node; }, 700, 120, "nothing"},
        {"below the stepper, no slack", [](UiGraph& g) { return stepper(g).node; }, 520, 140.5f, "nothing"},
        {"without valid arrow bounds the track reaches the right edge",
         [](UiGraph& g) { return stepper(g, std::nullopt).node; }, 755, 120, "track 300"},
        {"a decrement arrow of another class does not end the track",
         [](UiGraph& g) {
             Stepper s = stepper(g);
             // The arrow keeps its place and its bounds; only the class changes, so position alone
             // does not make a child an arrow.
             g.set_class(s.parts[3], UiRef::image(0x6400100));
             return s.node;
         },
         700, 120, "track 300"},
        {"a stepper inside a row", [](UiGraph& g) { return g.node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 1000, 200}, {stepper(g).node}); },
         570, 120, "arrow -1"},
        {"a stepper four levels down is not searched",
         [](UiGraph& g) {
             // Four wrappers put the stepper at depth 4, one too deep; the case with three
             // wrappers is the deepest that is still searched.
             int n = stepper(g).node;
             for (int i = 0; i < 4; ++i) n = g.node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 1000, 200}, {n});
             return n;
         },
         570, 120, "nothing"},
        {"a stepper three levels down is",
         [](UiGraph& g) {
             int n = stepper(g).node;
             for (int i = 0; i < 3; ++i) n = g.node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 1000, 200}, {n});
             return n;
         },
         570, 120, "arrow -1"},
        {"a hidden stepper", [](UiGraph& g) {
             // The hidden node is the stepper itself. Its arrows are still marked as shown, so
             // they must not be looked at once their parent is hidden.
             Stepper s = stepper(g);
             g.hide(s.node);
             return s.node;
         },
         570, 120, "nothing"},
    };
    for (const Case& c : cases) {
        fresh();
        const int node = c.scene(*g);
        lay_out();
        EXPECT_EQ(describe_part(find_stepper_part(base(), at(node), c.px, c.py, 0)), c.expected) << c.name;
    }
}

// Without a stepper class, the third child stands for the track if it is wide enough: 180 counts,
// 179 does not.
TEST_F(NodeSearch, the_third_child_of_a_plain_item_is_a_track_from_180_wide_at_depth_0_only) {
    struct Case {
        float width;
        bool nested;
        const char* expected;
    } cases[] = {
        {179, false, "nothing"},
        {180, false, "track 180"},
        {180, true, "nothing"},
    };
    for (const Case& c : cases) {
        fresh();
        std::vector<int> children;
        for (int i = 0; i < 3; ++i)
            children.push_back(g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, i == 2 ? c.width : 10, 40}));
        int item = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 400, 40}, children);
        // Moves the same item down to depth 1. The wrapper has a single child, so it has no third
        // one to be taken itself.
        if (c.nested) item = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 400, 40}, {item});
        lay_out();
        EXPECT_EQ(describe_part(find_stepper_part(base(), at(item), 100, 20, 0)), c.expected) << c.width;
    }
}

TEST_F(NodeSearch, an_item_read_in_one_span_answers_as_its_fields_read_alone) {
    // One unreadable word in an item's span fails the span's read; the item
    // then answers from its fields read alone: a word the search does not
    // use changes nothing, an unreadable parent link leaves it without
    // bounds, unreadable flags with a visible byte keep it shown.
    struct Case {
        const char* name;
        // Added to the item's address, so 0 is its class word.
        std::uint32_t offset;  // into the second item
        std::uint64_t length;
        bool hit;
    } cases[] = {
        {"nothing unreadable", 0, 0, true},
        {"a word the search does not read", 0x20, 8, true},
        {"the parent link", standin::NODE_PARENT, 8, false},
        {"the flags", standin::NODE_FLAGS, 4, true},
        {"the visible byte", standin::NODE_VISIBLE, 1, false},
        {"the child count", standin::NODE_CHILD_COUNT, 4, false},
        {"the class table", 0, 8, false},
    };
    for (const Case& c : cases) {
        fresh();
        OneList s = one_list(*g, {{0, 0, 200, 200}, {0, 300, 200, 200}});
        lay_out();
        // Can be armed only after the layout, since it takes an address. Only the second item is
        // touched, the one under the pointer at (100, 400).
        if (c.length != 0) standin::fail_reads_of(at(s.items[1]) + c.offset, c.length);
        const HoverCandidate best = hover(s.screen, false, 100, 400);
        EXPECT_EQ(describe(best), c.hit ? item_of(s.screen, s.list, 1) : "none") << c.name;
        EXPECT_EQ(g->refused_calls(), 0u) << c.name;
        // Turned off before the next case lays out a new graph, which may come to lie at the same
        // addresses.
        standin::fail_reads_of(0, 0);
    }
}

// The same graph is searched twice with the memory reads going through different functions, and
// the answers are compared with each other rather than with a table.
TEST_F(NodeSearch, the_native_hosts_reads_give_the_same_answers) {
    fresh();
    PauseMenuScene m = standin::pause_menu(*g);
    lay_out();
    std::vector<std::string> plain, native;
    for (bool on_native : {false, true}) {
        if (on_native) {
            // Both parts of the switch are needed: the flag that the native host is active, and
            // the address of the read function to call.
            NATIVE_HOST.active.store(1);
            MEMORY_READ_CELLS.read_process_memory.address.store(
                reinterpret_cast<std::uintptr_t>(&native::native_read_process_memory));
        }
        std::vector<std::string>& out = on_native ? native : plain;
        // The grid has 30 rows of 20 points, and each point is tried on both screens: 1200 answers
        // a run, in the same order, so equal places in the two vectors belong to the same point.
        for (float py = 50; py < 1080; py += 35)
            for (float px = 50; px < 1920; px += 95) {
                out.push_back(describe(hover(m.main.controller, false, px, py)));
                out.push_back(describe(hover(m.side.controller, true, px, py)));
            }
    }
    // The flag is global and would outlast this test, so it is cleared before the results are
    // compared.
    NATIVE_HOST.active.store(0);
    EXPECT_EQ(native, plain);
    EXPECT_EQ(g->refused_calls(), 0u);
}

}  // namespace
}  // namespace mx::controls
