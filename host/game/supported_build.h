#pragma once
// The one game build the runtime supports: its header values, and the code
// bytes the runtime compares before it relies on a game function.
//
// The stock code bytes can only be read off the real game executable, which
// this tree does not have. Until they are filled in, each entry holds a
// PLACEHOLDER: a no-op of the entry's length (0F 1F 84 00 00 00 00 00 for 8
// bytes, runs of the recommended multi-byte no-ops for others), which the stand-in
// game places at the same RVAs in front of its own code. Against the real
// game a placeholder never matches, so every check that uses one fails and
// its feature stays off; nothing here makes a check pass by itself.

// PLACEHOLDER: how many of its caller's stack slots (arguments five and on) a
// shim hands on to a stock function it calls (host/game/shim_kit.h). The button-icon,
// lock-tool and snap-gun functions take more than four arguments, how many only
// the real executable shows; 12 covers every count seen so far. Plain
// preprocessor text, so the shims' assembly reads it too.
#define MX_SHIM_STACK_SLOTS 12

#ifndef __ASSEMBLER__
#include <cstdint>
#include <span>

namespace mx::supported_build {

constexpr std::uint32_t SHIM_STACK_SLOTS = MX_SHIM_STACK_SLOTS;

constexpr std::uint32_t TIME_DATE_STAMP = 0x6AF783D4;
constexpr std::uint32_t SIZE_OF_IMAGE = 0x0B06D000;
// Low half: the import directory's RVA; high half: its size.
constexpr std::uint64_t IMPORT_DIRECTORY = 0x0000056406791AB4;
// Where messages place game addresses: this base plus the RVA.
constexpr std::uint64_t PREFERRED_BASE = 0x140000000;

// A game address as messages show it: where it lies when the image sits at
// its preferred base (the live address is game_address, host/game/game_image.h).
constexpr std::uint64_t preferred_address(std::uint32_t rva) { return PREFERRED_BASE + rva; }

// The function the native host's own keyboard and mouse mode rewrites.
constexpr std::uint32_t HOST_KEYBOARD_MODE_RVA = 0x1D67C0;
// The button-icon function the native host's own key prompts rewrite.
constexpr std::uint32_t BUTTON_ICON_RVA = 0x1B4E7C0;

struct StockCode {
    std::uint32_t rva;
    std::uint8_t bytes[24];
    std::uint8_t length;
};

// No-ops of each length, made of whole instructions: the look prologue's is run.
#define MX_PLACEHOLDER_5 {0x0F, 0x1F, 0x44, 0x00, 0x00}
#define MX_PLACEHOLDER_6 {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}
#define MX_PLACEHOLDER_7 {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}
#define MX_PLACEHOLDER_8 {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}
#define MX_PLACEHOLDER_9 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}
#define MX_PLACEHOLDER_10 {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x90}
#define MX_PLACEHOLDER_11 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x90}
#define MX_PLACEHOLDER_12 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x1F, 0x00}
#define MX_PLACEHOLDER_14 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x1F, 0x44, 0x00, 0x00}
#define MX_PLACEHOLDER_18 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}

// First code bytes of game functions, by RVA.
constexpr StockCode STOCK_CODE[] = {
    {HOST_KEYBOARD_MODE_RVA, MX_PLACEHOLDER_8, 8},
    {BUTTON_ICON_RVA, MX_PLACEHOLDER_8, 8},
    // The camera's heading and pitch getters and setters the direct camera calls.
    {0x422C810, MX_PLACEHOLDER_9, 9},
    {0x422C950, MX_PLACEHOLDER_9, 9},
    {0x422CE20, MX_PLACEHOLDER_9, 9},
    {0x422CFC0, MX_PLACEHOLDER_9, 9},
    // The world map's functions the map redirects rely on.
    {0x22DA980, MX_PLACEHOLDER_8, 8},
    {0x22DA8C0, MX_PLACEHOLDER_8, 8},
    {0x23246D0, MX_PLACEHOLDER_8, 8},
    {0x23240C0, MX_PLACEHOLDER_8, 8},
    {0x2324060, MX_PLACEHOLDER_8, 8},
    {0x22DAAC0, MX_PLACEHOLDER_8, 8},
    {0x22DAF20, MX_PLACEHOLDER_12, 12},
    {0x22C9BE0, MX_PLACEHOLDER_5, 5},
    {0x2324120, MX_PLACEHOLDER_6, 6},
    {0x22DDFC0, MX_PLACEHOLDER_11, 11},
    // The equip function.
    {0x5332F0, MX_PLACEHOLDER_7, 7},
    // The UI functions the menu hover relies on; the first is the UI system's message handler.
    {0x583F9B0, MX_PLACEHOLDER_8, 8},
    {0xCAB350, MX_PLACEHOLDER_8, 8},
    {0x108ABF0, MX_PLACEHOLDER_8, 8},
    {0x232F250, MX_PLACEHOLDER_8, 8},
    {0x2A295F0, MX_PLACEHOLDER_8, 8},
    {0x8E84E0, MX_PLACEHOLDER_8, 8},
    {0x2A2BC50, MX_PLACEHOLDER_8, 8},
    {0x232E580, MX_PLACEHOLDER_8, 8},
    {0x232F300, MX_PLACEHOLDER_8, 8},
    {0x2A28670, MX_PLACEHOLDER_8, 8},
    {0x2A28820, MX_PLACEHOLDER_8, 8},
    // The look function's first 18 bytes (whole instructions without a RIP-relative
    // operand: the bypass page runs them) and the 6 after them.
    {0xE4E3D0, MX_PLACEHOLDER_18, 18},
    {0xE4E3E2, MX_PLACEHOLDER_6, 6},
    // The vehicle camera's auto-center update.
    {0xB69900, MX_PLACEHOLDER_14, 14},
    // The field-of-view getter and the instruction that loads the value.
    {0x5073C10, MX_PLACEHOLDER_8, 8},
    {0x3CE2089, MX_PLACEHOLDER_8, 8},
    // The game's compare of its listener registry flag, which automatic device mode relies on.
    {0x97C37C, MX_PLACEHOLDER_7, 7},
    // The notification feed's gate and post functions (toasts).
    {0x225C3B0, MX_PLACEHOLDER_10, 10},
    {0x225CAA0, MX_PLACEHOLDER_10, 10},
    // The input mapper's lookup of an action's mappings.
    {0x501BDD0, MX_PLACEHOLDER_8, 8},
    // The UI functions the pressure meter's picture is made and drawn with.
    {0x4F97130, MX_PLACEHOLDER_10, 10},
    {0x14E7EB0, MX_PLACEHOLDER_10, 10},
    {0x5A99D30, MX_PLACEHOLDER_10, 10},
    {0x4FC1290, MX_PLACEHOLDER_10, 10},
    {0x198D1D0, MX_PLACEHOLDER_10, 10},
    {0x3B530, MX_PLACEHOLDER_10, 10},
    {0x5F00D80, MX_PLACEHOLDER_10, 10},
    {0x59D520, MX_PLACEHOLDER_10, 10},
    {0x5A35620, MX_PLACEHOLDER_10, 10},
    {0x1CBFCD0, MX_PLACEHOLDER_10, 10},
    {0x59CAB0, MX_PLACEHOLDER_10, 10},
    {0x1B17990, MX_PLACEHOLDER_10, 10},
    {0x19C36E0, MX_PLACEHOLDER_10, 10},
    {0x102D7C0, MX_PLACEHOLDER_10, 10},
    {0x102D8E0, MX_PLACEHOLDER_10, 10},
    {0x4B40, MX_PLACEHOLDER_10, 10},
    {0x4D9DAB0, MX_PLACEHOLDER_10, 10},
    {0x45F7ED0, MX_PLACEHOLDER_10, 10},
    {0xEAEC00, MX_PLACEHOLDER_10, 10},
};

#undef MX_PLACEHOLDER_5
#undef MX_PLACEHOLDER_6
#undef MX_PLACEHOLDER_7
#undef MX_PLACEHOLDER_8
#undef MX_PLACEHOLDER_9
#undef MX_PLACEHOLDER_10
#undef MX_PLACEHOLDER_11
#undef MX_PLACEHOLDER_12
#undef MX_PLACEHOLDER_14
#undef MX_PLACEHOLDER_18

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
#endif  // __ASSEMBLER__
