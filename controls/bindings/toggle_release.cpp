/*
 * Both release functions empty the same toggle list through one helper; they differ in what
 * triggers them and in whether a log line follows.
 */
#include "controls/bindings/toggle_release.h"

#include "controls/step/step_log.h"

namespace mx::controls {

bool drop_all_toggles(BindingEngineGroup& engine) {
    const bool any = !engine.toggles.empty();
    engine.toggles.clear();
    return any;
}

void release_toggles_for_controller(const DeviceStep& device, BindingEngineGroup& engine) {
    if (device.to_controller) drop_all_toggles(engine);
}

void release_toggles_on_state_change(const Step& step, const StateChange& change, BindingEngineGroup& engine,
                                     RunLog& log) {
    // The && tests the change first, so toggles survive an unchanged state.
    if (change.changed && drop_all_toggles(engine)) log_step_line(log, step.now, "TOGGLE all off (state changed)");
}

}  // namespace mx::controls
