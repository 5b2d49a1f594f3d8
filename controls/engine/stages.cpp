// The stages whose features are not built yet: each does nothing.

#include "controls/engine/stages.h"

#include "controls/input/native_pointer_stage.h"

namespace mx::controls {

void stage_pointer_listener(ControlsState& state, Frame& frame) { start_native_pointer(state, frame); }
void stage_pointer_events(ControlsState& state, Frame& frame) { pump_native_pointer(state, frame); }
void stage_mouse_sources(ControlsState&, Frame&) {}
void stage_key_sampling(ControlsState&, Frame&) {}
void stage_device_mode(ControlsState&, Frame&) {}
void stage_game_state(ControlsState&, Frame&) {}
void stage_state_notices(ControlsState&, Frame&) {}
void stage_world_map(ControlsState&, Frame&) {}
void stage_minigames(ControlsState&, Frame&) {}
void stage_chain_and_modes(ControlsState&, Frame&) {}
void stage_layers_and_tick(ControlsState&, Frame&) {}
void stage_zoom(ControlsState&, Frame&) {}
void stage_bindings(ControlsState&, Frame&) {}
void stage_weapons(ControlsState&, Frame&) {}
void stage_timed_outputs(ControlsState&, Frame&) {}
void stage_pressure_meter(ControlsState&, Frame&) {}
void stage_mouse_routing(ControlsState&, Frame&) {}
void stage_mouse_statistics(ControlsState&, Frame&) {}
void stage_action_values(ControlsState&, Frame&) {}
void stage_publish(ControlsState&, Frame&) {}
void stage_press_lines(ControlsState&, Frame&) {}
void stage_diagnostics(ControlsState&, Frame&) {}
void stage_end_of_step(ControlsState&, Frame&) {}

}  // namespace mx::controls
