#pragma once
// The pad words the per-frame step publishes for the pad-reader redirects:
// the buttons, triggers and sticks the runtime holds this frame and the
// filter over the host's own pad input. Each field is an independent 32-bit
// atomic word with no ordering among them; the redirects merge them into the
// game's pad state.

#include <atomic>
#include <cstdint>

namespace mx::controls {

// button_mask bits: a host-keyboard key down in this frame's key state.
inline constexpr std::uint32_t PAD_BUTTON_Y = 1u << 4;      // key Y
inline constexpr std::uint32_t PAD_BUTTON_B = 1u << 5;      // Backspace
inline constexpr std::uint32_t PAD_BUTTON_A = 1u << 6;      // Enter
inline constexpr std::uint32_t PAD_BUTTON_UP = 1u << 12;    // Up
inline constexpr std::uint32_t PAD_BUTTON_RIGHT = 1u << 13; // Right
inline constexpr std::uint32_t PAD_BUTTON_DOWN = 1u << 14;  // Down
inline constexpr std::uint32_t PAD_BUTTON_LEFT = 1u << 15;  // Left

struct PadOverrides {
    std::atomic<std::uint32_t> button_bits{0};  // bit n: pad button n held by the runtime
    std::atomic<float> left_trigger{0.0f};
    std::atomic<float> right_trigger{0.0f};
    std::atomic<float> left_stick_x{0.0f};
    std::atomic<float> left_stick_y{0.0f};
    std::atomic<std::uint32_t> left_stick_owned{0};  // 1 while the runtime supplies the left stick
    // Written by the mouse routing (wheel pointer, pad: right-stick targets).
    std::atomic<float> right_stick_x{0.0f};
    std::atomic<float> right_stick_y{0.0f};
    std::atomic<std::uint32_t> right_stick_owned{0};
    std::atomic<std::uint32_t> button_mask{0};
    std::atomic<std::uint32_t> host_keyboard_filter{0};  // 1 from the first publish on
    std::atomic<std::uint32_t> suppress_host_pad{0};     // 1 while the host's pad input is dropped
    // Set to 1 by the pad-reader redirects when real pad input arrives; the
    // device-mode decision takes it with an exchange.
    std::atomic<std::uint32_t> pad_seen{0};

    // Real pad input since the last take; the word starts again from 0.
    std::uint32_t take_pad_seen() { return pad_seen.exchange(0, std::memory_order_acq_rel); }
};

extern constinit PadOverrides PAD_OVERRIDES;

}  // namespace mx::controls
