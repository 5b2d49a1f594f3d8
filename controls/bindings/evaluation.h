#pragma once
// Stage 13 of the per-frame step: the frame's down keys through the step's
// chain into the outputs. For every evaluation key the first binding along
// the chain acts: a new press switches its toggles and starts its tap:
// pulses, plain targets act while the key is down; then what the toggles
// that are on contribute; then the press records of short: and hold:
// targets (press_timing.h). Also the DOWN line of each new press (stage 21)
// and the previous step's down keys (stage 23).

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// Whether a down key takes part in the evaluation: every one, except the
// keys the phone navigation takes while it runs.
bool is_evaluation_key(const Frame& frame, config::KeyCode key);

// Steps A (the keys) and B (the toggles' contributions).
void evaluate_bindings(ControlsState& state, Frame& frame);

// Stage 21's part: "DOWN {key} in {state}{+wheel|+aim}: {targets}" for each
// new press, in order.
void write_down_lines(ControlsState& state, const Frame& frame);

}  // namespace mx::controls
