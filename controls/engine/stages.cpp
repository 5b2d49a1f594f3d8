// The stages whose features are not built yet do nothing; a stage that
// several features share calls the parts of it built so far.

#include "controls/engine/stages.h"

#include "controls/bindings/chain_step.h"
#include "controls/bindings/evaluation.h"
#include "controls/input/native_pointer_stage.h"
#include "controls/modes/weapons.h"

namespace mx::controls {

void stage_pointer_listener(ControlsState& state, Frame& frame) { start_native_pointer(state, frame); }
void stage_pointer_events(ControlsState& state, Frame& frame) { pump_native_pointer(state, frame); }
void stage_world_map(ControlsState&, Frame&) {}
void stage_minigames(ControlsState&, Frame&) {}
void stage_chain_and_modes(ControlsState& state, Frame& frame) { build_step_chain(state, frame); }
void stage_layers_and_tick(ControlsState& state, Frame& frame) { add_held_layers(state, frame); }
void stage_zoom(ControlsState&, Frame&) {}
void stage_weapons(ControlsState& state, Frame& frame) {
    handle_weapon_requests(state, state.outputs.weapon_requests, frame.now, frame.game_base);
}
void stage_timed_outputs(ControlsState&, Frame&) {}
void stage_pressure_meter(ControlsState&, Frame&) {}
void stage_mouse_routing(ControlsState&, Frame&) {}
void stage_mouse_statistics(ControlsState&, Frame&) {}
void stage_action_values(ControlsState&, Frame&) {}
void stage_publish(ControlsState&, Frame&) {}
void stage_press_lines(ControlsState& state, Frame& frame) { write_down_lines(state, frame); }
void stage_diagnostics(ControlsState&, Frame&) {}

}  // namespace mx::controls
