// The per-frame step's whole data flow: every stage in the frame's order,
// and every value one stage hands another, by name.
//
// Adding a stage (the one place these rules are written down):
//  1. Where: a free function in the room of what it does (controls/rooms.txt
//     says which rooms it may include), declared in that room's header with
//     a comment that says when it runs and which exchanges it writes, and
//     called here, at its place in the order, between two comment lines.
//  2. Signature, in this order: `const Step&`; the groups it reads (`const
//     XGroup&`, the configuration always `const ConfigGroup&`); the results
//     of earlier stages it reads (`const XStep&`, or a field of one: a
//     value, a ChainView or other view of a list); the groups it writes
//     (normally only its own room's); `StepLists&` if it adds to the step's
//     lists; `DownKeys&` if it takes keys away (`const DownKeys&` to read
//     them); `RunLog&` if it logs. No ControlsState, no catch-all context.
//  3. Result: what later stages need from it is a struct in its header whose
//     fields are all `Required<T>` (controls/step/required.h), returned even
//     when the stage does not apply (the "nothing" value made explicit). It
//     is bound here to a const local, passed by name (or by field) to the
//     stages that read it, and copied into the StepTrace (step_trace.h) for
//     the tests. A list a later stage reads goes as a view in the result of
//     the stage that last added to it (controls/bindings/step_lists.h); a
//     stage that changes such a list in place takes the view as well and
//     reaches the list through edit_list; only the publishing stages
//     (send_native_keys, run_action_values, publish_overrides) read a list
//     from StepLists itself. A stage that takes keys away says which in a
//     `Required<KeySet> taken`.
//     A value that outlives the step lives in the stage's group, under a
//     name that says so.
//  4. What refuses a wrong one: a missing field of a result does not
//     compile, nor does a consumer whose producer's local does not exist;
//     tools/check-frame-step (run by the build, frame_step.cmake) refuses a
//     result built or changed here, a literal passed to a stage, and a
//     stage whose parameters leave the order of 2; tools/check-layers
//     refuses an include the rooms do not allow.
// A step-level test drives the new stage from what the game, the user and
// the other threads set and asserts what they see (controls/tests/
// engine_harness.h); its benchmark share goes beside the room's others.

