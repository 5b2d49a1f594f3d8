#pragma once
// The per-frame step: once per game frame, under the step lock, the frame's
// keyboard, mouse and pad evidence through the 23 stages in their fixed
// order, from sampling the input to publishing what the game's redirected
// reads will see.

#include "controls/engine/controls_state.h"
#include "controls/engine/step_trace.h"

namespace mx::controls {

// The step on the published state; the caller holds the step lock.
void run_frame_step();

// The step on `state`: nothing at all while GAME_IMAGE is 0; otherwise one
// clock reading, which every stage uses, and the stages in order. With a
// trace, the step's results and down keys are copied into it (the engine
// harness reads them).
void run_frame_step(ControlsState& state, StepTrace* trace = nullptr);

}  // namespace mx::controls
