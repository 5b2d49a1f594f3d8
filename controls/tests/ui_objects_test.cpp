#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "controls/game/ui_objects.h"
#include "ui_scene.h"

namespace mx::controls {
namespace {

using testing::UiBox;
using testing::UiFn;
using testing::UiGraph;
using testing::UiRef;
using UiObjects = testing::UiScene;

// A stack entry holding `screens` screen records.
int entry_of(UiGraph& g, int screens) {
    std::vector<int> records;
    // Each record gets a controller and a node of its own, so no two screens of an entry share an
    // object.
    for (int i = 0; i < screens; ++i) records.push_back(g.screen(g.controller(false, g.node(0x6400100, {})), 0));
    return g.entry(records);
}

TEST_F(UiObjects, focus_stack_comes_top_first_and_leaves_out_what_is_not_valid) {
    struct Case {
        const char* name;
        // The scene returns a row and not an address, because it runs before the graph is built.
        std::function<int(UiGraph&)> scene;  // the UI system's row
        std::vector<std::uint64_t> counts;   // screen counts of the entries returned
    } cases[] = {
        {"three entries, bottom first in memory",
         [](UiGraph& g) { return g.ui_system({entry_of(g, 1), entry_of(g, 2), entry_of(g, 3)}); },
         {3, 2, 1}},
        {"stack count 0",
         [](UiGraph& g) {
             int u = g.ui_system({entry_of(g, 1)});
             // The array still holds a valid entry, so the empty result comes from the count
             // alone.
             g.set(u, standin::UI_STACK_COUNT, 4, UiRef::literal(0));
             return u;
         },
         {}},
        {"stack count 65",
         [](UiGraph& g) {
             int u = g.ui_system({entry_of(g, 1)});
             // A count above the limit drops the whole stack. It is not cut down to 64 entries,
             // and the one valid entry is not returned either.
             g.set(u, standin::UI_STACK_COUNT, 4, UiRef::literal(65));
             return u;
         },
         {}},
        {"stack array unaligned",
         [](UiGraph& g) {
             int u = g.ui_system({entry_of(g, 1)});
             // The array itself is valid and holds a valid entry. Only the pointer to it is moved
             // by 2 bytes.
             g.set(u, standin::UI_STACK_ARRAY, 8, UiRef::to(g.array({UiRef::to(entry_of(g, 1))}), 2));
             return u;
         },
         {}},
        {"stack count unreadable",
         [](UiGraph& g) {
             int u = g.ui_system({entry_of(g, 1)});
             g.row(u).no_access_at = standin::UI_STACK_COUNT;
             return u;
         },
         {}},
        {"entries of 0 and 65 screens are left out, the others stay",
         [](UiGraph& g) {
             int empty = entry_of(g, 1);
             g.set(empty, standin::ENTRY_SCREEN_COUNT, 4, UiRef::literal(0));
             int big = entry_of(g, 1);
             g.set(big, standin::ENTRY_SCREEN_COUNT, 4, UiRef::literal(65));
             // Listed bottom first, so the result is 64 and then 2. The entry of 64 screens shows
             // that the limit itself is still accepted, while 65 is not.
             return g.ui_system({entry_of(g, 2), empty, big, entry_of(g, 64)});
         },
         {64, 2}},
        {"an entry whose count is unreadable, one freed, one at 0x8000, one with its array off by 2",
         [](UiGraph& g) {
             int unreadable = entry_of(g, 1);
             g.row(unreadable).no_access_at = standin::ENTRY_SCREEN_COUNT;
             int freed = entry_of(g, 1);
             g.row(freed).freed = true;
             int shifted = entry_of(g, 1);
             // Only the pointer to the screens is off by 2. The entry's count is still 1, which
             // would be accepted.
             g.set(shifted, standin::ENTRY_SCREENS, 8, UiRef::to(g.array({}), 2));
             // ui_system takes rows and so cannot hold the bare address 0x8000. The stack is made
             // here first, then its count is set to 6 and its array replaced by a hand-made one.
             // The 5 and 6 in the result come from the entries of that second array.
             int u = g.ui_system({entry_of(g, 5), unreadable, freed, shifted, entry_of(g, 6)});
             g.set(u, standin::UI_STACK_COUNT, 4, UiRef::literal(6));
             int stack = g.array({UiRef::to(entry_of(g, 5)), UiRef::to(unreadable), UiRef::to(freed),
                                  UiRef::literal(0x8000), UiRef::to(shifted), UiRef::to(entry_of(g, 6))});
             g.set(u, standin::UI_STACK_ARRAY, 8, UiRef::to(stack));
             return u;
         },
         {6, 5}},
    };
    for (const Case& c : cases) {
        auto g = graph();
        int u = c.scene(*g);
        build(*g);
        std::vector<std::uint64_t> counts;
        // Only the screen counts are compared, so each entry that should be returned needs a
        // different count for the order to show.
        for (const FocusStackEntry& e : read_focus_stack(g->address(u))) counts.push_back(e.screen_count);
        EXPECT_EQ(counts, c.counts) << c.name;
    }
}

TEST_F(UiObjects, a_game_object_has_a_readable_class_table_inside_the_game_image) {
    struct Case {
        const char* name;
        UiRef klass;
        // Added to the object's address and not to its class, so it tests the alignment of the
        // object pointer itself.
        std::int64_t pointer_addend;
        bool freed;
        // The class must lie from the image's base up to, but not including, base + 0xC000000. The
        // last accepted case is 8 bytes below that end. The -8 is cast to unsigned, so adding it
        // to the base wraps round to 8 bytes below it.
        bool expected;
    } cases[] = {
        {"class at the image's base", UiRef::image(0), 0, false, true},
        {"class at base + 0xBFFFFF8", UiRef::image(0xBFFFFF8), 0, false, true},
        {"class at base + 0xC000000", UiRef::image(0xC000000), 0, false, false},
        {"class just below the base", UiRef::image(static_cast<std::uint64_t>(-8)), 0, false, false},
        {"class on the heap", UiRef::literal(0x7F0000001000), 0, false, false},
        {"pointer off by 2", UiRef::image(0x6400000), 2, false, false},
        {"freed after building", UiRef::image(0x6400000), 0, true, false},
    };
    for (const Case& c : cases) {
        auto g = graph();
        int o = g->add({});
        g->set_class(o, c.klass);
        g->row(o).freed = c.freed;
        build(*g);
        EXPECT_EQ(is_game_object(base(), g->address(o) + c.pointer_addend), c.expected) << c.name;
    }
    // These two addresses belong to no row. Both must give false, so callers may pass a null
    // pointer.
    EXPECT_FALSE(is_game_object(base(), 0x8000));
    EXPECT_FALSE(is_game_object(base(), 0));
}

TEST_F(UiObjects, a_node_is_shown_when_not_flagged_hidden_and_its_visible_byte_is_exactly_1) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint8_t visible;
        std::uint32_t unreadable;  // offset whose read fails, 0 for none
        // The two unreadable cases go opposite ways. Flags that cannot be read count as not
        // hidden, even though the hidden flag is set in that row, while a visible byte that cannot
        // be read counts as not visible.
        bool expected;
    } cases[] = {
        {"plain", 0, 1, 0, true},
        {"visible byte 2", 0, 2, 0, false},
        {"visible byte 0", 0, 0, 0, false},
        {"hidden flag", NODE_HIDDEN_FLAG, 1, 0, false},
        {"other flags", ~NODE_HIDDEN_FLAG, 1, 0, true},
        {"flags unreadable", NODE_HIDDEN_FLAG, 1, NODE_FLAGS, true},
        {"visible byte unreadable", 0, 1, NODE_VISIBLE, false},
    };
    for (const Case& c : cases) {
        auto g = graph();
        int n = g->node(standin::GAME_PLAIN_NODE_CLASS, {});
        // Both fields are written in every case, so no result depends on the defaults of a new
        // node.
        g->set(n, NODE_FLAGS, 4, UiRef::literal(c.flags));
        g->set(n, NODE_VISIBLE, 1, UiRef::literal(c.visible));
        build(*g);
        standin::bind_fake_reads(standin::FakeRead::KernelCopy);
        // The failure is tied to an address, so it can be set only after build, and after the fake
        // reads are bound. Offset 0 stands for no failure and so cannot itself be tested here.
        if (c.unreadable != 0) standin::fail_reads_of(g->address(n) + c.unreadable, 1);
        EXPECT_EQ(is_node_shown(base(), g->address(n)), c.expected) << c.name;
    }
}

