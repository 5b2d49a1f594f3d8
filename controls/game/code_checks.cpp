/*
 * Finds an image's size by walking its PE headers, and compares a function's first bytes with a
 * stored copy. Either check turns a failed read into its negative answer, 0 or false.
 */
#include "controls/game/code_checks.h"

#include "host/game/game_memory.h"
#include "host/game/supported_build.h"

namespace mx::controls {

std::uint32_t game_image_size(std::uint64_t image) {
    if (image == 0) return 0;
    auto nt_offset = read_game<std::uint32_t>(image + 0x3C);
    if (!nt_offset) return 0;
    // NT signature (4) + file header (20), then SizeOfImage at 56 in the optional header.
    return read_game<std::uint32_t>(image + *nt_offset + 24 + 56).value_or(0);
}

bool game_code_matches(std::uint64_t image, std::uint32_t rva) {
    const supported_build::StockCode* stock = supported_build::stock_code(rva);
    if (stock == nullptr || image == 0) return false;
    // The buffer has the table entry's full capacity, but only `length` bytes are read and
    // compared.
    std::uint8_t code[sizeof stock->bytes];
    if (!read_game_memory(image + rva, code, stock->length)) return false;
    for (std::uint8_t i = 0; i < stock->length; ++i)
        if (code[i] != stock->bytes[i]) return false;
    return true;
}

}  // namespace mx::controls
