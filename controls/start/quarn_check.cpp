#include "controls/start/quarn_check.h"

namespace mx::controls {

// Not built yet: the launcher's bindings file is left alone.
void check_quarn_mode(ControlsState&) {}

}  // namespace mx::controls
