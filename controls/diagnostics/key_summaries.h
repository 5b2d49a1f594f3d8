#pragma once
// Key records and their KEY summaries, the SNAP lines 80 ms after a press,
// and stage 22 as a whole: SNAP, TRACE, KEY and the recording's timeline
// text, in that order.

#include <optional>
#include <span>

#include "base/string.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// The snap_action words, split at white space and resolved; words the table
// does not hold are left out. Made at each configuration load.
Vec<config::ActionIndex> resolve_snap_list(const std::optional<String>& text, std::span<const config::ActionHash> table);

// Stage 21's end: a record of each new press's binding and hit counts.
void record_pressed_keys(ControlsState& state, const Frame& frame);

// Stage 22: SNAP lines, TRACE lines, KEY lines, then the timeline text.
void write_step_diagnostics(ControlsState& state, const Frame& frame);

}  // namespace mx::controls
