#pragma once
// The step's section chain: built in stage 10 from the state, the aim key,
// the weapon wheel, the toggled layers and the modes' sections, and
// completed in stage 11 by the held layers and the radio episodes. Every
// later stage that looks a key up uses it (state.chain).

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"
#include "controls/step/required.h"

namespace mx::controls {

// What stage 10's section chain hands on.
struct ChainStep {
    Required<bool> aim;          // the aim key held on foot (cleared by the weapon wheel)
    Required<bool> wheel_layer;  // a held key opens the weapon wheel ([wheel] in front)
};

// The most layer: targets in front of the chain at once, toggled and held
// together (the modes' sections, the wheel and the radio episodes come on
// top): a handful in any real file. Past it the rest are left out, with one
// line per file loaded.
inline constexpr std::size_t LAYER_LIMIT = 32;

// Stage 10's part: the aim flag, the chain's state name, the state's chain,
// the weapon wheel, and the layer list moved to the front.
void build_step_chain(ControlsState& state, Frame& frame);

// Whether a held key opens the weapon wheel along `state.chain`: its first
// binding plays OPEN_WHEEL_MENU (not as tap: or short:) or the pad's LB, or,
// with no such binding, a [native] line binds it to OPEN_WHEEL_MENU.
bool held_key_opens_wheel(const ControlsState& state, const Frame& frame);

// Stage 11's part: the held layers, pass after pass until one adds nothing,
// then the radio episodes' section in front.
void add_held_layers(ControlsState& state, Frame& frame);

// The keys the phone navigation takes while it runs: the two main mouse
// buttons and the wheel; they act neither as bindings nor as layers.
bool phone_takes_key(config::KeyCode key);

}  // namespace mx::controls