// A node under a chain of `ancestors` distinct parents; the top one's parent
// is 0, or the top itself.
struct Chain {
    // `above` runs upwards: above[0] is the direct parent of `node` and the last element is the
    // top. Both fields hold rows, not addresses.
    int node;
    std::vector<int> above;
};
// Only the lowest node gets `box`. The parents are linked one by one from below, and the numbers
// of the default box all differ, so a mix-up of x, y, width and height would show.
Chain chain_of(UiGraph& g, int ancestors, bool top_is_own_parent, UiBox box = {1, 2, 30, 40}) {
    Chain c{g.node(standin::GAME_PLAIN_NODE_CLASS, box), {}};
    int below = c.node;
    for (int i = 0; i < ancestors; ++i) {
        int parent = g.node(standin::GAME_PLAIN_NODE_CLASS, {});
        g.set(below, standin::NODE_PARENT, 8, UiRef::to(parent));
        c.above.push_back(parent);
        below = parent;
    }
    // With no ancestors `below` is still the node, so the node becomes its own parent.
    if (top_is_own_parent) g.set(below, standin::NODE_PARENT, 8, UiRef::to(below));
    return c;
}

TEST_F(UiObjects, bounds_are_asked_only_for_a_chain_that_ends_within_32_links) {
    struct Case {
        const char* name;
        int ancestors;
        bool top_is_own_parent;
        // Changes the finished chain before it is built. It is null where the plain chain is the
        // case.
        std::function<void(UiGraph&, const Chain&)> change;
        // The zero link of the top counts towards the 32: with 31 ancestors it is the 32nd link
        // and passes, with 32 it would be the 33rd and the chain is refused. A top that is its own
        // parent still passes after 32 ancestors. In the loop of two, above[1] points back to
        // above[0], so the walk meets neither end.
        bool asked;
    } cases[] = {
        {"no parent", 0, false, nullptr, true},
        {"its own parent", 0, true, nullptr, true},
        {"A -> B -> B", 1, true, nullptr, true},
        {"31 ancestors", 31, false, nullptr, true},
        {"32 ancestors", 32, false, nullptr, false},
        {"32 ancestors, the top its own parent", 32, true, nullptr, true},
        {"a loop of two", 2, false,
         [](UiGraph& g, const Chain& c) { g.set(c.above[1], standin::NODE_PARENT, 8, UiRef::to(c.above[0])); },
         false},
        {"a parent of a foreign class", 3, false,
         [](UiGraph& g, const Chain& c) { g.set_class(c.above[1], UiRef::literal(0x7F0000001000)); }, false},
        {"a parent at 0x8000", 3, false,
         [](UiGraph& g, const Chain& c) { g.set(c.above[0], standin::NODE_PARENT, 8, UiRef::literal(0x8000)); },
         false},
        {"a freed parent", 3, false, [](UiGraph& g, const Chain& c) { g.row(c.above[2]).freed = true; }, false},
        // The game's walk would read the link we could not: it faults there.
        {"an ancestor's parent link unreadable", 3, false,
         [](UiGraph& g, const Chain& c) { g.row(c.above[0]).no_access_at = standin::NODE_PARENT; }, false},
        {"the node's own parent link unreadable", 3, false,
         [](UiGraph& g, const Chain& c) { g.row(c.node).no_access_at = standin::NODE_PARENT; }, false},
        {"the node itself of a foreign class", 0, false,
         [](UiGraph& g, const Chain& c) { g.set_class(c.node, UiRef::literal(0x7F0000001000)); }, false},
    };
    for (const Case& c : cases) {
        auto g = graph();
        Chain chain = chain_of(*g, c.ancestors, c.top_is_own_parent);
        if (c.change) c.change(*g, chain);
        // Marks the node as one that must not reach the game's function when the chain is bad. The
        // check of refused_calls below relies on this mark.
        g->row(chain.node).never_handed = !c.asked;
        build(*g);
        const NodeBounds b = node_bounds(base(), g->address(chain.node));
        EXPECT_EQ(b.ok, c.asked ? 1u : 0u) << c.name;
        // ok is also 0 when the game was asked and gave unusable bounds, so the number of calls is
        // needed to show that it was not asked at all.
        EXPECT_EQ(g->count_calls(UiFn::NodeBounds), c.asked ? 1u : 0u) << c.name;
        EXPECT_EQ(g->refused_calls(), 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(b.x, 1);
            EXPECT_EQ(b.y, 2);
            EXPECT_EQ(b.width, 30);
            EXPECT_EQ(b.height, 40);
        }
    }
}

