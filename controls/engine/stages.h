#pragma once
// The per-frame step's 23 stages, in the order run_frame_step calls them.
// Each runs exactly once per step with the step lock held; one that does not
// apply (the native-host stages on Windows) does nothing. A stage is defined
// in the room of the feature it belongs to, or in stages.cpp when several
// features share it.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// 1. Native host: start or retry the display-server pointer listener.
void stage_pointer_listener(ControlsState& state, Frame& frame);
// 2. Native host: pump the listener's events into the native pointer state.
void stage_pointer_events(ControlsState& state, Frame& frame);
// 3. The pointer's motion and wheel into the mouse exchange; focus; the
//    game-window procedure; the raw-input thread; wheel notches into keys.
void stage_mouse_sources(ControlsState& state, Frame& frame);
// 4. Key sampling: the game's key state, mouse buttons, wheel keys, twins.
void stage_key_sampling(ControlsState& state, Frame& frame);
// 5. Device mode, PlayStation detection, mapping refresh countdown.
void stage_device_mode(ControlsState& state, Frame& frame);
// 6. Game state: player, vehicle kind, menu.
void stage_game_state(ControlsState& state, Frame& frame);
// 7. WORLD lines, the QUARN and pressure notices, the STATE line.
void stage_state_notices(ControlsState& state, Frame& frame);
// 8. World map mode.
void stage_world_map(ControlsState& state, Frame& frame);
// 9. Minigame detection and modes; the menu pointer keys.
void stage_minigames(ControlsState& state, Frame& frame);
// 10. Phone, in-car menus, fishing, talk; the section chain.
void stage_chain_and_modes(ControlsState& state, Frame& frame);
// 11. Radio modes; held layers; step tick and read-watch table flip.
void stage_layers_and_tick(ControlsState& state, Frame& frame);
// 12. Zoom by wheel, passenger zoom.
void stage_zoom(ControlsState& state, Frame& frame);
// 13. Binding evaluation and press timing.
void stage_bindings(ControlsState& state, Frame& frame);
// 14. Weapon requests.
void stage_weapons(ControlsState& state, Frame& frame);
// 15. Timed lists, pressure level steps, native key events, pulses, reel.
void stage_timed_outputs(ControlsState& state, Frame& frame);
// 16. Pressure meter display, split meter, pressure scales.
void stage_pressure_meter(ControlsState& state, Frame& frame);
// 17. Mouse routing.
void stage_mouse_routing(ControlsState& state, Frame& frame);
// 18. Mouse statistics.
void stage_mouse_statistics(ControlsState& state, Frame& frame);
// 19. Final action values and history; the override list; native actions,
//     direct writes, STAMP and WRITE lines.
void stage_action_values(ControlsState& state, Frame& frame);
// 20. Publishing of the action overrides and pad words.
void stage_publish(ControlsState& state, Frame& frame);
// 21. DOWN lines, learn probes, LEARN and RING lines, key records.
void stage_press_lines(ControlsState& state, Frame& frame);
// 22. Snapshots, key summaries, timeline lines, state line; developer tools.
void stage_diagnostics(ControlsState& state, Frame& frame);
// 23. End of step: the previous step's down keys from this step's.
void stage_end_of_step(ControlsState& state, Frame& frame);

}  // namespace mx::controls