#include "controls/engine/frame_step.h"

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
#include "controls/game/mapping_probes.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/native_pointer_stage.h"
#include "controls/input/pointer_step.h"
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
    // the ones it writes as they are.
    const ConfigGroup& config = state;
    const DriverGroup& driver = state;
    RunLog& log = state.run_log;
    WheelKeysGroup& wheel_g = state;
    DeviceModeGroup& device_g = state;
    GameStateGroup& game_g = state;
    BindingEngineGroup& engine_g = state;
    ChainGroup& chain_g = state;
    OutputGroup& outputs_g = state;
    KeyTablesGroup& key_tables_g = state;
    MouseRoutingGroup& routing_g = state;
    WorldMapGroup& map_g = state;
    MinigameGroup& minigame_g = state;
    PhoneGroup& phone_g = state;
    FishingGroup& fishing_g = state;
    ZoomGroup& zoom_g = state;
    WeaponsGroup& weapons_g = state;
    PressureGroup& pressure_g = state;
    InGameMenusGroup& menus_g = state;
    DiagnosticsGroup& diagnostics_g = state;
    // The step's lists start empty.
    StepLists& lists = state;
    lists.clear();

    // The step's down keys, from key sampling on.
    DownKeys keys;

    // 1. Native host: start or retry the display-server pointer listener.
    start_native_pointer(step, log);

    // 2. Native host: pump the listener's events into the native pointer state.
    pump_native_pointer();

    // 3. The pointer's motion and wheel into the mouse exchange; focus; the
    //    game-window procedure; the raw-input thread; wheel notches into keys.
    const PointerStep pointer = take_pointer(step, config, wheel_g);
    // 3, mouse/: a wheel pulse keeps the menu's focus where the pointer is.
    anchor_menu_focus(routing_g, pointer);

    // 4. Key sampling: the game's key state, mouse buttons, wheel keys, twins.
    const Sampled sampled = sample_keys(step, config, wheel_g, pointer, keys);

    // 5. Device mode, PlayStation detection, mapping refresh countdown.
    const DeviceStep device = choose_device(step, config, driver, pointer, sampled, device_g, wheel_g, log);
    // 5, bindings/: the switch to the controller lets go of the toggles.
    release_toggles_for_controller(device, engine_g);

    // 6. Game state: player, vehicle kind, menu.
    const GameView game = read_game_state(step, config);

    // 7. WORLD lines, the QUARN and pressure notices, the STATE line.
    const StateChange change = note_game_state(step, config, game, game_g, log);
    // 7, bindings/: a change of state lets go of the toggles.
    release_toggles_on_state_change(step, change, engine_g, log);

    // 8. World map mode.
    const MapStep map = run_world_map(step, config, driver, pointer, game, map_g, keys, log);

    // 9. Minigame detection and modes; then the menu pointer keys.
    // 9a, modes/: the minigames.
    const MinigameStep minigame = run_minigames(step, config, game, minigame_g, routing_g, log);
    // 9b, menus/: whether the mouse drives the menu pointer; the menu pointer keys.
    const MenuPointerStep menu_pointer = choose_menu_pointer(config, driver, pointer, device, game, map.open);
    //     The down keys from here on are less menu_keys.taken (and map.taken before it).
    const MenuPointerKeys menu_keys =
        run_menu_pointer_keys(step, config, routing_g, menu_pointer, menus_g, engine_g, keys);

    // 10. Phone, in-car menus, fishing, talk; the section chain.
    // 10a, modes/: the phone's poll and call, phone_nav, the swallowed buttons.
    const PhoneStep phone = run_phone_checks(step, config, pointer, game, minigame, phone_g, keys, log);
    // 10b, menus/: the in-game menu checks (they read phone_nav), after the
    //      mapping lookup's refusal, told once.
    warn_if_mapping_lookup_refused(outputs_g.logged_once, log);
    const MenuStep menu = run_menu_checks(step, config, engine_g, pointer, phone.nav, game, minigame.right_stick_mode,
                                          menus_g, keys);
    // 10c, modes/: the phone's navigation mouse (after the menu checks).
    const PhoneMouse phone_mouse = run_phone_mouse(step, config, phone, phone_g, keys);
    // 10d, modes/: whether the foot view is free for fishing (the map's, the phone's and the menus' flags).
    const FishingView fishing_view = see_fishing_view(pointer, game, map, minigame, phone, menu.mouse);
    // 10d', modes/: fishing.
    const FishingStep fishing = run_fishing(step, engine_g, pointer, fishing_view, fishing_g, wheel_g, keys, log);
    // 10e, bindings/: the section chain (aim flag, state section, wheel layer), then its layers.
    const ChainStep chain = build_step_chain(config, phone.nav, game, menu.in_car_menu, lists, keys);
    const LayerStep layers =
        build_layer_list(config, engine_g, map.open, minigame.chain, chain.chain, chain_g, lists, log);
    // 10e', modes/: an open weapon wheel is noted.
    const WheelStep wheel = note_wheel(step, chain.wheel_layer, weapons_g);
    // 10f, modes/: the talk mode.
    run_talk(step, config, outputs_g, layers.chain, engine_g, keys, log);

    // 11. Radio modes; held layers; step tick and read-watch table flip.
    // 11, modes/: the meter's level as the previous step left it, for *level.
    const MeterLevel meter_level = read_meter_level(pressure_g);
    // 11a, bindings/: the held layers.
    const HeldLayers held = add_held_layers(config, engine_g, phone.nav, layers, chain_g, lists, keys, log);
    // 11b, modes/: the talk mode is on while [talk] is in the chain.
    const TalkStep talk = note_talk_mode(config, held.chain);
    // 11c, modes/: the phone's arrow, first of the step's alias keys.
    add_phone_arrow(phone_g, lists);
    // 11d, menus/: the radio menu's key (with the radio mode), the radio's layers.
    //      From here on every stage looks a key up along radio.chain; the
    //      down keys are less radio.taken.
    const RadioStep radio = run_radio_and_layers(config, menu, meter_level.level, layers.names, held.names,
                                                 held.chain, menus_g, wheel_g, lists, keys);
    // 11e: from here on this step's read windows, and every read the game
    //      stamps, count from the new tick.
    advance_step_tick();
    // 11f, bindings/: the read watch's key tables for the step's state.
    refresh_key_tables(step, game, key_tables_g);
    // 11g, modes/: the phone's mouse keys' `menu` aliases.
    add_phone_mouse_keys(step, config, phone_g, lists, keys);

    // 12. Zoom by wheel, passenger zoom.
    // 12a, modes/: the wheel keys of the zoom.
    const ZoomKeys zoom_keys = find_step_zoom_keys(config, pointer, game, minigame, phone, chain, radio.chain,
                                                   layers.names, held.names);
    // 12b, modes/: the zoom; the down keys from here on are less zoom.taken.
    const ZoomStep zoom =
        run_wheel_zoom(step, config, pointer, zoom_keys, radio.chain, zoom_g, wheel_g, engine_g, lists, keys, log);

    // 13. Binding evaluation and press timing.
    // 13a, bindings/: toggles, immediate and tap targets, toggle contributions.
    const Evaluation evaluation =
        evaluate_bindings(step, config, phone.nav, meter_level.level, radio.chain, engine_g, lists, keys, log);
    // 13b, bindings/: press records, short and hold.
    run_press_records(step, config, pointer, phone.nav, meter_level.level, radio.chain, engine_g, lists, keys);

    // 14. Weapon requests.
    // 14a, modes/: the weapon: requests.
    handle_weapon_requests(step, config, driver, evaluation.weapon_requests, weapons_g, engine_g, log);
    // 14b, modes/: the map's click into Mouse1's key aliases.
    run_map_click(step, config, map, radio.chain, engine_g);

    // 15. Timed lists, pressure level steps, native key events, pulses, reel.
    // 15a, native/: the timed lists' ended pulses.
    expire_pulses(step, engine_g);
    // 15b, modes/: the pressure level steps, the re-press tracker, the trigger mask.
    const PressureLevels levels = step_pressure_levels(step, config, phone, wheel, evaluation.level_step,
                                                       radio.chain, pressure_g, keys, log);
    // 15c, native/: the native key events into the game's keyboard: the
    //      native keys' publishing stage (the keys 11c to 13b added, with the
    //      pulses' and the handed buttons').
    send_native_keys(step, config, driver, engine_g, levels.handed_buttons, outputs_g, lists, keys);
    // 15d, native/: the live pulses.
    apply_pulses(step, engine_g, lists);
    // 15e, modes/: the fishing reel's output.
    const ReelStep reel = add_reel_amounts(fishing, lists);

    // 16. Pressure meter display, split meter, pressure scales.
    // 16a, modes/: the meter's picture.
    draw_meter(step, config, levels, pressure_g, log);
    // 16b, modes/: the pressure scales.
    publish_pressure_scales(step, config, minigame, pressure_g);
    // 16c, modes/: where the meter works (no menu, phone navigation, minigame or talk).
    const MeterScene meter_scene = see_meter_scene(pointer, game, minigame, phone, talk);
    // 16c', modes/: the meter key, the open state, the mouse into the levels.
    const MeterStep meter =
        run_pressure_meter(step, config, pointer, sampled, levels, meter_scene, pressure_g, keys, log);

    // 17. Mouse routing.
    // 17a, mouse/: who gets the step's motion, and the counts handed to it.
    const MouseChoice mouse_choice = choose_mouse_route(config, pointer, device, game, chain, meter.mouse,
                                                        minigame.mouse, menu.mouse, phone_mouse.mouse, reel.outputs);
    // 17a', mouse/: the camera parameters, the motion from the word, the native look, the menu pointer.
    const MouseRoute route =
        route_mouse(step, config, pointer, game, chain, mouse_choice, menu_pointer.on, routing_g, log);
    // 17b, modes/: a minigame's mouse.
    const MinigameMouse minigame_mouse =
        steer_minigame_mouse(step, config, route, minigame, minigame_g, routing_g, lists);
    // 17c, modes/: the map's cursor.
    steer_map_cursor(step, config, pointer, map.open, route, map_g, log);
    // 17d, mouse/: the camera on the pointer path, the pad's right stick, the cursor policy, the window hook.
    finish_mouse_route(step, config, driver, pointer, game, chain, route, minigame_mouse.outputs, routing_g, lists,
                       log);

    // 18. Mouse statistics.
    report_mouse_statistics(step, config, driver, pointer, routing_g, log);

    // 19. Final action values and history; the override list; native actions,
    //     direct writes, STAMP and WRITE lines.
    run_action_values(step, config, outputs_g, lists, log);

    // 20. Publishing of the action overrides and pad words.
    publish_overrides(config, driver, sampled, device, lists, outputs_g);

    // 21. DOWN lines, learn probes, LEARN and RING lines, key records.
    // 21a, diagnostics/: native-only DOWN lines, learn probes, LEARN and RING lines.
    write_learn_lines(step, config, engine_g, game, chain, evaluation.new_presses, diagnostics_g, keys, log);
    // 21b, bindings/: the DOWN line of each new press.
    write_down_lines(step, game, chain, evaluation.new_presses, log);
    // 21c, diagnostics/: the key record of each new press.
    record_pressed_keys(step, game, evaluation.new_presses, diagnostics_g);

    // 22. Snapshots, key summaries, timeline lines, state line; developer tools.
    // 22a, diagnostics/: snapshots, key summaries, the timeline.
    write_step_diagnostics(step, config, outputs_g, game, chain, route, evaluation.new_presses, diagnostics_g, keys,
                           log);
    // 22b, diagnostics/: the developer keys, F11 and F8.
    const DevKeys dev_keys = read_dev_keys(pointer, sampled);
    run_dev_keys(step, config, routing_g, weapons_g, game, chain, dev_keys, diagnostics_g, keys, log);

    // 23. End of step: the previous step's down keys from this step's.
    remember_down_keys(engine_g, keys);

    // What the engine harness reads: every stage's result and the down keys.
    if (trace != nullptr) {
        trace->step = step;
        trace->pointer = pointer;
        trace->sampled = sampled;
        trace->device = device;
        trace->game = game;
        trace->change = change;
        trace->map = map;
        trace->minigame = minigame;
        trace->menu_pointer = menu_pointer;
        trace->menu_keys = menu_keys;
        trace->phone = phone;
        trace->menu = menu;
        trace->phone_mouse = phone_mouse;
        trace->fishing_view = fishing_view;
        trace->fishing = fishing;
        trace->chain = chain;
        trace->layers = layers;
        trace->wheel = wheel;
        trace->meter_level = meter_level;
        trace->held = held;
        trace->talk = talk;
        trace->radio = radio;
        trace->zoom_keys = zoom_keys;
        trace->zoom = zoom;
        trace->evaluation = evaluation;
        trace->levels = levels;
        trace->reel = reel;
        trace->meter_scene = meter_scene;
        trace->meter = meter;
        trace->mouse_choice = mouse_choice;
        trace->route = route;
        trace->minigame_mouse = minigame_mouse;
        trace->dev_keys = dev_keys;
        trace->down_keys = keys;
    }
}

}  // namespace mx::controls
