#pragma once
// The values one per-frame step hands from stage to stage: created at the
// step's start, dropped at its end. Stages add their frame-local values here.

#include <cstdint>

#include "base/vec.h"
#include "controls/config/keys.h"

namespace mx::controls {

// Every KeyCode a configuration can use: the 256 virtual keys and the two
// wheel keys; a frame's down keys never outnumber them.
inline constexpr std::size_t KEY_CODE_LIMIT = 0x102;

struct Frame {
    std::uint64_t now = 0;        // the step's one clock reading (ms); every stage uses it
    std::uint64_t game_base = 0;  // GAME_IMAGE as the step read it

    // Stage 4: the keys.
    FixedVec<config::KeyCode, KEY_CODE_LIMIT> down_keys;  // ascending
    std::uint8_t key_state[256] = {};                     // the game's key state as copied (bit 7 = down)

    // Stage 5: the device in use this step is the controller.
    bool controller = false;

    // What the modes decide for the native keys.
    bool phone_nav = false;           // the phone navigation takes the mouse buttons and the wheel
    bool wheel_layer_recent = false;  // the weapon wheel layer is up or was up less than 300 ms ago
    // Mouse buttons (bit = virtual key 1 to 6) the trigger pressure check
    // keeps from the game's keyboard this step.
    std::uint8_t pressure_withheld_buttons = 0;
};

}  // namespace mx::controls
