#pragma once
// Stages 1 and 2 of the per-frame step on the native host: start (or retry)
// the display-server pointer listener and log the outcome; pump its events
// and hand the presses it latched to the mouse exchange. Both do nothing
// outside the native host.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

void start_native_pointer(ControlsState& state, const Frame& frame);
void pump_native_pointer(ControlsState& state, const Frame& frame);

}  // namespace mx::controls
