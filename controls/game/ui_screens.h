#pragma once
// The game's UI screen table: whether a screen, named by its hash, is up.
// The game keeps no flag for its phone or its car menu; a screen object in
// this table, of the screen class and in the shown state, is the only sign.

#include <cstdint>

namespace mx::controls {

// The table pointer's RVA and the layout behind it.
inline constexpr std::uint32_t UI_SCREEN_TABLE_RVA = 0x999ABD8;
inline constexpr std::uint32_t UI_SCREEN_ENTRIES = 0x20;  // u64: the sorted 16-byte entries
inline constexpr std::uint32_t UI_SCREEN_COUNT = 0x28;    // u16: 1..UI_SCREEN_LIMIT
inline constexpr std::uint32_t UI_SCREEN_LIMIT = 4096;
// The screen class's table holds this (image base + RVA) at + 0x28.
inline constexpr std::uint32_t UI_SCREEN_CLASS_RVA = 0x4DF8430;

inline constexpr std::uint32_t PHONE_SCREEN = 0xC44A10D7;
inline constexpr std::uint32_t CAR_MENU_SCREEN = 0x4CE02008;

// Every read is guarded; a failed or implausible read is "not up", except the
// screen's two state words, whose unreadable forms do not veto it. The search
// is a binary search over the entries (at most 13 reads of hashes).
bool is_ui_screen_up(std::uint64_t game_image, std::uint32_t hash);

}  // namespace mx::controls
