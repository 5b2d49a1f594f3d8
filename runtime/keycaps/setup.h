#pragma once
// The key caps switched on by the runtime's start, once, on the loader
// thread, after the game folder is known: a fresh key-cap state, the icon
// library, the settings read once, the state published, then the nine places
// of the game's code through which its prompts reach their icons redirected.
// The state is out before any redirect that reads it can run.

#include <atomic>
#include <cstdint>

namespace mx::keycaps {

// One row's replacement: its entry point and the word through which it calls
// the stock function (stored before the row's site is written). A row without
// an entry point reads "NOT redirected".
struct KeycapReplacement {
    std::uintptr_t entry = 0;
    std::atomic<std::uint64_t>* stock = nullptr;
};

// In the order they are installed.
struct KeycapReplacements {
    KeycapReplacement ui_file_lookup;
    KeycapReplacement prompt_icons;
    KeycapReplacement token_icons;
    KeycapReplacement icon_source;
    KeycapReplacement hint_icons;
    KeycapReplacement button_icons;
    KeycapReplacement lock_tool_gauges;
    KeycapReplacement snap_gun_picture;
    KeycapReplacement gauge_icons;
};

// What this build carries: every row's replacement, the UI file lookup and
// the eight icon rewrites.
KeycapReplacements shipped_keycap_replacements();

// The supported build's places of the rows.
inline constexpr std::uint32_t ICON_SOURCE_SLOT = 0x62F3370;
inline constexpr std::uint32_t ICON_SOURCE_STOCK = 0x1D87150;

void set_up_keycaps(std::uintptr_t image, const KeycapReplacements& replacements = shipped_keycap_replacements());
void install_keycap_redirects(std::uintptr_t image, const KeycapReplacements& replacements);

}  // namespace mx::keycaps
