#pragma once
// Toasts: a short text on screen through the game's own notification feed.
// The game's two functions are called only after their first bytes were
// compared with the supported build's.

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace mx::controls {

inline constexpr std::uint32_t TOAST_GATE_RVA = 0x225C3B0;
inline constexpr std::uint32_t TOAST_POST_RVA = 0x225CAA0;
inline constexpr std::uint32_t TOAST_FEED_RVA = 0x78AEF28;
// The feed is usable once the u64 at this offset is above 0xFFFF.
inline constexpr std::uint32_t TOAST_FEED_READY_OFFSET = 0x1448;
// The gate's fixed arguments: a channel and the game's identifier of the
// notification kind.
inline constexpr std::uint32_t TOAST_CHANNEL = 4;
inline constexpr std::uint32_t TOAST_KIND = 0xEDE11BCF;
inline constexpr float TOAST_SECONDS = 7.0f;

// True: shown. False: the game is not ready for it yet (nothing called but
// perhaps the gate). An error: one of the functions is not the supported
// build's ("game function {:#x} is not as expected"), nothing called.
Result<bool> show_toast(std::uint64_t game_base, std::string_view text);

}  // namespace mx::controls
