#pragma once
// The key caps' game after the controls' game code is laid over it: the
// exception directory as it loaded (the game's own functions and the padded
// ones the key caps' set-up placed its stubs in) with the controls' padded
// functions after it, so that the controls' stubs find room where the key
// caps' search left off.

#include <cstdint>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game_code.h"

namespace mx::standin {

inline constexpr std::uint32_t MERGED_UNWIND_TABLE = 0xA120000;

inline void append_padded_functions(const GameImage& game, ExceptionDirectory load) {
    std::vector<std::uint8_t> table(game.at(load.rva), game.at(load.rva) + load.size);
    table.insert(table.end(), game.at(GAME_UNWIND_TABLE), game.at(GAME_UNWIND_TABLE) + GAME_UNWIND_TABLE_SIZE);
    game.place_bytes(MERGED_UNWIND_TABLE, table);
    game.swap_exception_directory({MERGED_UNWIND_TABLE, static_cast<std::uint32_t>(table.size())});
}

}  // namespace mx::standin
