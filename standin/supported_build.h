#pragma once
// The supported game build as the stand-ins reproduce it: what its executable's
// headers say and where its import directory lies. Written down here on its
// own so that the stand-ins never take a value from the runtime they test.

#include <cstdint>

namespace mx::standin {

inline constexpr std::uint32_t GAME_TIME_DATE_STAMP = 0x6AF783D4;
inline constexpr std::uint32_t GAME_SIZE_OF_IMAGE = 0x0B06D000;
inline constexpr std::uint64_t GAME_PREFERRED_BASE = 0x140000000;
inline constexpr std::uint32_t GAME_IMPORT_DIR_RVA = 0x6791AB4;
inline constexpr std::uint32_t GAME_IMPORT_DIR_SIZE = 0x564;

// The stand-in game's own code and data end below this RVA; from here to the
// image's end everything is zero-filled, writable and executable room where
// scenarios place the game's data and functions.
inline constexpr std::uint32_t GAME_ROOM_START = 0x1C0000;

// Name of the section that holds that room in the stand-in game.
inline constexpr char GAME_ROOM_SECTION[] = ".game";

}  // namespace mx::standin
