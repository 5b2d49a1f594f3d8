#include "controls/bindings/toggle_release.h"

namespace mx::controls {

bool drop_all_toggles(ControlsState& state) {
    const bool any = !state.toggles.empty();
    state.toggles.clear();
    return any;
}

}  // namespace mx::controls
