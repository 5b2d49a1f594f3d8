// The slow-step stages whose features are not built yet: each does nothing.

#include "controls/engine/slow_stages.h"

namespace mx::controls {

void slow_drain_hidden_mappings(ControlsState&, SlowStep&) {}
void slow_rebind_hidden_mappings(ControlsState&, SlowStep&) {}
void slow_read_recording(ControlsState&, SlowStep&) {}
void slow_zoom_factor(ControlsState&, SlowStep&) {}
void slow_source_rebinds(ControlsState&, SlowStep&) {}
void slow_native_bindings(ControlsState&, SlowStep&) {}
void slow_bindings_dump(ControlsState&, SlowStep&) {}
void slow_routing_rebuild(ControlsState&, SlowStep&) {}
void slow_rebind_copies(ControlsState&, SlowStep&) {}
void slow_action_scan(ControlsState&, SlowStep&) {}

}  // namespace mx::controls
