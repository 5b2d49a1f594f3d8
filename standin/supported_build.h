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

// The supported build's code bytes at the RVAs the runtime checks, as the
// placeholders of the runtime's table hold them (the real bytes are not in
// this tree): the stand-ins place them, so the checks pass against them.
struct StandinCode {
    std::uint32_t rva;
    std::uint8_t bytes[24];
    std::uint8_t length;
};
inline constexpr StandinCode GAME_STOCK_CODE[] = {
    // camera heading / pitch getters and setters
    {0x422C810, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    {0x422C950, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    {0x422CE20, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    {0x422CFC0, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
};

// Where the game keeps its action hash table (858 u32 in index order).
inline constexpr std::uint32_t GAME_ACTION_TABLE_RVA = 0x6191240;

}  // namespace mx::standin
