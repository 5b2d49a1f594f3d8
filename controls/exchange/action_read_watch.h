#pragma once
// Which of its actions the game reads, as the action-value redirects see it
// on the game's threads: the flag word that asks for stamps, the key tables
// that turn the game's action key into an ActionIndex, and per action the
// tick of the last read, the count of nonzero reads and the game's own
// source. The key tables are double-buffered (double_buffer.h) and published
// by the per-frame step whenever the game state changes; the other words are
// relaxed atomics (a stamp is a plain store, the last writer wins).

#include <atomic>
#include <cstdint>
#include <optional>

#include "controls/config/actions.h"

namespace mx::controls {

using config::ACTION_COUNT;
using config::ActionIndex;

// Bits of ActionReadWatch::flags. Any nonzero value stamps the always-watched
// set; the bits say who asked.
inline constexpr std::uint32_t READ_WATCH_ALL = 1u << 0;         // the slow step records every read
inline constexpr std::uint32_t READ_WATCH_FISHING = 1u << 1;     // the fishing minigame runs
inline constexpr std::uint32_t READ_WATCH_PRESSURE = 1u << 2;   // the pressure meter's safe-drill detection
inline constexpr std::uint32_t READ_WATCH_CABLE = 1u << 3;       // a cable minigame candidate
inline constexpr std::uint32_t READ_WATCH_RADIO = 1u << 4;       // the radio is open
inline constexpr std::uint32_t READ_WATCH_POOL = 1u << 5;        // a pool minigame candidate
inline constexpr std::uint32_t READ_WATCH_PHONE = 1u << 6;       // the phone is up
inline constexpr std::uint32_t READ_WATCH_ZOOM_KEYS = 1u << 8;   // also 82, 83, 85 (passenger zoom)

// Stamped whenever the flag word is not 0: what the mode detection compares.
inline constexpr ActionIndex ALWAYS_WATCHED[] = {
    48,  51,  65,  151, 152, 163, 425, 652, 655, 658, 659, 661, 662, 701, 704,
    707, 708, 710, 712, 758, 759, 766, 767, 770, 771, 772, 778, 795, 829, 847,
};
inline constexpr ActionIndex ZOOM_WATCHED[] = {82, 83, 85};

// One (key, index) pair of a key table, for the writer.
struct ActionKeyPair {
    std::uint64_t key;  // the game's action object + 0xD0
    ActionIndex index;
};

struct ActionReadWatch {
    std::atomic<std::uint32_t> flags{0};

    // Key tables: sorted by key, then index; count at most ACTION_COUNT.
    std::atomic<std::uint64_t> current{0};
    std::atomic<std::uint64_t> sequence[2] = {};
    std::atomic<std::uint64_t> counts[2] = {};
    std::atomic<std::uint64_t> keys[2][ACTION_COUNT] = {};
    std::atomic<std::uint32_t> indices[2][ACTION_COUNT] = {};

    std::atomic<std::uint32_t> last_read_tick[ACTION_COUNT] = {};
    std::atomic<std::uint32_t> nonzero_reads[ACTION_COUNT] = {};
    std::atomic<std::uint32_t> last_nonzero_tick[ACTION_COUNT] = {};
    // The game's own source of the last nonzero read whose source was
    // neither 0 nor the runtime's.
    std::atomic<std::uint32_t> last_game_source[ACTION_COUNT] = {};

    void set_flags(std::uint32_t bits) { flags.fetch_or(bits, std::memory_order_relaxed); }
    void clear_flags(std::uint32_t bits) { flags.fetch_and(~bits, std::memory_order_relaxed); }
};

extern constinit ActionReadWatch ACTION_READ_WATCH;

// Frame thread: the key table replaced by the first min(count, ACTION_COUNT)
// pairs, which the caller has sorted by key, then index.
void publish_action_keys(ActionReadWatch& watch, const ActionKeyPair* pairs, std::size_t count);

// Any thread: the index the current key table gives the key (the lowest
// one when several share it); nothing for an unknown key, a table the
// writer kept refilling, or an index of ACTION_COUNT or more.
std::optional<ActionIndex> find_action_index(const ActionReadWatch& watch, std::uint64_t key);

// True when the game read the action within n ticks of `tick` (its stamp
// was ever taken and tick - stamp, wrapping, is below n).
bool action_read_within(const ActionReadWatch& watch, ActionIndex index, std::uint32_t tick, std::uint32_t n);

}  // namespace mx::controls
