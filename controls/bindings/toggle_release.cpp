#include "controls/bindings/toggle_release.h"

namespace mx::controls {

bool drop_all_toggles(ControlsState&) { return false; }

}  // namespace mx::controls
