#include "controls/engine/frame_step.h"

#include "controls/engine/controls_slot.h"
#include "controls/engine/stages.h"
#include "host/process/clock.h"
#include "host/game/game_image.h"

namespace mx::controls {

void run_frame_step() { run_frame_step(CONTROLS_SLOT.state()); }

void run_frame_step(ControlsState& state) {
    Frame frame;
    run_frame_step(state, frame);
}

void run_frame_step(ControlsState& state, Frame& frame) {
    frame.game_base = game_image_base();
    if (frame.game_base == 0) return;
    frame.now = now_ms();
    state.outputs.clear();

    stage_pointer_listener(state, frame);
    stage_pointer_events(state, frame);
    stage_mouse_sources(state, frame);
    stage_key_sampling(state, frame);
    stage_device_mode(state, frame);
    stage_game_state(state, frame);
    stage_state_notices(state, frame);
    stage_world_map(state, frame);
    stage_minigames(state, frame);
    stage_chain_and_modes(state, frame);
    stage_layers_and_tick(state, frame);
    stage_zoom(state, frame);
    stage_bindings(state, frame);
    stage_weapons(state, frame);
    stage_timed_outputs(state, frame);
    stage_pressure_meter(state, frame);
    stage_mouse_routing(state, frame);
    stage_mouse_statistics(state, frame);
    stage_action_values(state, frame);
    stage_publish(state, frame);
    stage_press_lines(state, frame);
    stage_diagnostics(state, frame);
    stage_end_of_step(state, frame);
}

}  // namespace mx::controls
