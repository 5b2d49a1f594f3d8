#pragma once
// The supported build's code as far as the controls redirect it, laid into a
// stand-in image (the Wine stand-in game or the host tests' fake image): the
// 90 call and jump sites, each a 5-byte branch to a small stock function; the
// checked code bytes (the runtime's placeholders); the UI handler slot; the
// frame counter; the camera with its field of view; and functions with 0xCC
// padding between them, listed in an unwind table, where jump stubs can go.
// Written down here on its own, so the stand-ins never take a value from the
// runtime they test.

#include <cstdint>
#include <cstring>
#include <span>

#include "standin/supported_build.h"

namespace mx::standin {

struct GameBranch {
    std::uint32_t site;
    std::uint32_t stock;
    std::uint8_t opcode = 0xE8;  // E8 call, E9 jump
};

// In the order the controls install them.
inline constexpr GameBranch GAME_BRANCHES[] = {
    // action-value read
    {0x4DB8656, 0x4DB8680}, {0x501BD26, 0x4DB8680}, {0x4B7E1E, 0x4DB8680}, {0xB60186, 0x4DB8680},
    {0xB60298, 0x4DB8680}, {0xBE9C60, 0x4DB8680}, {0x43A2526, 0x4DB8680},
    // pressed bit: 40 calls, 2 tail jumps
    {0x42D83C, 0x7CCB90}, {0x42D967, 0x7CCB90}, {0x42D9C1, 0x7CCB90}, {0x42DA48, 0x7CCB90},
    {0x42DAB0, 0x7CCB90}, {0x6AC790, 0x7CCB90}, {0x7CCB76, 0x7CCB90}, {0x880687, 0x7CCB90},
    {0x88077F, 0x7CCB90}, {0x94F143, 0x7CCB90}, {0x97C28B, 0x7CCB90}, {0xA25296, 0x7CCB90},
    {0xBC11A5, 0x7CCB90}, {0xBC4EFB, 0x7CCB90}, {0xCDC8C9, 0x7CCB90}, {0x15956A5, 0x7CCB90},
    {0x15956DD, 0x7CCB90}, {0x18A80BE, 0x7CCB90}, {0x18A80FA, 0x7CCB90}, {0x18A91F1, 0x7CCB90},
    {0x2040C03, 0x7CCB90}, {0x2042A1A, 0x7CCB90}, {0x2042C24, 0x7CCB90}, {0x2042CF5, 0x7CCB90},
    {0x2EAE375, 0x7CCB90}, {0x2FE0F66, 0x7CCB90}, {0x3051B7E, 0x7CCB90}, {0x3051BBB, 0x7CCB90},
    {0x3051ECF, 0x7CCB90}, {0x3051F07, 0x7CCB90}, {0x36AC160, 0x7CCB90}, {0x36B62B8, 0x7CCB90},
    {0x36C3343, 0x7CCB90}, {0x382246F, 0x7CCB90}, {0x430D6A6, 0x7CCB90}, {0x46531C5, 0x7CCB90},
    {0x46642D3, 0x7CCB90}, {0x4756414, 0x7CCB90}, {0x4756450, 0x7CCB90}, {0x4FA545A, 0x7CCB90},
    {0x223DA40, 0x7CCB90, 0xE9}, {0x4ACD9D5, 0x7CCB90, 0xE9},
    // pad reader
    {0x7A4339, 0x439EEB0}, {0x7A4350, 0x439EEB0}, {0x7A4364, 0x439EEB0}, {0x7A4378, 0x439EEB0},
    {0x7A438C, 0x439EEB0}, {0x7A43A0, 0x439EEB0}, {0x7A43B4, 0x439EEB0}, {0x7A43CB, 0x439EEB0},
    {0x7A43E2, 0x439EEB0}, {0x7A43F6, 0x439EEB0}, {0x7A440A, 0x439EEB0}, {0x7A4421, 0x439EEB0},
    {0x7A4438, 0x439EEB0}, {0x7A444E, 0x439EEB0}, {0x7A4494, 0x439EEF0}, {0x7A44DD, 0x439EEF0},
    {0x7A4671, 0x1FEC90}, {0x7A4689, 0x20CD2B0},
    // input update
    {0x223303A, 0x41CB8E0},
    // mapping lookups
    {0x1D688A, 0x5091FF0}, {0x1D694B, 0x5091FF0}, {0xEEB022, 0x5091FF0}, {0xEEB14C, 0x5091FF0},
    {0xEEB209, 0x5091FF0}, {0x10E6C5A, 0x5091FF0}, {0x1B7ED1F, 0x5091FF0}, {0x41CBBFA, 0x5091FF0},
    {0x41CBD28, 0x5091FF0}, {0x41CC9D5, 0x5091FF0}, {0x41CCA84, 0x5091FF0}, {0x54CF830, 0x5091FF0},
    // world map camera and cursor
    {0x2322EC3, 0x2324020}, {0x2323392, 0x23246D0},
    // equip
    {0x532BBD, 0x5332F0}, {0xA4AB54, 0x5332F0}, {0x1463C01, 0x5332F0},
    // UI frame job
    {0xCAB155, 0xCAB350}, {0x22B32D9, 0xCAB350},
    // look
    {0x3220CD3, 0xE4E3D0}, {0x420A142, 0xE4E3D0},
    // vehicle camera auto-center
    {0x7C5EE1, 0xB69900},
};
static_assert(sizeof GAME_BRANCHES / sizeof GAME_BRANCHES[0] == 90);

inline constexpr std::uint32_t GAME_INPUT_UPDATE_SITE = 0x223303A;
inline constexpr std::uint32_t GAME_INPUT_UPDATE = 0x41CB8E0;
inline constexpr std::uint32_t GAME_UI_HANDLER_SLOT = 0x619E1A0;
inline constexpr std::uint32_t GAME_UI_HANDLER = 0x583F9B0;
inline constexpr std::uint32_t GAME_FRAME_COUNTER = 0xA95835C;
inline constexpr std::uint32_t GAME_CAMERA_POINTER = 0x99FECE8;
inline constexpr std::uint32_t GAME_CAMERA = 0xA200000;  // the camera object, in the stand-in's room
inline constexpr std::uint32_t GAME_FIELD_OF_VIEW = GAME_CAMERA + 0x1D0;
inline constexpr std::uint32_t GAME_LOOK = 0xE4E3D0;
// The keyboard device's index function and the attach to the player's
// mapper, whose first device slot holds the index.
inline constexpr std::uint32_t GAME_DEVICE_INDEX = 0x54579F0;
inline constexpr std::uint32_t GAME_ATTACH_DEVICE = 0x41C9310;
inline constexpr std::uint32_t GAME_MAPPER_DEVICE_SLOT = 0xAB7A0E8;
inline constexpr std::uint8_t GAME_KEYBOARD_INDEX = 5;
// The player's controls' keyboard event handler, which the native key events
// go to once the device is on the player's mapper.
inline constexpr std::uint32_t GAME_KEY_EVENT = 0x41C94D0;

// Functions with padding between them, and their unwind table.
inline constexpr std::uint32_t GAME_PADDED_CODE = 0xA100000;
inline constexpr std::uint32_t GAME_PADDED_FUNCTIONS = 48;
inline constexpr std::uint32_t GAME_PADDED_STRIDE = 64;
inline constexpr std::uint32_t GAME_UNWIND_TABLE = 0xA110000;
inline constexpr std::uint32_t GAME_UNWIND_TABLE_SIZE = 12 * GAME_PADDED_FUNCTIONS;

// The input-update site sits in a callable caller: sub rsp, 28h; call; add
// rsp, 28h; ret, from the site - 4.
inline constexpr std::uint32_t GAME_INPUT_UPDATE_CALLER = GAME_INPUT_UPDATE_SITE - 4;

// The UI frame job's two sites sit in callers of the same form, which hand
// their first argument on to the job: void caller(u64 job_arg).
inline constexpr std::uint32_t GAME_UI_FRAME_JOB_SITES[] = {0xCAB155, 0x22B32D9};
inline constexpr std::uint32_t GAME_UI_FRAME_JOB_CALLERS[] = {0xCAB155 - 4, 0x22B32D9 - 4};

// Wraps the call at `site` in a callable caller of the game's form: sub rsp,
// 28h from site - 4, the site's call, then add rsp, 28h; ret. The arguments
// pass on in their registers. Returns the caller's RVA.
template <class Image>
std::uint32_t place_site_caller(Image&& image, std::uint32_t site) {
    const std::uint8_t enter[4] = {0x48, 0x83, 0xEC, 0x28};
    const std::uint8_t leave[5] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
    image.place_bytes(site - 4, enter);
    image.place_bytes(site + 5, leave);
    return site - 4;
}

// `Image` has place_bytes(rva, span<const uint8_t>) and place<T>(rva, value).
template <class Image>
void place_controls_game_code(Image&& image, std::uint64_t base) {
    auto branch = [&](std::uint32_t site, std::uint32_t target, std::uint8_t opcode) {
        std::uint8_t code[5] = {opcode};
        std::int32_t rel = static_cast<std::int32_t>(target - (site + 5));
        std::memcpy(code + 1, &rel, 4);
        image.place_bytes(site, code);
    };
    // Every stock function returns at once (after its checked bytes, which
    // are no-ops).
    for (const GameBranch& b : GAME_BRANCHES) image.template place<std::uint8_t>(b.stock, 0xC3);
    image.template place<std::uint8_t>(GAME_UI_HANDLER, 0xC3);
    for (const StandinCode& code : GAME_STOCK_CODE) {
        image.place_bytes(code.rva, {code.bytes, code.length});
        image.template place<std::uint8_t>(code.rva + code.length, 0xC3);
    }
    // The look function's first 18 bytes run on into the 6 after them.
    for (const GameBranch& b : GAME_BRANCHES) branch(b.site, b.stock, b.opcode);

    const std::uint8_t enter[4] = {0x48, 0x83, 0xEC, 0x28};
    const std::uint8_t leave[5] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
    image.place_bytes(GAME_INPUT_UPDATE_CALLER, enter);
    image.place_bytes(GAME_INPUT_UPDATE_SITE + 5, leave);
    for (std::uint32_t site : GAME_UI_FRAME_JOB_SITES) {
        image.place_bytes(site - 4, enter);
        image.place_bytes(site + 5, leave);
    }

    image.template place<std::uint64_t>(GAME_UI_HANDLER_SLOT, base + GAME_UI_HANDLER);
    image.template place<std::uint32_t>(GAME_FRAME_COUNTER, 0);
    image.template place<std::uint64_t>(GAME_CAMERA_POINTER, base + GAME_CAMERA);
    image.template place<float>(GAME_FIELD_OF_VIEW, 60.0f);
    // The keyboard device registered and on the player's mapper already, so
    // the controls leave it be and send it the native key events, which its
    // handler takes and drops; a scenario about the device or the keys lays
    // out its own.
    const std::uint8_t device_index[3] = {0xB0, GAME_KEYBOARD_INDEX, 0xC3};  // mov al, 5; ret
    image.place_bytes(GAME_DEVICE_INDEX, device_index);
    image.template place<std::uint8_t>(GAME_ATTACH_DEVICE, 0xC3);
    image.template place<std::uint8_t>(GAME_MAPPER_DEVICE_SLOT, GAME_KEYBOARD_INDEX);
    image.template place<std::uint8_t>(GAME_KEY_EVENT, 0xC3);

    std::uint8_t padded[GAME_PADDED_STRIDE];
    std::memset(padded, 0xCC, sizeof padded);
    padded[0] = 0xC3;
    for (std::uint32_t i = 0; i < GAME_PADDED_FUNCTIONS; ++i) {
        std::uint32_t begin = GAME_PADDED_CODE + GAME_PADDED_STRIDE * i;
        image.place_bytes(begin, padded);
        const std::uint32_t entry[3] = {begin, begin + 1, 0};
        image.template place<decltype(entry)>(GAME_UNWIND_TABLE + 12 * i, entry);
    }
}

}  // namespace mx::standin
