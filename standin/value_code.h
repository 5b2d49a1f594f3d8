#pragma once
// Callable callers around the supported build's action-value, pressed-bit
// and pad-reader sites, laid into a stand-in image after its game code, so
// a test (or the Wine stand-in game) enters each site the way the game's
// code does: the action-value callers keep the action key in RDI (RSI at the
// five second-kind sites), as the game's callers do, and hand the read's
// result back. The stock action-value read answers the value record of the
// key it is given (the pointer at key + 8, 0 for key 0); the stock pressed
// bit answers "not pressed". Written down here on its own, like game_code.h.

#include <cstdint>

namespace mx::standin {

inline constexpr std::uint32_t GAME_ACTION_VALUE_READ = 0x4DB8680;
inline constexpr std::uint32_t GAME_ACTION_VALUE_MAIN_SITE = 0x4DB8656;
inline constexpr std::uint32_t GAME_ACTION_VALUE_C_SITE = 0x501BD26;
inline constexpr std::uint32_t GAME_ACTION_VALUE_B_SITES[] = {0x4B7E1E, 0xB60186, 0xB60298, 0xBE9C60, 0x43A2526};
inline constexpr std::uint32_t GAME_PRESSED_BIT = 0x7CCB90;
inline constexpr std::uint32_t GAME_PRESSED_BIT_CALL_SITES[] = {
    0x42D83C,  0x42D967,  0x42D9C1,  0x42DA48,  0x42DAB0,  0x6AC790,  0x7CCB76,  0x880687,  0x88077F,  0x94F143,
    0x97C28B,  0xA25296,  0xBC11A5,  0xBC4EFB,  0xCDC8C9,  0x15956A5, 0x15956DD, 0x18A80BE, 0x18A80FA, 0x18A91F1,
    0x2040C03, 0x2042A1A, 0x2042C24, 0x2042CF5, 0x2EAE375, 0x2FE0F66, 0x3051B7E, 0x3051BBB, 0x3051ECF, 0x3051F07,
    0x36AC160, 0x36B62B8, 0x36C3343, 0x382246F, 0x430D6A6, 0x46531C5, 0x46642D3, 0x4756414, 0x4756450, 0x4FA545A,
};
// Tail calls of the game: a caller enters the jump site itself.
inline constexpr std::uint32_t GAME_PRESSED_BIT_JUMP_SITES[] = {0x223DA40, 0x4ACD9D5};
inline constexpr std::uint32_t GAME_PAD_BUTTON_SITES[] = {0x7A4339, 0x7A4350, 0x7A4364, 0x7A4378, 0x7A438C,
                                                          0x7A43A0, 0x7A43B4, 0x7A43CB, 0x7A43E2, 0x7A43F6,
                                                          0x7A440A, 0x7A4421, 0x7A4438, 0x7A444E};
inline constexpr std::uint32_t GAME_LEFT_TRIGGER_SITE = 0x7A4494;
inline constexpr std::uint32_t GAME_RIGHT_TRIGGER_SITE = 0x7A44DD;
inline constexpr std::uint32_t GAME_FIRST_STICK_SITE = 0x7A4671;
inline constexpr std::uint32_t GAME_SECOND_STICK_SITE = 0x7A4689;

// The game's value record of an action, as its read returns it (its first
// 48 bytes; the ring of source entries it points at lies elsewhere).
struct GameValueRecord {
    std::uint32_t source = 0;
    float value = 0.0f;
    std::uint32_t previous_source = 0;
    float previous = 0.0f;
    std::uint8_t copied[8] = {};
    std::uint32_t capacity = 0;
    std::uint32_t entry_count = 0;
    std::uint64_t entries = 0;
    std::uint32_t head = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(GameValueRecord) == 48);

// The caller of an action-value site: u64 caller(a1, a2, flag, key).
inline constexpr std::uint32_t action_value_caller(std::uint32_t site) { return site - 8; }
// The caller of a pressed-bit or pad site: its arguments go on to the site.
inline constexpr std::uint32_t plain_caller(std::uint32_t site) { return site - 4; }

template <class Image>
void place_value_read_callers(Image&& image) {
    // push rdi / rsi; sub rsp, 20h; mov rdi / rsi, r9 | site | add rsp, 20h; pop; ret
    auto key_caller = [&](std::uint32_t site, bool rsi) {
        const std::uint8_t enter[8] = {static_cast<std::uint8_t>(rsi ? 0x56 : 0x57), 0x48, 0x83, 0xEC, 0x20,
                                       0x4C, 0x89, static_cast<std::uint8_t>(rsi ? 0xCE : 0xCF)};
        const std::uint8_t leave[6] = {0x48, 0x83, 0xC4, 0x20, static_cast<std::uint8_t>(rsi ? 0x5E : 0x5F), 0xC3};
        image.place_bytes(action_value_caller(site), enter);
        image.place_bytes(site + 5, leave);
    };
    key_caller(GAME_ACTION_VALUE_MAIN_SITE, false);
    key_caller(GAME_ACTION_VALUE_C_SITE, false);
    for (std::uint32_t site : GAME_ACTION_VALUE_B_SITES) key_caller(site, true);

    // sub rsp, 28h | site | add rsp, 28h; ret
    const std::uint8_t enter[4] = {0x48, 0x83, 0xEC, 0x28};
    const std::uint8_t leave[5] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
    auto plain = [&](std::uint32_t site) {
        image.place_bytes(plain_caller(site), enter);
        image.place_bytes(site + 5, leave);
    };
    for (std::uint32_t site : GAME_PRESSED_BIT_CALL_SITES) plain(site);
    for (std::uint32_t site : GAME_PAD_BUTTON_SITES) plain(site);
    plain(GAME_LEFT_TRIGGER_SITE);
    plain(GAME_RIGHT_TRIGGER_SITE);
    plain(GAME_FIRST_STICK_SITE);
    plain(GAME_SECOND_STICK_SITE);

    // test r9, r9; jz zero; mov rax, [r9 + 8]; ret; zero: xor eax, eax; ret
    const std::uint8_t read[] = {0x4D, 0x85, 0xC9, 0x74, 0x05, 0x49, 0x8B, 0x41, 0x08, 0xC3, 0x31, 0xC0, 0xC3};
    image.place_bytes(GAME_ACTION_VALUE_READ, read);
    // xor eax, eax; ret
    const std::uint8_t not_pressed[] = {0x31, 0xC0, 0xC3};
    image.place_bytes(GAME_PRESSED_BIT, not_pressed);
}

}  // namespace mx::standin
