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

}  // namespace mx::standin
