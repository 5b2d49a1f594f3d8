#pragma once
// Stage 15's own parts: the timed pulses that tap: and window targets start,
// and the keys the game's own keyboard device is told about (keys of key:
// targets and key pulses, [native] navigation keys and mouse buttons the
// device never sees itself). In the stage's order: expire_pulses, the
// pressure level step, send_native_keys, apply_pulses.

#include <cstdint>

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// The game's key event: (key << 8) | device id, kind, 0, value.
struct GameKeyEvent {
    std::uint32_t code;
    std::uint32_t kind;  // KEY_EVENT_DOWN or KEY_EVENT_UP
    std::uint32_t zero;
    float value;  // 1.0 down, 0.0 up
};
inline constexpr std::uint32_t KEY_EVENT_DOWN = 7;
inline constexpr std::uint32_t KEY_EVENT_UP = 11;
// Device ids above this are no attached keyboard.
inline constexpr std::uint8_t LAST_KEYBOARD_DEVICE = 31;

// Drops every pulse whose window has ended (now >= until_ms).
void expire_pulses(ControlsState& state, std::uint64_t now);

// The frame's native key list (in state.outputs.native_keys, sorted, once
// each) and a down event for each key that joined it, an up event for each
// that left it.
void send_native_keys(ControlsState& state, const Frame& frame);

// The live pulses (start_ms <= now) into the frame's outputs.
void apply_pulses(ControlsState& state, const Frame& frame);

}  // namespace mx::controls
