#pragma once
// Group 10 of ControlsState: the frame driver's bookkeeping and what the
// controls start found out about the hooks.

#include <cstdint>

namespace mx::controls {

// 1 = that hook group is in.
struct HookFlags {
    std::uint8_t action_values = 0;
    std::uint8_t pressed_bit = 0;
    std::uint8_t pad = 0;
    std::uint8_t input_update = 0;
};

inline constexpr std::uint8_t NO_KEYBOARD_DEVICE = 0xFF;

struct DriverGroup {
    std::uint64_t last_step_ms = 0;
    std::uint64_t last_stats_ms = 0;
    std::uint64_t next_config_check_ms = 0;
    std::uint64_t created_ms = 0;
    std::uint32_t step_count = 0;
    HookFlags hook_flags;
    std::uint8_t map_hooked = 0;
    std::uint8_t direct_camera = 0;
    std::uint8_t frame_source = 0;  // 1 when the input update or the pad update drives the step
    std::uint8_t weapons_on = 0;
    std::uint8_t menu_hover_on = 0;
    std::uint8_t keyboard_device_index = NO_KEYBOARD_DEVICE;
    // Puts the host key filter in front of the keyboard subscriber at `list`,
    // chaining to `handler` (the hooks' install; null before the controls
    // start hands it over).
    void (*install_key_filter)(std::uint64_t list, std::uint64_t handler) = nullptr;
};

}  // namespace mx::controls
