#pragma once
// The game builds a hint's icons once and keeps them. Hints that show keys
// which change while they stay on screen (the menu tab keys, the car's
// accelerate key, the amount keys) are kept in a small registry with a
// signature of what they showed, so the hint redirect can ask for a rebuild
// exactly when that changes.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace mx::keycaps {

inline constexpr std::size_t DYNAMIC_HINT_LIMIT = 32;
// A registry not touched by a dynamic hint for this long is forgotten.
inline constexpr std::uint64_t DYNAMIC_HINT_TIMEOUT_MS = 1000;

// When a dynamic hint was last seen (the caller's clock, ms); 0 while none is
// registered. Written under the registry's lock, read anywhere.
extern constinit std::atomic<std::uint64_t> dynamic_hints_ms;

// True: rebuild this hint's icons now. `signature` is the caller's hash of
// the hint's text. Tries the registry's lock once (busy: false) and calls
// amount_screen_keys before it, so the caller must not hold
// keycap_state_lock.
bool needs_hint_rebuild(std::uint64_t hint, std::string_view text, std::uint64_t signature, std::uint64_t now_ms);

// Empties the registry (tests only).
void reset_hint_rebuild_for_test();

}  // namespace mx::keycaps
