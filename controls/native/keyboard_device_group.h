#pragma once
// The keyboard device and amount-key stages' own fields of the controls'
// state.

#include <cstdint>

namespace mx::controls {

// The amount screen's decrease and increase keys.
struct AmountKeys {
    std::uint16_t decrease = 0x41;  // A
    std::uint16_t increase = 0x44;  // D
};

struct KeyboardDeviceGroup {
    AmountKeys amount_keys;
    std::uint8_t keyboard_attached_once = 0;  // the host key filter is tried only before it is set
    std::uint8_t unregistered_logged = 0;     // the "not registered yet" line was written
};

}  // namespace mx::controls
