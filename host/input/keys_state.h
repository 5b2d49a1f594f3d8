#pragma once
// Whether a key is held right now: GetAsyncKeyState on Windows; on the native
// host the mouse buttons come from the native pointer and every other key from
// the game's own key-state array.

#include <cstdint>

namespace mx {

// The game keeps two 256-byte key-state arrays and flips between them: bit 0
// of the u32 at FLIP selects the second one. A key is down when bit 7 of its
// byte is set.
constexpr std::uint32_t GAME_KEY_STATE_RVA = 0x9AB17E8;
constexpr std::uint32_t GAME_KEY_STATE_FLIP_RVA = 0x9AB1AE8;

bool is_key_down(std::uint16_t virtual_key);

}  // namespace mx
