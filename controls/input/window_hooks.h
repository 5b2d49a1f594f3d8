#pragma once
// Stage 3c of the per-frame step, Windows only and only while the game has
// focus: the game-window procedure put in front of the foreground window's
// once a process, and the raw-input thread started once a process.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// Reads frame.focus and frame.foreground_window (stage 3b's).
void install_window_hooks(ControlsState& state, Frame& frame);

}  // namespace mx::controls
