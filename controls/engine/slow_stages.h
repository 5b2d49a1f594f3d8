#pragma once
// The slow step's stages, in the order run_slow_step calls them. A stage is
// defined in the room of the feature it belongs to; the ones not built yet
// are defined, empty, in slow_stages.cpp.

#include "controls/engine/controls_state.h"
#include "controls/engine/slow_step.h"

namespace mx::controls {

// 2. Drain the hidden-mapping slots; the wheel and focus keys.
void slow_drain_hidden_mappings(ControlsState& state, SlowStep& step);
// 3. Hidden-mapping rebinds.
void slow_rebind_hidden_mappings(ControlsState& state, SlowStep& step);
// 4. Weapon-slot refresh and the menu focus-tree notice.
void slow_weapon_slots(ControlsState& state, SlowStep& step);
// 5. Read recording (READS).
void slow_read_recording(ControlsState& state, SlowStep& step);
// 6. Configuration reload, every 1000 ms.
void slow_config_reload(ControlsState& state, SlowStep& step);
// 6b. The write_watch option into the state, on every run.
void slow_write_watch_option(ControlsState& state, SlowStep& step);
// 7. Zoom factor from the field of view.
void slow_zoom_factor(ControlsState& state, SlowStep& step);
// 8. Source rebinds (REBIND).
void slow_source_rebinds(ControlsState& state, SlowStep& step);
// 9. Native keyboard bindings, device binding lists, the keyboard device.
void slow_native_bindings(ControlsState& state, SlowStep& step);
// 10. Bindings dump, trace and status lines (BINDDUMP).
void slow_bindings_dump(ControlsState& state, SlowStep& step);
// 11. Amount-key flags; the routing rebuild and the KEYBIND summary.
void slow_routing_rebuild(ControlsState& state, SlowStep& step);
// 12. Rebind copies (REBIND_COPY).
void slow_rebind_copies(ControlsState& state, SlowStep& step);
// 13. Action scan (SCAN).
void slow_action_scan(ControlsState& state, SlowStep& step);
// 14. The per-frame step again after a stall; the FRAME statistics.
void slow_frame_statistics(ControlsState& state, SlowStep& step);
// 15. Run-log flush.
void slow_flush_run_log(ControlsState& state, SlowStep& step);

}  // namespace mx::controls
