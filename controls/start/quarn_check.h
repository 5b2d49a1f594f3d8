#pragma once
// The host launcher's keyboard-mode check, driven by the `quarn` option of
// the configuration just loaded; writes its message into the run log and
// arms the restart notice when it switched the mode off.

#include "controls/engine/controls_state.h"

namespace mx::controls {

void check_quarn_mode(ControlsState& state);

}  // namespace mx::controls