// The size limit is strict: 0.0001 is refused and 0.00011 passes, for width and height alike. The
// position may be negative or very large. The last box passes although its x plus its width would
// overflow a float, so each number is judged by itself.
TEST_F(UiObjects, bounds_are_valid_only_when_finite_and_wider_and_taller_than_a_ten_thousandth) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        UiBox box;
        bool ok;
    } cases[] = {
        {{-5, -6, 10, 20}, true},   {{0, 0, 0.0001f, 5}, false}, {{0, 0, 5, 0.0001f}, false},
        {{0, 0, 0.00011f, 5}, true}, {{0, 0, 0, 0}, false},        {{0, 0, -3, 5}, false},
        {{inf, 0, 5, 5}, false},     {{0, -inf, 5, 5}, false},     {{0, 0, inf, 5}, false},
        {{0, 0, 5, nan}, false},     {{nan, 0, 5, 5}, false},      {{big, -big, big, big}, true},
    };
    for (const Case& c : cases) {
        auto g = graph();
        int n = g->node(standin::GAME_PLAIN_NODE_CLASS, c.box);
        build(*g);
        const NodeBounds b = node_bounds(base(), g->address(n));
        EXPECT_EQ(b.ok, c.ok ? 1u : 0u) << c.box.x << " " << c.box.y << " " << c.box.width << " " << c.box.height;
        // Refused bounds come back with width 0, even where the box had a usable one: the box with
        // height nan has width 5.
        if (!c.ok) {
            EXPECT_EQ(b.width, 0);
        }
    }
    // A node the game leaves unfilled reads as zero bounds: not valid.
    auto g = graph();
    int n = g->node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt);
    build(*g);
    EXPECT_EQ(node_bounds(base(), g->address(n)).ok, 0u);
}

