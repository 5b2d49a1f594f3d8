#pragma once
// Stage 4 of the per-frame step: the keyboard. The game's own 256-byte key
// state is copied, every key the configuration uses is decided, and the
// frame's down keys, pad and mouse evidence go on to the later stages.

#include <cstdint>

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// The game keeps two key-state buffers (the second right after the first)
// and an index word whose bit 0 names the one it fills now.
inline constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
inline constexpr std::uint32_t KEY_BUFFER_INDEX_RVA = 0x9AB1AE8;
inline constexpr std::uint32_t KEY_STATE_COPIES = 4;

struct KeyStateCopy {
    std::uint8_t keys[256];  // bit 7 set = down
};

// A stable copy of the buffer the game fills: after each copy the index is
// read again, and a changed index means another copy, up to four; the
// fourth is used as it is. Without an image, or when a read fails, the copy
// is all zero. Each copy is one guarded read that runs from the buffer up to
// and including the index word, so a steady index costs two reads.
KeyStateCopy copy_game_key_state(std::uint64_t game_base);

// A mouse button (1, 2, 4, 5, 6): its latch or its current state, unless the
// game-window procedure swallows it (a click that gave the window the focus
// stays up until the button is let go once; a button found up is no longer
// swallowed). Always up without the focus.
bool mouse_key_down(config::KeyCode key, std::uint32_t latches, bool focus);

// The navigation key that the numpad key sends without NumLock, 0 for none.
config::KeyCode numpad_twin(config::KeyCode key);

}  // namespace mx::controls
