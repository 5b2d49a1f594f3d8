#pragma once
// Stage 4 of the per-frame step: the keyboard. The game's own 256-byte key
// state is copied, every key the configuration uses is decided, and the
// step's down keys, pad and mouse evidence go on to the later stages. Takes
// MOUSE_EXCHANGE's button latches and movement total and PAD_OVERRIDES'
// pad evidence (each exchanged for 0), and may end a swallowed click
// (MOUSE_EXCHANGE's click bytes).

#include <cstdint>

#include "controls/input/input_state.h"
#include "controls/input/pointer_step.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/step.h"

namespace mx::controls {

// The game keeps two key-state buffers (the second right after the first)
// and an index word whose bit 0 names the one it fills now.
inline constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
inline constexpr std::uint32_t KEY_BUFFER_INDEX_RVA = 0x9AB1AE8;
inline constexpr std::uint32_t KEY_STATE_COPIES = 4;

struct KeyStateCopy {
    std::uint8_t keys[256];  // bit 7 set = down
};

struct Sampled {
    Required<KeyStateCopy> key_state;  // the game's key state as copied (F13..F19 cleared on the native host)
    Required<std::uint32_t> pad_seen;  // real pad input since the last step
    Required<std::uint32_t> movement;  // mouse counts since the last step
    Required<bool> kbm_activity;       // a key, button or notch of the keyboard and mouse
    // The pressure key held in the system's state while focused (its click
    // not swallowed), whether or not it is among the step's down keys.
    Required<bool> meter_key_in_system;
};

// Fills `keys` (empty before) with the down keys of the configuration's
// used_keys, in their order.
Sampled sample_keys(const Step& step, const ConfigGroup& config, const WheelKeysGroup& wheel,
                    const PointerStep& pointer, DownKeys& keys);

// A stable copy of the buffer the game fills: after each copy the index is
// read again, and a changed index means another copy, up to four; the
// fourth is used as it is. Without an image, or when a read fails, the copy
// is all zero. Each copy is one guarded read that runs from the buffer up to
// and including the index word, so a steady index costs two reads.
KeyStateCopy copy_game_key_state(std::uint64_t game_base);

// The navigation key that the numpad key sends without NumLock, 0 for none.
config::KeyCode numpad_twin(config::KeyCode key);

}  // namespace mx::controls