TEST_F(UiObjects, the_root_is_found_within_16_parent_links) {
    struct Case {
        const char* name;
        int ancestors;
        bool top_is_own_parent;
        // Unlike the bounds, a chain that is too long is not an error here. With 20 ancestors the
        // walk stops at the sixteenth, index 15, and returns that node although it has a parent.
        int expected;  // index into the chain's ancestors, -1 for the node itself
    } cases[] = {
        {"no parent", 0, false, -1},
        {"its own parent", 0, true, -1},
        {"three ancestors", 3, false, 2},
        {"top its own parent", 3, true, 2},
        {"sixteen ancestors", 16, false, 15},
        {"twenty ancestors stop at the sixteenth", 20, false, 15},
    };
    for (const Case& c : cases) {
        auto g = graph();
        Chain chain = chain_of(*g, c.ancestors, c.top_is_own_parent);
        build(*g);
        const int expected = c.expected < 0 ? chain.node : chain.above[static_cast<std::size_t>(c.expected)];
        EXPECT_EQ(find_root(g->address(chain.node)), g->address(expected)) << c.name;
    }
    // A parent link off by 2 is not followed.
    auto g = graph();
    Chain chain = chain_of(*g, 1, false);
    // The parent is valid and only the link is off by 2, so the expected root is the node where
    // the walk began.
    g->set(chain.node, standin::NODE_PARENT, 8, UiRef::to(chain.above[0], 2));
    build(*g);
    EXPECT_EQ(find_root(g->address(chain.node)), g->address(chain.node));
}

