#pragma once
// Stage 3a, native host only: the display server's pointer into the mouse
// exchange (whole motion counts, wheel notches, the event count).

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// Runs on the native host only (the caller checks).
void hand_over_native_pointer(ControlsState& state, Frame& frame);

}  // namespace mx::controls
