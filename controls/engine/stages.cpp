// The stages whose features are not built yet do nothing; a stage that
// several features share calls the parts of it built so far.

#include "controls/engine/stages.h"

#include "controls/bindings/chain_step.h"
#include "controls/bindings/evaluation.h"
#include "controls/input/native_pointer_stage.h"
#include "controls/modes/pressure_meter.h"

namespace mx::controls {

void stage_pointer_listener(ControlsState& state, Frame& frame) { start_native_pointer(state, frame); }
void stage_pointer_events(ControlsState& state, Frame& frame) { pump_native_pointer(state, frame); }
void stage_world_map(ControlsState&, Frame&) {}
void stage_minigames(ControlsState&, Frame&) {}
void stage_chain_and_modes(ControlsState& state, Frame& frame) { build_step_chain(state, frame); }
void stage_layers_and_tick(ControlsState& state, Frame& frame) { add_held_layers(state, frame); }
void stage_zoom(ControlsState&, Frame&) {}
void stage_weapons(ControlsState&, Frame&) {}
void stage_timed_outputs(ControlsState& state, Frame& frame) { step_pressure_levels(state, frame); }
void stage_pressure_meter(ControlsState& state, Frame& frame) {
    publish_pressure_scales(state, frame);
    run_pressure_meter(state, frame);
}
void stage_mouse_routing(ControlsState&, Frame&) {}
void stage_mouse_statistics(ControlsState&, Frame&) {}
void stage_action_values(ControlsState&, Frame&) {}
void stage_publish(ControlsState&, Frame&) {}
void stage_press_lines(ControlsState& state, Frame& frame) { write_down_lines(state, frame); }
void stage_diagnostics(ControlsState&, Frame&) {}

}  // namespace mx::controls
