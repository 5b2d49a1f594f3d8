#pragma once
// The slow step: the controls' work that does not need every frame, every
// 250 ms on the frame thread under the step lock, right after a per-frame
// step: the game's input mapper adapted to the keyboard, marlinox.ini
// reloaded when it changed, the slow diagnostics, the frame statistics and
// the run-log flush, in a fixed order.

#include "controls/engine/controls_state.h"

namespace mx::controls {

// `fov`: the camera's field of view as the frame driver read it, or 0.
void run_slow_step(ControlsState& state, float fov);

}  // namespace mx::controls
