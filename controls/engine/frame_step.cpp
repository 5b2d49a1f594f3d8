// The per-frame step's whole data flow. Each stage is a function of its
// room that takes what it reads and writes by name, in the order of its
// parameters: the step, the groups it reads, the results of earlier stages
// it reads, the groups it writes, the down keys, the run log. What a stage
// hands on is its result, bound here to a const local and passed by name to
// the stages that read it. Nothing here builds a result or passes a literal
// for a stage's input (tools/check-frame-step refuses both).
//
// Each stage's call sits between two comment lines, so that a change to one
// stage's lines never touches another's.

#include "controls/engine/frame_step.h"

#include <cstring>
#include <optional>

#include "controls/bindings/action_values.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/evaluation.h"
#include "controls/bindings/key_tables.h"
#include "controls/bindings/press_timing.h"
#include "controls/bindings/publishing.h"
#include "controls/bindings/step_lists.h"
#include "controls/bindings/toggle_release.h"
#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/key_summaries.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/engine/controls_slot.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/mouse_sources.h"
#include "controls/input/native_pointer_stage.h"
#include "controls/menus/menu_checks.h"
#include "controls/menus/menu_pointer_keys.h"
#include "controls/modes/fishing_mode.h"
#include "controls/modes/meter_view.h"
#include "controls/modes/minigames.h"
#include "controls/modes/mouse_halves.h"
#include "controls/modes/phone.h"
#include "controls/modes/pressure_meter.h"
#include "controls/modes/talk.h"
#include "controls/modes/weapons.h"
#include "controls/modes/wheel_zoom.h"
#include "controls/modes/world_map.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/mouse/mouse_statistics.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/native/native_keys.h"
#include "controls/step/step.h"

