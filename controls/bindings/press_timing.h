#pragma once
// Stage 13, after the evaluation: keys whose binding has short: or hold:
// targets. A press record remembers the press; let go before hold_ms, the
// short: targets pulse; held to hold_ms, the hold: targets act until the
// key is let go, and the short: ones never fire.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// New records, then every record resolved against this step's chain and
// keys; without the focus every record is dropped without effect.
void run_press_records(ControlsState& state, Frame& frame);

}  // namespace mx::controls
