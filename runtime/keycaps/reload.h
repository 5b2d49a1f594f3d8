#pragma once
// The key caps' copy of marlinox.ini follows the user's saved edits without a
// thread of its own: every key-cap redirect calls reload_keycap_settings under
// keycap_state_lock. At most every 250 ms it looks at the file's write time,
// re-reads it when the time changed, and rebuilds the pad-glyph table when the
// settings or the player's key-cap state changed.

#include <cstdint>

#include "runtime/keycaps/state.h"

namespace mx::keycaps {

inline constexpr std::uint64_t KEYCAP_CHECK_INTERVAL_MS = 250;
inline constexpr std::uint64_t KEYCAP_SETTINGS_LIMIT = 1 << 20;

// The tick-clock time before which reload_keycap_settings returns at once;
// only under keycap_state_lock (or on the loader thread during start-up).
extern constinit std::uint64_t keycap_next_check_ms;

// `state` is the published state (the caller holds keycap_state_lock) or,
// during the start's set-up, the one about to be published.
void reload_keycap_settings(KeycapState& state);

}  // namespace mx::keycaps
