#pragma once
// The redirects' side of the seam to the game: typed calls of game functions
// at an address, and the few stores into game objects. A store goes only
// through an address derived from a pointer that was just read and passed
// its plausibility test; the redirects never read through these.

#include <cstdint>
#include <cstring>
#include <type_traits>

// The Windows x64 convention the game's functions use, on every platform.
#define MX_GAME_ABI __attribute__((ms_abi))

namespace mx::controls {

// The game function at `address`, typed as the caller declares it.
template <class Fn>
Fn* game_function(std::uint64_t address) {
    return reinterpret_cast<Fn*>(address);
}

template <class T>
    requires(!std::is_pointer_v<T>)
void store_game(std::uint64_t address, T value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

// A pointer the game hands over that may be followed: inside the user range
// and aligned to `align`.
inline bool plausible(std::uint64_t p, std::uint64_t lowest, std::uint64_t highest, std::uint64_t align) {
    return p >= lowest && p <= highest && p % align == 0;
}

}  // namespace mx::controls
