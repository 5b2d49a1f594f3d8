#pragma once
// The supported build's code as far as the key caps redirect it, laid into a
// stand-in image: the twelve call and jump sites of the nine rows, each a
// 5-byte branch to a stock function that returns at once (tests put their own
// functions over them), the icon-source slot holding its stock function, and
// a callable caller around the UI file lookup's site. Written down here on
// its own, so the stand-ins never take a value from the runtime they test.

#include <cstdint>
#include <cstring>

#include "standin/game_code.h"

namespace mx::standin {

// In the order the key caps install them.
inline constexpr GameBranch KEYCAP_BRANCHES[] = {
    {0x1A300B0, 0x1A30100},                           // UI file lookup
    {0x1BE3FC7, 0x2A52D80},                           // prompt icons
    {0x1BE3E06, 0x5B6C900}, {0x1BE4755, 0x5B6C900},  // token resolver
    {0x58C95A6, 0x591980},                            // hint update
    {0x1B4E61F, 0x1B4E7C0}, {0x1B4E791, 0x1B4E7C0},  // button icons
    {0x2272103, 0x22D97D0}, {0x227220E, 0x22D97D0},  // lock tool gauges
    {0x36E9084, 0x22720E0},                           // snap gun's mouse picture
    {0x5727186, 0x5727260}, {0x57271AA, 0x5727260, 0xE9},  // gauge icons: a call and a tail jump
};

inline constexpr std::uint32_t GAME_UI_FILE_LOOKUP_SITE = 0x1A300B0;
inline constexpr std::uint32_t GAME_UI_FILE_LOOKUP = 0x1A30100;
inline constexpr std::uint32_t GAME_ICON_SOURCE_SLOT = 0x62F3370;
inline constexpr std::uint32_t GAME_ICON_SOURCE = 0x1D87150;

// The lookup's site sits in a callable caller, like the input update's: sub
// rsp, 28h; call; add rsp, 28h; ret, from the site - 4. It hands its four
// argument registers to the lookup and returns its RAX.
inline constexpr std::uint32_t GAME_UI_FILE_LOOKUP_CALLER = GAME_UI_FILE_LOOKUP_SITE - 4;

// The stand-in's UI file lookup finds every file: it answers the name it was
// given (mov rax, rdx; ret).
inline constexpr std::uint8_t GAME_UI_FILE_LOOKUP_CODE[] = {0x48, 0x89, 0xD0, 0xC3};

// The key caps are set up in the runtime's process attach, before any
// scenario code runs, so the key caps' stand-in game (standin-game-keycaps.exe)
// carries their code from its load (tools/pe-patch lays it in,
// standin/windows.cmake names the bytes): the lookup's caller with its site,
// the lookup, the sites of the other rows (their stock functions are put
// there by the scenario that enters them), and functions padded with 0xCC,
// room for a jump stub to each of the runtime's entry points, listed in an
// exception table of the image's own functions and these.
inline constexpr std::uint32_t GAME_LOAD_PADDED_CODE = 0x1A30400;
inline constexpr std::uint32_t GAME_LOAD_PADDED_FUNCTIONS = 16;
inline constexpr std::uint32_t GAME_LOAD_PADDED_STRIDE = 64;
inline constexpr std::uint32_t GAME_LOAD_EXCEPTION_TABLE = 0x1A31000;

// `Image` has place_bytes(rva, span<const uint8_t>) and place<T>(rva, value).
template <class Image>
void place_keycap_game_code(Image&& image, std::uint64_t base) {
    for (const GameBranch& b : KEYCAP_BRANCHES) {
        image.template place<std::uint8_t>(b.stock, 0xC3);
        std::uint8_t code[5] = {b.opcode};
        std::int32_t rel = static_cast<std::int32_t>(b.stock - (b.site + 5));
        std::memcpy(code + 1, &rel, 4);
        image.place_bytes(b.site, code);
    }
    image.place_bytes(GAME_UI_FILE_LOOKUP, GAME_UI_FILE_LOOKUP_CODE);
    image.template place<std::uint8_t>(GAME_ICON_SOURCE, 0xC3);
    image.template place<std::uint64_t>(GAME_ICON_SOURCE_SLOT, base + GAME_ICON_SOURCE);
    const std::uint8_t enter[4] = {0x48, 0x83, 0xEC, 0x28};
    const std::uint8_t leave[5] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
    image.place_bytes(GAME_UI_FILE_LOOKUP_CALLER, enter);
    image.place_bytes(GAME_UI_FILE_LOOKUP_SITE + 5, leave);
}

}  // namespace mx::standin
