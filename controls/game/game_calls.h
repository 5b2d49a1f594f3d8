#pragma once
// The redirects' side of the seam to the game: typed calls of game functions
// at an address. Stores into game objects go through write_game and its rule
// (host/game/game_memory.h).

#include <cstdint>

// The Windows x64 convention the game's functions use, on every platform.
#define MX_GAME_ABI __attribute__((ms_abi))

namespace mx::controls {

// The game function at `address`, typed as the caller declares it.
template <class Fn>
Fn* game_function(std::uint64_t address) {
    return reinterpret_cast<Fn*>(address);
}

}  // namespace mx::controls
