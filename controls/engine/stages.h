#pragma once
// The stages of the per-frame step that are not yet functions of their
// rooms: run_frame_step calls them in their place.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// 19. Final action values and history; the override list; native actions,
//     direct writes, STAMP and WRITE lines.
void stage_action_values(ControlsState& state, Frame& frame);

}  // namespace mx::controls
