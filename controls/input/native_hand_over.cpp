#include "controls/input/native_hand_over.h"

namespace mx::controls {

void hand_over_native_pointer(ControlsState&, Frame&) {}

}  // namespace mx::controls
