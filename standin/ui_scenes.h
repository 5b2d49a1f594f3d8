#pragma once
// Scenes of the stand-in UI graph: the game's screens as the menu pointer
// meets them, each a handful of rows built with UiGraph's helpers. Tests and
// the stand-in game change single rows of a scene to show one fault.

#include <vector>

#include "standin/ui_graph.h"

namespace mx::standin {

enum class AmountVariant {
    Amount,             // the third part a value stepper, the value in the fourth part's second child
    AllButtons,         // the third to sixth parts all buttons
    ButtonThenStepper,  // the third part a button, the fifth a stepper
};

struct AmountScene {
    int ui_system;
    int entry;
    int screen;
    int controller;
    int root;                // six parts
    std::vector<int> parts;
    int inner;               // the fourth part's second child: seven children
    std::vector<int> values;
};

inline AmountScene amount_screen(UiGraph& g, AmountVariant variant) {
    AmountScene s{};
    const UiBox box{0, 0, 100, 40};
    s.values.clear();
    for (int i = 0; i < 7; ++i)
        s.values.push_back(g.node(i == 3 || i == 6 ? GAME_VALUE_PART_CLASS : GAME_PLAIN_NODE_CLASS, box));
    s.inner = g.node(GAME_AMOUNT_ROOT_CLASS, box, s.values);
    const int label = g.node(GAME_PLAIN_NODE_CLASS, box);
    std::uint32_t third = GAME_VALUE_STEPPER_CLASS;
    std::uint32_t fifth = GAME_BUTTON_CLASS;
    if (variant == AmountVariant::AllButtons) third = GAME_BUTTON_CLASS;
    if (variant == AmountVariant::ButtonThenStepper) {
        third = GAME_BUTTON_CLASS;
        fifth = GAME_VALUE_STEPPER_CLASS;
    }
    s.parts = {
        g.node(GAME_PLAIN_NODE_CLASS, box),
        g.node(GAME_PLAIN_NODE_CLASS, box),
        g.node(third, box),
        g.node(GAME_BUTTON_CLASS, box, {label, s.inner}),
        g.node(fifth, box),
        g.node(GAME_BUTTON_CLASS, box),
    };
    s.root = g.node(GAME_AMOUNT_ROOT_CLASS, UiBox{0, 0, 1920, 1080}, s.parts);
    s.controller = g.controller(false, s.root, {}, 0, GAME_LIST_SCREEN_CONTROLLER_CLASS);
    s.screen = g.screen(s.controller, 0);
    s.entry = g.entry({s.screen});
    s.ui_system = g.ui_system({s.entry});
    return s;
}

// --- menu pieces -----------------------------------------------------------

// A widget: a controller without children showing a node of these bounds.
inline int widget(UiGraph& g, bool mgr, UiBox box) { return g.controller(mgr, g.node(GAME_PLAIN_NODE_CLASS, box)); }

// A panel: a controller with children and no list flag.
inline int panel(UiGraph& g, bool mgr, UiBox box, const std::vector<int>& children) {
    return g.controller(mgr, g.node(GAME_PLAIN_NODE_CLASS, box), children);
}

// A list item: a node with bounds holding a content node (which makes it a real item).
inline int list_item(UiGraph& g, UiBox box, std::uint32_t content_class = GAME_CONTENT_CLASS) {
    return g.node(GAME_PLAIN_NODE_CLASS, box, {g.node(content_class, std::nullopt)});
}

// A list node over these item nodes; `provider` nonzero when it maps child
// positions to item indices (each position p answers p unless set).
inline int list_node(UiGraph& g, UiBox box, const std::vector<int>& items, std::uint64_t provider = 1) {
    const int n = g.node(GAME_LIST_NODE_CLASS, box, items);
    g.row(n).provider = provider;
    return n;
}

// A list controller showing a list node.
inline int list_controller(UiGraph& g, bool mgr, int list_node_row, std::uint32_t item_count = 1) {
    return g.controller(mgr, list_node_row, {}, item_count);
}

// A screen: its controller's node is the root of the screen's movie.
struct ScreenScene {
    int controller;
    int screen;
    int root;
};
inline ScreenScene screen_of(UiGraph& g, bool mgr, UiBox stage, const std::vector<int>& children) {
    ScreenScene s{};
    s.root = g.node(GAME_PLAIN_NODE_CLASS, stage);
    s.controller = g.controller(mgr, s.root, children);
    s.screen = g.screen(s.controller, mgr ? 1 : 0);
    return s;
}

// The pause menu: two screens of two stack entries, 30 controllers, a list of
// 20 items with a provider (the sixth holding a nested list of two items, the
// last reaching past the list's bottom edge), buttons in a panel.
struct PauseMenuScene {
    int ui_system;
    ScreenScene main;            // CTRL family
    ScreenScene side;            // MGR family, on top
    int panel;
    std::vector<int> buttons;    // in the panel: 120 + 60 i, 300 x 50
    int list;                    // the list controller
    int list_node;
    std::vector<int> items;      // 1000, 100 + 40 j, 600 x 40
    int nested_list_node;        // inside item 5
    std::vector<int> nested_items;
    std::vector<int> bottom_row;   // in the main screen: 40 + 100 i, 1000, 90 x 40
    std::vector<int> side_buttons;  // 1700, 100 + 50 i, 200 x 40
};

inline PauseMenuScene pause_menu(UiGraph& g) {
    PauseMenuScene s{};
    const UiBox stage{0, 0, 1920, 1080};
    for (int i = 0; i < 9; ++i) s.buttons.push_back(widget(g, false, UiBox{120, 120 + 60.0f * i, 300, 50}));
    s.panel = panel(g, false, UiBox{100, 100, 800, 600}, s.buttons);
    for (int j = 0; j < 20; ++j) s.items.push_back(list_item(g, UiBox{1000, 100 + 40.0f * j, 600, 40}));
    s.nested_items = {list_item(g, UiBox{1010, 302, 200, 16}), list_item(g, UiBox{1220, 302, 200, 16})};
    s.nested_list_node = list_node(g, UiBox{1005, 301, 590, 38}, s.nested_items);
    g.row(s.nested_list_node).item_indices = {{0, 500}, {1, 501}};
    g.set_children(s.items[5], {g.node(GAME_CONTENT_CLASS, std::nullopt), s.nested_list_node});
    s.list_node = list_node(g, UiBox{1000, 100, 600, 790}, s.items);
    for (int j = 0; j < 20; ++j) g.row(s.list_node).item_indices[static_cast<std::uint32_t>(j)] = 100 + j;
    s.list = list_controller(g, false, s.list_node, 20);
    std::vector<int> main_children = {s.panel, s.list};
    for (int i = 0; i < 8; ++i) s.bottom_row.push_back(widget(g, false, UiBox{40.0f + 100 * i, 1000, 90, 40}));
    main_children.insert(main_children.end(), s.bottom_row.begin(), s.bottom_row.end());
    s.main = screen_of(g, false, stage, main_children);
    for (int i = 0; i < 9; ++i) s.side_buttons.push_back(widget(g, true, UiBox{1700, 100 + 50.0f * i, 200, 40}));
    s.side = screen_of(g, true, stage, s.side_buttons);
    s.ui_system = g.ui_system({g.entry({s.main.screen}), g.entry({s.side.screen})});
    return s;
}

// A list screen of `rows` rows stacked in a list node at (0, 0, 1000 x 1000)
// of a 1920 x 1080 stage, each row a node holding its content node and
// `groups` nodes of `leaves` nodes each: 2 + groups x (1 + leaves) nodes a
// row, all distinct. With `content_last` the content node is the row's last
// child, so finding it looks at every other child first.
struct TallListScene {
    int ui_system;
    ScreenScene screen;
    int list;       // the list controller
    int list_node;
    std::vector<int> rows;
    float row_height;
};

inline TallListScene tall_list(UiGraph& g, int rows, int groups, int leaves, bool content_last = false) {
    TallListScene s{};
    s.row_height = 1000.0f / static_cast<float>(rows);
    for (int r = 0; r < rows; ++r) {
        std::vector<int> children;
        for (int k = 0; k < groups; ++k) {
            std::vector<int> below;
            for (int l = 0; l < leaves; ++l) below.push_back(g.node(GAME_PLAIN_NODE_CLASS, std::nullopt));
            children.push_back(g.node(GAME_PLAIN_NODE_CLASS, std::nullopt, below));
        }
        const int content = g.node(GAME_CONTENT_CLASS, std::nullopt);
        children.insert(content_last ? children.end() : children.begin(), content);
        s.rows.push_back(g.node(GAME_PLAIN_NODE_CLASS, UiBox{0, s.row_height * static_cast<float>(r), 1000, s.row_height},
                                children));
    }
    s.list_node = list_node(g, UiBox{0, 0, 1000, 1000}, s.rows);
    s.list = list_controller(g, false, s.list_node, static_cast<std::uint32_t>(rows));
    s.screen = screen_of(g, false, UiBox{0, 0, 1920, 1080}, {s.list});
    s.ui_system = g.ui_system({g.entry({s.screen.screen})});
    return s;
}

// Two screens in two stack entries, a CTRL screen below an MGR screen on
// top, each with one widget of the same area at the same place (and one more
// widget elsewhere).
struct TwoFamilyScene {
    int ui_system;
    ScreenScene ctrl;  // bottom entry
    ScreenScene mgr;   // top entry
    int ctrl_widget, mgr_widget;  // 400, 300, 200 x 100 each
    int ctrl_other, mgr_other;    // 100, 100 / 1500, 800, 200 x 100
};

inline TwoFamilyScene two_family_menu(UiGraph& g) {
    TwoFamilyScene s{};
    const UiBox stage{0, 0, 1920, 1080};
    s.ctrl_widget = widget(g, false, UiBox{400, 300, 200, 100});
    s.ctrl_other = widget(g, false, UiBox{100, 100, 200, 100});
    s.mgr_widget = widget(g, true, UiBox{400, 300, 200, 100});
    s.mgr_other = widget(g, true, UiBox{1500, 800, 200, 100});
    s.ctrl = screen_of(g, false, stage, {s.ctrl_widget, s.ctrl_other});
    s.mgr = screen_of(g, true, stage, {s.mgr_widget, s.mgr_other});
    s.ui_system = g.ui_system({g.entry({s.ctrl.screen}), g.entry({s.mgr.screen})});
    return s;
}

// A full-screen list screen: the list-screen controller (40 items at +0x1A8,
// current index 10) shows a node R at 200, 100, 1200 x 800 on a 1920 x 1080
// stage, whose only child is the list node with ten items of indices 10 to
// 19, each 1200 x 80 from y = 100. Item 0 holds a stepper with a 300-unit
// track (800..1100, arrows at 1100 and 1300), item 1 one whose 100-unit track
// is widened to 160 (900..1000, arrows at 1000 and 1200), item 2 a plain
// child-2 track 400 wide (700..1100); item 3 holds no stepper part.
struct ListScreenScene {
    int ui_system;
    int entry;
    int screen;
    int controller;  // O
    int stage;
    int root;        // R
    int list;        // the list node
    std::vector<int> items;
    int wide_stepper, narrow_stepper;
};

inline int stepper(UiGraph& g, UiBox box, float decrement_x, float increment_x) {
    std::vector<int> parts;
    for (int i = 0; i < 3; ++i) parts.push_back(g.node(GAME_PLAIN_NODE_CLASS, UiBox{box.x, box.y, 50, box.height}));
    parts.push_back(g.node(GAME_BUTTON_CLASS, UiBox{decrement_x, box.y, 40, box.height}));
    parts.push_back(g.node(GAME_BUTTON_CLASS, UiBox{increment_x, box.y, 40, box.height}));
    return g.node(GAME_VALUE_STEPPER_CLASS, box, parts);
}

inline ListScreenScene list_screen(UiGraph& g) {
    ListScreenScene s{};
    for (int j = 0; j < 10; ++j) {
        const UiBox row{200, 100 + 80.0f * j, 1200, 80};
        s.items.push_back(list_item(g, row));
    }
    const auto y = [](int j) { return 100 + 80.0f * j; };
    s.wide_stepper = stepper(g, UiBox{800, y(0), 560, 80}, 1100, 1300);
    s.narrow_stepper = stepper(g, UiBox{900, y(1), 360, 80}, 1000, 1200);
    g.set_children(s.items[0], {g.node(GAME_CONTENT_CLASS, std::nullopt), s.wide_stepper});
    g.set_children(s.items[1], {g.node(GAME_CONTENT_CLASS, std::nullopt), s.narrow_stepper});
    g.set_children(s.items[2], {g.node(GAME_CONTENT_CLASS, std::nullopt), g.node(GAME_PLAIN_NODE_CLASS, UiBox{200, y(2), 100, 80}),
                                g.node(GAME_PLAIN_NODE_CLASS, UiBox{700, y(2), 400, 80})});
    s.list = list_node(g, UiBox{200, 100, 1200, 800}, s.items);
    for (int j = 0; j < 10; ++j) g.row(s.list).item_indices[static_cast<std::uint32_t>(j)] = 10 + j;
    s.root = g.node(GAME_PLAIN_NODE_CLASS, UiBox{200, 100, 1200, 800}, {s.list});
    s.stage = g.node(GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 1920, 1080}, {s.root});
    s.controller = g.controller(false, s.root, {}, 40, GAME_LIST_SCREEN_CONTROLLER_CLASS);
    g.set(s.controller, CTRL_CURRENT_INDEX, 4, UiRef::literal(10));
    s.screen = g.screen(s.controller, 0);
    s.entry = g.entry({s.screen});
    s.ui_system = g.ui_system({s.entry});
    return s;
}

}  // namespace mx::standin
