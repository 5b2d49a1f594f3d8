// The stages whose features are not built yet do nothing; a stage that
// several features share calls the parts of it built so far.

#include "controls/engine/stages.h"

#include "controls/bindings/action_values.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/evaluation.h"
#include "controls/bindings/key_tables.h"
#include "controls/bindings/publishing.h"
#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/key_summaries.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/input/native_pointer_stage.h"
#include "controls/menus/menu_checks.h"
#include "controls/menus/menu_pointer_keys.h"
#include "controls/modes/fishing_mode.h"
#include "controls/modes/meter_view.h"
#include "controls/modes/minigames.h"
#include "controls/modes/phone.h"
#include "controls/modes/pressure_meter.h"
#include "controls/modes/talk.h"
#include "controls/modes/weapons.h"
#include "controls/modes/wheel_zoom.h"
#include "controls/modes/world_map.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/mouse/mouse_statistics.h"
#include "controls/native/native_keys.h"

namespace mx::controls {

void stage_pointer_listener(ControlsState& state, Frame& frame) { start_native_pointer(state, frame); }
void stage_pointer_events(ControlsState& state, Frame& frame) { pump_native_pointer(state, frame); }
void stage_world_map(ControlsState& state, Frame& frame) { run_world_map(state, frame); }
void stage_minigames(ControlsState& state, Frame& frame) {
    run_minigames(state, frame);
    run_menu_pointer_keys(state, frame);
}
void stage_chain_and_modes(ControlsState& state, Frame& frame) {
    run_phone_checks(state, frame);
    // The in-game menu checks read phone_nav; the navigation mouse follows them.
    run_menu_checks(state, frame);
    run_phone_mouse(state, frame);
    // Fishing reads the phone's and the map's flags set above.
    run_fishing(state, frame);
    build_step_chain(state, frame);
    run_talk(state, frame);
}
void stage_layers_and_tick(ControlsState& state, Frame& frame) {
    add_held_layers(state, frame);
    note_talk_mode(state, frame);
    // The frame's alias keys: the phone's arrow first, then the radio menu's
    // key (with the radio mode), then the phone's mouse keys.
    add_phone_arrow(state, frame);
    run_radio_and_layers(state, frame);
    // From here on this step's read windows, and every read the game stamps,
    // count from the new tick.
    FRAME_DRIVER.tick.fetch_add(1, std::memory_order_relaxed);
    refresh_key_tables(state, frame);
    add_phone_mouse_keys(state, frame);
}
void stage_zoom(ControlsState& state, Frame& frame) { run_wheel_zoom(state, frame); }
void stage_weapons(ControlsState& state, Frame& frame) {
    handle_weapon_requests(state, state.outputs.weapon_requests, frame.now, frame.game_base);
    run_map_click(state, frame);
}
void stage_timed_outputs(ControlsState& state, Frame& frame) {
    expire_pulses(state, frame.now);
    step_pressure_levels(state, frame);
    send_native_keys(state, frame);
    apply_pulses(state, frame);
    add_reel_amounts(state, frame);
}
void stage_pressure_meter(ControlsState& state, Frame& frame) {
    draw_meter(state, frame);
    publish_pressure_scales(state, frame);
    run_pressure_meter(state, frame);
}
void stage_mouse_routing(ControlsState& state, Frame& frame) { route_mouse(state, frame); }
void stage_mouse_statistics(ControlsState& state, Frame& frame) { report_mouse_statistics(state, frame); }
void stage_action_values(ControlsState& state, Frame& frame) {
    finish_action_values(state.outputs.action_values);
    update_action_history(state, state.outputs.action_values, read_game_time(frame.game_base));
    ActionLookup lookup = ActionLookup::read(frame.game_base);
    build_override_list(state, lookup);
    send_native_actions(state, lookup);
    if (!state.config.write_actions.empty()) {
        std::uint32_t game_frame = read_game_frame(frame.game_base);
        learn_write_stamps(state, lookup, game_frame);
        write_direct_actions(state, lookup, game_frame, read_game_time(frame.game_base),
                             ACTION_READ_WATCH.last_game_source);
    }
}
void stage_publish(ControlsState& state, Frame& frame) { publish_overrides(state, frame); }
void stage_press_lines(ControlsState& state, Frame& frame) { write_press_lines(state, frame); }
void stage_diagnostics(ControlsState& state, Frame& frame) {
    write_step_diagnostics(state, frame);
    run_dev_keys(state, frame);
}

}  // namespace mx::controls
