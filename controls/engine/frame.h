#pragma once
// The values one per-frame step hands from stage to stage: created at the
// step's start, dropped at its end. Stages add their frame-local values here.

#include <cstdint>
#include <string_view>

#include "base/vec.h"
#include "controls/config/keys.h"

namespace mx::controls {

// Every KeyCode a configuration can use: the 256 virtual keys and the two
// wheel keys; a frame's down keys never outnumber them.
inline constexpr std::size_t KEY_CODE_LIMIT = 0x102;

struct Frame {
    std::uint64_t now = 0;        // the step's one clock reading (ms); every stage uses it
    std::uint64_t game_base = 0;  // GAME_IMAGE as the step read it

    // Stages 3 and 4: the pointer and the keys.
    bool focus = false;                 // the game window has the input focus
    std::uint64_t foreground_window = 0;  // Windows: the foreground window, 0 when none
    std::int32_t wheel_notches = 0;     // taken this step
    std::int32_t wheel_amount = 0;      // the wheel deltas of those notches (120 a notch)
    FixedVec<config::KeyCode, KEY_CODE_LIMIT> down_keys;  // in used_keys order (ascending)
    std::uint32_t pad_seen = 0;         // real pad input since the last step
    std::uint32_t movement = 0;         // mouse counts since the last step
    bool kbm_activity = false;          // a key, button or notch of the keyboard and mouse

    // Stage 6: the player's state.
    std::string_view state_name = "menu";  // one of the fixed state names
    bool in_vehicle = false;
    std::uint8_t vehicle_kind = 0;  // 0 when in no vehicle
    std::uint64_t player = 0;       // the player character, 0 when none
};

}  // namespace mx::controls
