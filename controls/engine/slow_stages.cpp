// The slow-step stages whose features are not built yet: each does nothing.

#include "controls/engine/slow_stages.h"

#include "controls/diagnostics/slow_diagnostics.h"
#include "host/game/game_image.h"

namespace mx::controls {

void slow_drain_hidden_mappings(ControlsState&, SlowStep&) {}
void slow_rebind_hidden_mappings(ControlsState&, SlowStep&) {}
void slow_read_recording(ControlsState& state, SlowStep& step) { record_reads(state, step.now_ms); }
void slow_zoom_factor(ControlsState&, SlowStep&) {}
void slow_source_rebinds(ControlsState&, SlowStep&) {}
void slow_native_bindings(ControlsState&, SlowStep&) {}
// No replaced bindings are handed in until the native bindings record them.
void slow_bindings_dump(ControlsState& state, SlowStep&) { dump_bindings(state, game_image_base(), {}); }
void slow_routing_rebuild(ControlsState&, SlowStep&) {}
void slow_rebind_copies(ControlsState&, SlowStep&) {}
void slow_action_scan(ControlsState& state, SlowStep&) { scan_action(state, game_image_base()); }

}  // namespace mx::controls
