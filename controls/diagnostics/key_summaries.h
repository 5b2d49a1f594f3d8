#pragma once
// Key records and their KEY summaries, the SNAP lines 80 ms after a press,
// and stage 22 as a whole: SNAP, TRACE, KEY and the recording's timeline
// text, in that order.

#include <optional>
#include <span>

#include "base/string.h"
#include "base/vec.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/config/actions.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/input/game_state.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// The snap_action words, split at white space and resolved; words the table
// does not hold are left out. Made at each configuration load.
Vec<config::ActionIndex> resolve_snap_list(const std::optional<String>& text, std::span<const config::ActionHash> table);

// Stage 21's end: a record of each new press's binding and hit counts.
void record_pressed_keys(const Step& step, const GameView& game, NewPressesView new_presses,
                         DiagnosticsGroup& diagnostics_g);

// Stage 22: SNAP lines, TRACE lines, KEY lines, then the timeline text
// (with the counts the mouse routing took from the mouse exchange in this
// step, `route.dx` and `route.dy`).
void write_step_diagnostics(const Step& step, const ConfigGroup& config, const OutputGroup& outputs_g,
                            const GameView& game, const ChainStep& chain, const MouseRoute& route,
                            NewPressesView new_presses, DiagnosticsGroup& diagnostics_g, const DownKeys& keys,
                            RunLog& log);

}  // namespace mx::controls
