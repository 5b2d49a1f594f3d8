#pragma once
// Groups 5 and 6 of ControlsState: the wheel keys' timing and the device in use.

#include <cstdint>

namespace mx::controls {

// Group 5: wheel notches become pulses of the WheelUp / WheelDown keys.
struct WheelKeysGroup {
    std::uint64_t wheel_up_until_ms = 0;
    std::uint64_t wheel_down_until_ms = 0;
    std::uint64_t next_wheel_pulse_ms = 0;
    std::int32_t wheel_pending = 0;  // notches waiting, always within -2..2
};

enum class DeviceMode : std::uint8_t { KeyboardMouse = 0, Controller = 1 };

// Group 6.
struct DeviceModeGroup {
    DeviceMode device_mode = DeviceMode::KeyboardMouse;
    std::uint64_t last_kbm_ms = 0;        // the last step with keyboard or mouse activity
    std::uint64_t kbm_window_ms = 0;      // start of the mouse-movement window (controller mode)
    std::uint32_t kbm_window_counts = 0;  // counts in that window, saturating
    std::uint8_t auto_warned = 0;
    // Steps left during which the game's mapping refresh byte is held at 1.
    std::uint8_t refresh_countdown = 0;
};

}  // namespace mx::controls
