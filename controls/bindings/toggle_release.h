#pragma once
// Letting go of every toggle at once: on a change of the player's state and
// on the switch to the controller.

#include "controls/engine/controls_state.h"

namespace mx::controls {

// Drops every toggle record without a TOGGLE line of its own; true when
// there was at least one.
bool drop_all_toggles(ControlsState& state);

}  // namespace mx::controls
