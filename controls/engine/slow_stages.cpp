// The slow-step stages whose features are not built yet (each does nothing),
// and those that are one call into their feature's room.

#include "controls/engine/slow_stages.h"

#include "controls/native/rebinds.h"
#include "host/game/game_image.h"

namespace mx::controls {

void slow_drain_hidden_mappings(ControlsState&, SlowStep&) {}
void slow_rebind_hidden_mappings(ControlsState&, SlowStep&) {}
void slow_read_recording(ControlsState&, SlowStep&) {}
void slow_zoom_factor(ControlsState&, SlowStep&) {}
void slow_source_rebinds(ControlsState& state, SlowStep&) { apply_source_rebinds(state, game_image_base()); }
void slow_native_bindings(ControlsState&, SlowStep&) {}
void slow_bindings_dump(ControlsState&, SlowStep&) {}
void slow_routing_rebuild(ControlsState&, SlowStep&) {}
void slow_rebind_copies(ControlsState& state, SlowStep&) { apply_rebind_copies(state, game_image_base()); }
void slow_action_scan(ControlsState&, SlowStep&) {}

}  // namespace mx::controls