namespace mx::controls {

void run_frame_step() { run_frame_step(CONTROLS_SLOT.state()); }

void run_frame_step(ControlsState& state, StepTrace* trace) {
    const std::optional<Step> begun = begin_step();
    if (!begun) return;
    const Step& step = *begun;

    // The groups, each bound once: a stage gets the ones it reads as const,
    // the ones it writes as they are. A group bound [[maybe_unused]] waits
    // for the stages that still take the whole state; the mark goes with
    // the frame.
    const ConfigGroup& config = state;
    const DriverGroup& driver = state;
    RunLog& log = state.run_log;
    WheelKeysGroup& wheel_g = state;
    DeviceModeGroup& device_g = state;
    GameStateGroup& game_g = state;
    BindingEngineGroup& engine_g = state;
    [[maybe_unused]] ChainGroup& chain_g = state;
    [[maybe_unused]] OutputGroup& outputs_g = state;
    [[maybe_unused]] KeyTablesGroup& key_tables_g = state;
    MouseRoutingGroup& routing_g = state;
    [[maybe_unused]] WorldMapGroup& map_g = state;
    [[maybe_unused]] MinigameGroup& minigame_g = state;
    [[maybe_unused]] PhoneGroup& phone_g = state;
    [[maybe_unused]] FishingGroup& fishing_g = state;
    [[maybe_unused]] ZoomGroup& zoom_g = state;
    [[maybe_unused]] WeaponsGroup& weapons_g = state;
    PressureGroup& pressure_g = state;
    [[maybe_unused]] InGameMenusGroup& menus_g = state;
    [[maybe_unused]] DiagnosticsGroup& diagnostics_g = state;
    // The step's lists start empty.
    StepLists& lists = state;
    lists.clear();

    // The stages not yet turned into functions of what they read work on
    // this frame; every copy of a result into it is a bridge.
    Frame frame;                       // bridge
    frame.now = step.now;              // bridge
    frame.game_base = step.game_base;  // bridge
    DownKeys& keys = frame.down_keys;  // bridge

    // 1. Native host: start or retry the display-server pointer listener.
    start_native_pointer(step, log);

    // 2. Native host: pump the listener's events into the native pointer state.
    pump_native_pointer();

    // 3. The pointer's motion and wheel into the mouse exchange; focus; the
    //    game-window procedure; the raw-input thread; wheel notches into keys.
    const PointerStep pointer = take_pointer(step, config, wheel_g);
    // 3, mouse/: a wheel pulse keeps the menu's focus where the pointer is.
    anchor_menu_focus(routing_g, pointer);
    frame.focus = pointer.focus;                // bridge
    frame.wheel_amount = pointer.wheel_amount;  // bridge
    if (trace != nullptr) trace->pointer = pointer;

    // 4. Key sampling: the game's key state, mouse buttons, wheel keys, twins.
    const Sampled sampled = sample_keys(step, config, wheel_g, pointer, keys);
    std::memcpy(frame.key_state, sampled.key_state.get().keys, sizeof frame.key_state);  // bridge
    if (trace != nullptr) trace->sampled = sampled;

    // 5. Device mode, PlayStation detection, mapping refresh countdown.
    const DeviceStep device = choose_device(step, config, driver, pointer, sampled, device_g, wheel_g, log);
    // 5, bindings/: the switch to the controller lets go of the toggles.
    release_toggles_for_controller(device, engine_g);
    if (trace != nullptr) trace->device = device;

    // 6. Game state: player, vehicle kind, menu.
    const GameView game = read_game_state(step, config);
    frame.state_name = game.state_name;      // bridge
    frame.in_vehicle = game.in_vehicle;      // bridge
    frame.vehicle_kind = game.vehicle_kind;  // bridge
    frame.player = game.player;              // bridge
    if (trace != nullptr) trace->game = game;

    // 7. WORLD lines, the QUARN and pressure notices, the STATE line.
    const StateChange change = note_game_state(step, config, game, game_g, log);
    // 7, bindings/: a change of state lets go of the toggles.
    release_toggles_on_state_change(step, change, engine_g, log);
    if (trace != nullptr) trace->change = change;

    // 8. World map mode.
    const MapStep map = run_world_map(step, config, driver, pointer, game, map_g, keys, log);
    frame.map_open = map.open;    // bridge
    frame.map_click = map.click;  // bridge
    if (trace != nullptr) trace->map = map;

    // 9. Minigame detection and modes; then the menu pointer keys.
    // 9a, modes/: the minigames.
    const MinigameStep minigame = run_minigames(step, config, game, minigame_g, routing_g, log);
    frame.minigame_on = minigame.on;                       // bridge
    frame.right_stick_mode = minigame.right_stick_mode;    // bridge
    frame.cable = minigame.cable;                          // bridge
    frame.pool_ball_on = minigame.pool_ball_on;            // bridge
    frame.pool_cue_on = minigame.pool_cue_on;              // bridge
    frame.pool_shot = minigame.pool_shot;                  // bridge
    frame.cable_previous_ms = minigame.cable_previous_ms;  // bridge
    frame.pool_previous_ms = minigame.pool_previous_ms;    // bridge
    if (trace != nullptr) trace->minigame = minigame;
    // 9b, menus/: the menu pointer keys.
    const MenuPointerStep menu_pointer = run_menu_pointer_keys(step, config, driver, routing_g, pointer, device, game,
                                                               frame.map_open,  // bridge
                                                               menus_g, engine_g, keys);
    if (trace != nullptr) trace->menu_pointer = menu_pointer;

    // 10. Phone, in-car menus, fishing, talk; the section chain.
    // 10a, modes/: the phone's poll and call, phone_nav, the swallowed buttons.
    const PhoneStep phone = run_phone_checks(step, config, pointer, game, minigame, phone_g, keys, log);
    frame.phone_nav = phone.nav;  // bridge
    if (trace != nullptr) trace->phone = phone;
    // 10b, menus/: the in-game menu checks (they read phone_nav).
    const MenuStep menu = run_menu_checks(step, config, engine_g, pointer, game,
                                          frame.phone_nav, frame.right_stick_mode,  // bridge
                                          menus_g, outputs_g, keys, log);
    frame.radio_menu_open = menu.radio_menu_open;  // bridge
    frame.menu_accept_up = menu.menu_accept_up;    // bridge
    frame.foot_prompt_up = menu.foot_prompt_up;    // bridge
    frame.in_car_menu = menu.in_car_menu;          // bridge
    if (trace != nullptr) trace->menu = menu;
    // 10c, modes/: the phone's navigation mouse (after the menu checks).
    const PhoneMouse phone_mouse = run_phone_mouse(step, config, phone, phone_g, keys);
    frame.phone_dx = phone_mouse.dx;  // bridge
    frame.phone_dy = phone_mouse.dy;  // bridge
    if (trace != nullptr) trace->phone_mouse = phone_mouse;
    // 10d, modes/: fishing (it reads the phone's and the map's flags).
    const FishingStep fishing = run_fishing(step, engine_g, pointer, game, map, minigame, phone,
                                            frame.radio_menu_open, frame.menu_accept_up, frame.foot_prompt_up,  // bridge
                                            fishing_g, wheel_g, keys, log);
    if (trace != nullptr) trace->fishing = fishing;
    // 10e, bindings/: the section chain (aim flag, state section, wheel layer, layers).
    const ChainStep chain = build_step_chain(config, engine_g, game, frame.phone_nav, frame.in_car_menu,  // bridge
                                             frame.map_open, frame.minigame_on, frame.pool_ball_on,        // bridge
                                             frame.pool_cue_on, chain_g, lists, keys, log);                // bridge
    frame.aim = chain.aim;                  // bridge
    frame.wheel_layer = chain.wheel_layer;  // bridge
    if (trace != nullptr) trace->chain = chain;
    // 10e', modes/: an open weapon wheel is noted.
    const WheelStep wheel = note_wheel(step, frame.wheel_layer, weapons_g);  // bridge
    if (trace != nullptr) trace->wheel = wheel;
    // 10f, modes/: the talk mode.
    run_talk(step, config, outputs_g, lists, engine_g, keys, log);

    // 11. Radio modes; held layers; step tick and read-watch table flip.
    // 11, modes/: the meter's level as the previous step left it, for *level.
    const MeterLevel meter_level = read_meter_level(pressure_g);
    if (trace != nullptr) trace->meter_level = meter_level;
    // 11a, bindings/: the held layers.
    add_held_layers(config, engine_g, frame.phone_nav, chain_g, lists, keys, log);  // bridge
    // 11b, modes/: the talk mode is on while [talk] is in the chain.
    const TalkStep talk = note_talk_mode(config, lists);
    if (trace != nullptr) trace->talk = talk;
    // 11c, modes/: the phone's arrow, first of the step's alias keys.
    add_phone_arrow(phone_g, lists);
    // 11d, menus/: the radio menu's key (with the radio mode), the radio's layers.
    run_radio_and_layers(config, menu, meter_level.level, menus_g, wheel_g, lists, keys);
    // 11e: from here on this step's read windows, and every read the game
    //      stamps, count from the new tick.
    advance_step_tick();
    // 11f, bindings/: the read watch's key tables for the step's state.
    refresh_key_tables(step, game, key_tables_g);
    // 11g, modes/: the phone's mouse keys' `menu` aliases.
    add_phone_mouse_keys(step, config, phone_g, lists, keys);

    // 12. Zoom by wheel, passenger zoom.
    run_wheel_zoom(step, config, pointer, game, minigame, phone, frame.wheel_layer,  // bridge
                   zoom_g, wheel_g, engine_g, lists, keys, log);

    // 13. Binding evaluation and press timing.
    // 13a, bindings/: toggles, immediate and tap targets, toggle contributions.
    evaluate_bindings(step, config, frame.phone_nav, meter_level.level, engine_g, lists, keys, log);  // bridge
    // 13b, bindings/: press records, short and hold.
    run_press_records(step, config, pointer, frame.phone_nav, meter_level.level, engine_g, lists, keys);  // bridge

    // 14. Weapon requests.
    // 14a, modes/: the weapon: requests.
    handle_weapon_requests(step, config, driver, lists, weapons_g, engine_g, log);
    // 14b, modes/: the map's click into Mouse1's key aliases.
    run_map_click(step, config, map, lists, engine_g);

    // 15. Timed lists, pressure level steps, native key events, pulses, reel.
    // 15a, native/: the timed lists' ended pulses.
    expire_pulses(step, engine_g);
    // 15b, modes/: the pressure level steps, the re-press tracker, the trigger mask.
    const PressureLevels levels = step_pressure_levels(step, config, phone, wheel, lists, pressure_g, keys, log);
    frame.handed_buttons = levels.handed_buttons;  // bridge
    if (trace != nullptr) trace->levels = levels;
    // 15c, native/: the native key events into the game's keyboard.
    send_native_keys(step, config, driver, engine_g, frame.handed_buttons, outputs_g, lists, keys);  // bridge
    // 15d, native/: the live pulses.
    apply_pulses(step, engine_g, lists);
    // 15e, modes/: the fishing reel's output.
    add_reel_amounts(fishing, lists);

    // 16. Pressure meter display, split meter, pressure scales.
    // 16a, modes/: the meter's picture.
    draw_meter(step, config, levels, pressure_g, log);
    // 16b, modes/: the pressure scales.
    publish_pressure_scales(step, config, minigame, pressure_g);
    // 16c, modes/: the meter key, the open state, the mouse into the levels.
    const MeterStep meter =
        run_pressure_meter(step, config, pointer, game, minigame, phone, talk, levels, pressure_g, keys, log);
    frame.mouse_dx = meter.taken_dx;  // bridge
    frame.mouse_dy = meter.taken_dy;  // bridge
    if (trace != nullptr) trace->meter = meter;

    // 17. Mouse routing.
    // 17a, mouse/: the consumer of the step's motion, the native look, the menu pointer.
    const MouseRoute route = route_mouse(step, config, pointer, device, game,
                                         frame.aim, frame.wheel_layer,                                   // bridge
                                         pressure_g.pressure.open != 0, frame.mouse_dx, frame.mouse_dy,  // bridge
                                         frame.right_stick_mode, frame.cable, frame.pool_shot,           // bridge
                                         menu_pointer.on, menu.camera_held,
                                         frame.phone_nav, frame.phone_dx, frame.phone_dy,                // bridge
                                         routing_g, lists, log);
    frame.mouse_dx = route.dx;  // bridge
    frame.mouse_dy = route.dy;  // bridge
    if (trace != nullptr) trace->route = route;
    // 17b, modes/: a minigame's mouse.
    steer_minigame_mouse(step, config, route,
                         frame.pool_cue_on, frame.cable_previous_ms, frame.pool_previous_ms,  // bridge
                         minigame_g, routing_g, lists);
    // 17c, modes/: the map's cursor.
    steer_map_cursor(step, config, pointer,
                     frame.map_open,  // bridge
                     route, map_g, log);
    // 17d, mouse/: the camera on the pointer path, the pad's right stick, the cursor policy, the window hook.
    finish_mouse_route(step, config, driver, pointer, game,
                       frame.aim,  // bridge
                       menu.camera_held, menu_pointer.on, route, routing_g, lists, log);

    // 18. Mouse statistics.
    report_mouse_statistics(step, config, driver, pointer, routing_g, log);

    // 19. Final action values and history; the override list; native actions,
    //     direct writes, STAMP and WRITE lines.
    run_action_values(step, config, outputs_g, lists, log);

    // 20. Publishing of the action overrides and pad words.
    publish_overrides(config, driver, sampled, device, outputs_g, lists);

    // 21. DOWN lines, learn probes, LEARN and RING lines, key records.
    // 21a, diagnostics/: native-only DOWN lines, learn probes, LEARN and RING lines.
    write_learn_lines(step, config, engine_g, game, frame.aim, frame.wheel_layer, diagnostics_g, lists, keys,  // bridge
                      log);
    // 21b, bindings/: the DOWN line of each new press.
    write_down_lines(step, game, chain, lists, log);
    // 21c, diagnostics/: the key record of each new press.
    record_pressed_keys(step, game, diagnostics_g, lists);

    // 22. Snapshots, key summaries, timeline lines, state line; developer tools.
    // 22a, diagnostics/: snapshots, key summaries, the timeline.
    write_step_diagnostics(step, config, outputs_g, game, frame.aim, frame.wheel_layer, frame.mouse_dx,  // bridge
                           frame.mouse_dy, diagnostics_g, lists, keys, log);  // bridge
    // 22b, diagnostics/: the developer keys.
    run_dev_keys(step, config, routing_g, weapons_g, pointer, sampled, game, frame.aim, frame.wheel_layer,  // bridge
                 diagnostics_g, keys, log);

    // 23. End of step: the previous step's down keys from this step's.
    remember_down_keys(engine_g, keys);

    if (trace != nullptr) {
        trace->down_keys = keys;
        trace->frame = frame;  // bridge
    }
}

}  // namespace mx::controls
