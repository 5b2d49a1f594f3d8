#pragma once
// The keyboard device stage's own fields of the controls' state.

#include <cstdint>

namespace mx::controls {

struct KeyboardDeviceGroup {
    std::uint8_t keyboard_attached_once = 0;  // the host key filter is tried only before it is set
    std::uint8_t unregistered_logged = 0;     // the "not registered yet" line was written
};

}  // namespace mx::controls
