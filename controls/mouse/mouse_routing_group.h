#pragma once
// The mouse routing's fields of ControlsState (group 9).

#include <cstdint>

namespace mx::controls {

struct MouseRoutingGroup {
    // 1 while the menu pointer runs: its "MENU hover on" line was written
    // for the current run.
    std::uint8_t menu_pointer_latched = 0;
};

}  // namespace mx::controls
