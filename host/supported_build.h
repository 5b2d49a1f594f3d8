#pragma once
// The one game build the runtime supports: its header values, and the code
// bytes the runtime compares before it relies on a game function.
//
// The stock code bytes can only be read off the real game executable, which
// this tree does not have. Until they are filled in, each entry holds a
// PLACEHOLDER: an 8-byte no-op (0F 1F 84 00 00 00 00 00), which the stand-in
// game places at the same RVAs in front of its own code. Against the real
// game a placeholder never matches, so every check that uses one fails and
// its feature stays off; nothing here makes a check pass by itself.

#include <cstdint>
#include <span>

namespace mx::supported_build {

constexpr std::uint32_t TIME_DATE_STAMP = 0x6AF783D4;
constexpr std::uint32_t SIZE_OF_IMAGE = 0x0B06D000;
// Low half: the import directory's RVA; high half: its size.
constexpr std::uint64_t IMPORT_DIRECTORY = 0x0000056406791AB4;
// Where messages place game addresses: this base plus the RVA.
constexpr std::uint64_t PREFERRED_BASE = 0x140000000;

struct StockCode {
    std::uint32_t rva;
    std::uint8_t bytes[24];
    std::uint8_t length;
};

#define MX_PLACEHOLDER_8 {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}
// A 9-byte no-op (66 0F 1F 84 00 00 00 00 00).
#define MX_PLACEHOLDER_9 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}

// First code bytes of game functions, by RVA.
constexpr StockCode STOCK_CODE[] = {
    // The function the native host's own keyboard and mouse mode rewrites.
    {0x1D67C0, MX_PLACEHOLDER_8, 8},
    // The button-icon function the native host's key prompts rewrite.
    {0x1B4E7C0, MX_PLACEHOLDER_8, 8},
    // The camera's heading and pitch getters and setters the direct camera calls.
    {0x422C810, MX_PLACEHOLDER_9, 9},
    {0x422C950, MX_PLACEHOLDER_9, 9},
    {0x422CE20, MX_PLACEHOLDER_9, 9},
    {0x422CFC0, MX_PLACEHOLDER_9, 9},
};

#undef MX_PLACEHOLDER_8
#undef MX_PLACEHOLDER_9

constexpr const StockCode* stock_code(std::uint32_t rva) {
    for (const StockCode& entry : STOCK_CODE)
        if (entry.rva == rva) return &entry;
    return nullptr;
}

// True when the image holds the stock bytes at `rva` (false for an RVA the
// table does not know).
inline bool has_stock_code(std::uintptr_t image, std::uint32_t rva) {
    const StockCode* entry = stock_code(rva);
    if (entry == nullptr) return false;
    const auto* code = reinterpret_cast<const std::uint8_t*>(image + rva);
    for (std::uint8_t i = 0; i < entry->length; ++i)
        if (code[i] != entry->bytes[i]) return false;
    return true;
}

}  // namespace mx::supported_build