TEST_F(UiObjects, listeners_are_safe_only_when_every_readable_listener_is_a_game_object) {
    const UiRef foreign = UiRef::literal(0x7F0000001000);
    struct Case {
        const char* name;
        // A scene changes the rows at once but only notes failing reads, as pairs of row and
        // offset, because the addresses are not known before build.
        std::function<void(UiGraph&, int controller, std::vector<std::pair<int, std::uint32_t>>& unreadable)> scene;
        bool safe;
    } cases[] = {
        {"no listener record", [](UiGraph&, int, auto&) {}, true},
        {"the record's word unreadable",
         [](UiGraph&, int c, auto& bad) { bad.push_back({c, standin::CONTROLLER_LISTENERS}); }, false},
        {"a record at 0x8000",
         [](UiGraph& g, int c, auto&) { g.set(c, standin::CONTROLLER_LISTENERS, 8, UiRef::literal(0x8000)); },
         false},
        {"a record off by 2",
         [](UiGraph& g, int c, auto&) {
             int l = g.listeners(c, {});
             // The record is made first, so the pointer leads into a real one and only its
             // alignment is wrong.
             g.set(c, standin::CONTROLLER_LISTENERS, 8, UiRef::to(l, 2));
         },
         false},
        {"a count of 0 with no array", [](UiGraph& g, int c, auto&) { g.listeners(c, {}); }, true},
        {"the count unreadable",
         [](UiGraph& g, int c, auto& bad) {
             int l = g.listeners(c, {UiRef::to(g.controller(false, g.node(0x6400100, {})))});
             bad.push_back({l, standin::LISTENERS_COUNT});
         },
         false},
        {"an array at 0x8000",
         [](UiGraph& g, int c, auto&) {
             // The count is given separately from the empty list, as 2, so that the array has to
             // be looked at. With a count of 0 a missing array is accepted.
             int l = g.listeners(c, {}, 2);
             g.set(l, standin::LISTENERS_ARRAY, 8, UiRef::literal(0x8000));
         },
         false},
        {"65 listeners", [](UiGraph& g, int c, auto&) { g.listeners(c, {}, 65); }, false},
        {"64 game objects",
         [](UiGraph& g, int c, auto&) {
             // The same object stands 64 times in the list: duplicates are accepted, and 64 is
             // still within the limit that 65 exceeds.
             std::vector<UiRef> all(64, UiRef::to(g.controller(false, g.node(0x6400100, {}))));
             g.listeners(c, all);
         },
         true},
        {"zero elements are skipped",
         [](UiGraph& g, int c, auto&) {
             g.listeners(c, {UiRef::literal(0), UiRef::to(g.node(0x6400100, {})), UiRef::literal(0)});
         },
         true},
        // The focusable test would read the element we could not.
        {"an unreadable element",
         [](UiGraph& g, int c, auto& bad) {
             int l = g.listeners(c, {UiRef::literal(0), UiRef::to(g.node(0x6400100, {})), UiRef::literal(0)});
             // Offset 16 is the third element of 8 bytes. It holds 0 and would be skipped if it
             // could be read, so the failed read alone makes the result false.
             bad.push_back({g.row_in(l, standin::LISTENERS_ARRAY), 16});
         },
         false},
        {"one listener of a foreign class",
         [foreign](UiGraph& g, int c, auto&) {
             int stranger = g.add({});
             g.set_class(stranger, foreign);
             // The valid node comes first, so a check that stopped at the first good listener
             // would give the wrong answer.
             g.listeners(c, {UiRef::to(g.node(0x6400100, {})), UiRef::to(stranger)});
         },
         false},
        {"one freed listener",
         [](UiGraph& g, int c, auto&) {
             int gone = g.node(0x6400100, {});
             g.row(gone).freed = true;
             g.listeners(c, {UiRef::to(gone)});
         },
         false},
        {"one listener at 0x8000",
         [](UiGraph& g, int c, auto&) { g.listeners(c, {UiRef::literal(0x8000)}); }, false},
    };
    for (const Case& c : cases) {
        auto g = graph();
        int controller = g->controller(false, g->node(standin::GAME_PLAIN_NODE_CLASS, {}));
        std::vector<std::pair<int, std::uint32_t>> unreadable;
        c.scene(*g, controller, unreadable);
        build(*g);
        standin::bind_fake_reads(standin::FakeRead::KernelCopy);
        // Runs after build, which gives the rows their addresses, and before the call that is
        // tested.
        for (auto [row, offset] : unreadable) standin::fail_reads_of(g->address(row) + offset, 2);
        EXPECT_EQ(listeners_are_safe(base(), g->address(controller)), c.safe) << c.name;
    }
}

TEST_F(UiObjects, the_pointer_maps_into_a_roots_bounds_or_stays_as_it_is) {
    auto g = graph();
    int root = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{100, 50, 1920, 1080});
    // The height is valid and only the width is 0, which is enough to make these bounds unusable.
    int flat = g->node(standin::GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 0, 1080});
    build(*g);
    // The pointer is a fraction of the root's size, moved by the root's position: x is 100 + 0.5 *
    // 1920 = 1060 and y is 50 + 0.25 * 1080 = 320.
    const UiPoint p = map_pointer(base(), g->address(root), 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(p.x, 1060);
    EXPECT_FLOAT_EQ(p.y, 320);
    // Without valid bounds both numbers come back unchanged, still as fractions. y is not mapped
    // by itself although the height would allow it.
    const UiPoint q = map_pointer(base(), g->address(flat), 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(q.x, 0.5f);
    EXPECT_FLOAT_EQ(q.y, 0.25f);
}

}  // namespace
}  // namespace mx::controls
