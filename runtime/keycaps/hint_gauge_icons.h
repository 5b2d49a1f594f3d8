#pragma once
// The game's other button pictures: on-screen hints (rebuilt when they came
// out without pictures or show keys that changed), the two sides of a
// minigame gauge (which also tell the controls when the lock tool is up),
// the lock tool's gauges and the snap gun's mouse picture. With controller
// prompts every one passes the game's values through.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/string.h"

namespace mx::keycaps {

// The lock tool's two gauge tokens (the left stick's axes; the two unnamed
// actions 0x2BB and 0x2BC).
inline constexpr std::string_view LOCK_TOOL_TOKENS[2] = {"INPUTHC_0x1f8eef84,INPUTHC_0x5418d8ab",
                                                        "INPUTHC_0xa6b769e9,INPUTHC_0x27a5ebc0"};

inline constexpr std::uint32_t GAUGE_SOURCE_TABLE = 0xAB7A320;
inline constexpr std::uint32_t HINT_REBUILD_FUNCTION = 0x76C100;
inline constexpr std::size_t HINT_MARK_LIMIT = 257;

// The game's hint object.
inline constexpr std::uint64_t HINT_FLAGS = 0x14C;
inline constexpr std::uint64_t HINT_TEXT = 0x160;
inline constexpr std::uint64_t HINT_ICON_COUNT = 0x1C8;
inline constexpr std::uint32_t HINT_HAS_ICONS = 0x2;
inline constexpr std::uint32_t HINT_REBUILD_FLAGS = 0x600;

// The game's gauge object: two 48-byte entries.
inline constexpr std::uint64_t GAUGE_ENTRIES[2] = {0x1A8, 0x1D8};
struct GaugeEntry {
    std::uint32_t unused;
    std::uint32_t sources[6];
    std::uint32_t source_count;
    std::uint32_t hash_a;
    std::uint32_t hash_b;
    std::uint32_t action;
    std::uint32_t kind;  // 1 sources, 2 hash A, 3 hash B, 4 action index
};
static_assert(sizeof(GaugeEntry) == 48);

// The token text of one side of a gauge; none for an unknown kind or an
// unreadable object.
std::optional<String> gauge_token_text(std::uint64_t image, std::uint64_t gauge, std::uint32_t side);

// The icon the stock gauge function is called with.
std::uint32_t rewrite_gauge_icons(std::uint64_t image, std::uint64_t gauge_plus_8, std::uint32_t side,
                                  std::uint32_t icon);
// The icon count of a lock tool gauge; `icons` is the game's array.
std::int32_t rewrite_lock_tool_gauges(std::uint32_t action, std::uint64_t icons, std::int32_t n);
// The snap gun's mouse flag for the stock call.
bool force_snap_gun_mouse_picture(bool mouse);

// The game's rebuild request: (hint, flag).
using HintRebuildFn = void (*)(std::uint64_t hint, std::uint32_t flag);
// After the stock hint update.
void rewrite_hint_icons(std::uint64_t hint, HintRebuildFn rebuild);

// 64-bit FNV-1a.
std::uint64_t fnv1a64(std::string_view bytes);

void reset_hint_marks_for_test();

}  // namespace mx::keycaps
