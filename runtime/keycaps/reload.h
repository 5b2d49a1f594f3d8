#pragma once
// The key caps' copy of marlinox.ini follows the user's saved edits: every
// key-cap redirect calls reload_keycap_settings under keycap_state_lock. At
// most every 250 ms it takes settings read since the ones in use, and
// rebuilds the pad-glyph table when the settings or the player's key-cap
// state changed. Once the file threads run (the controls start them), the
// reader's thread looks at the file's write time every 250 ms on its own and
// reads and parses a saved file, so that the first prompt after a quiet
// spell shows the saved keys and no game thread waits on the disk or a
// parse; before that, the check looks at the file itself.

#include <atomic>
#include <cstdint>

#include "runtime/keycaps/state.h"

namespace mx::keycaps {

inline constexpr std::uint64_t KEYCAP_CHECK_INTERVAL_MS = 250;
inline constexpr std::uint64_t KEYCAP_SETTINGS_LIMIT = 1 << 20;

// The tick-clock time before which reload_keycap_settings returns at once;
// only under keycap_state_lock (or on the loader thread during start-up).
extern constinit std::uint64_t keycap_next_check_ms;

// Each re-read that replaced the settings adds 1 to the count and stamps the
// tick-clock time: the hint redirect asks the game to rebuild the hints that
// show key caps for a while after. Written under keycap_state_lock, read
// anywhere.
extern constinit std::atomic<std::uint32_t> keycap_settings_reads;
extern constinit std::atomic<std::uint64_t> keycap_settings_read_ms;
inline constexpr std::uint64_t KEYCAP_SETTINGS_FRESH_MS = 1000;

// Whether a re-read replaced the settings less than KEYCAP_SETTINGS_FRESH_MS
// before `now_ms` (the tick clock).
bool keycap_settings_fresh(std::uint64_t now_ms);

// `state` is the published state (the caller holds keycap_state_lock) or,
// during the start's set-up, the one about to be published. Without the
// reader's thread the lock is let go while the published state's file is
// examined, read and parsed, and taken again (spinning) to put the result
// in: the caller holds it again on return, and no other game thread waits on
// a parse.
void reload_keycap_settings(KeycapState& state);

// The reader's look at the file, from the set-up's state on (its settings'
// time and key caps); it runs once the file threads do.
void watch_keycap_settings(const KeycapState& state);

// The reload back to its state at load (tests; the file threads ended).
void reset_keycap_reload_for_test();

}  // namespace mx::keycaps
