// The slow-step stages defined here: each hands over to its feature's room, or
// does nothing while the feature is not built yet.

#include "controls/engine/slow_stages.h"

#include "controls/diagnostics/slow_diagnostics.h"
#include "controls/native/amount_keys.h"
#include "controls/native/device_lists.h"
#include "controls/native/hidden_rebinds.h"
#include "controls/native/keyboard_device.h"
#include "controls/native/native_bindings.h"
#include "controls/native/rebinds.h"
#include "host/game/game_image.h"

namespace mx::controls {

void slow_drain_hidden_mappings(ControlsState& state, SlowStep& step) { drain_hidden_mappings(state, step.hidden); }
void slow_rebind_hidden_mappings(ControlsState& state, SlowStep& step) {
    rebind_hidden_mappings(state, step.hidden, game_image_base());
}
void slow_read_recording(ControlsState& state, SlowStep& step) { record_reads(state, step.now_ms); }
void slow_write_watch_option(ControlsState& state, SlowStep&) {
    state.write_watch_on = state.config.options.write_watch ? 1 : 0;
}
void slow_zoom_factor(ControlsState& state, SlowStep& step) { state.fov_zoom_factor = zoom_factor_from_fov(step.fov); }
void slow_source_rebinds(ControlsState& state, SlowStep&) { apply_source_rebinds(state, game_image_base()); }
void slow_native_bindings(ControlsState& state, SlowStep& step) {
    const std::uint64_t base = game_image_base();
    collect_native_keys(state);
    step.amount = choose_amount_keys(state, base, amount_action_keys(state.native_maps));
    switch_device_lists(state, base, step.native.changed);
    attach_keyboard_device(state, base, !state.native_maps.native_keys.empty(), step.native.changed);
    bind_native_keys(state, step.native, base);
}
void slow_bindings_dump(ControlsState& state, SlowStep&) { dump_bindings(state, game_image_base()); }
void slow_routing_rebuild(ControlsState& state, SlowStep& step) {
    set_amount_key_flags(state, step.amount);
    report_native_keys(state, step.native, game_image_base());
}
void slow_rebind_copies(ControlsState& state, SlowStep&) { apply_rebind_copies(state, game_image_base()); }
void slow_action_scan(ControlsState& state, SlowStep&) { scan_action(state, game_image_base()); }

}  // namespace mx::controls
