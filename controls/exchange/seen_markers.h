#pragma once
// The read stamps of the minigame detection: groups of the game's action
// keys, each with the frame tick at which the game last read one of them.
// The per-frame step rewrites the keys every frame; the action-value
// redirects stamp the ticks on the game's threads. Every word is a relaxed
// atomic: a stale key or tick only shifts a detection by one frame.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mx::controls {

// A group of N keys sharing one last-seen tick. A key of 0 matches nothing.
template <std::size_t N>
struct SeenGroup {
    std::atomic<std::uint64_t> keys[N] = {};
    std::atomic<std::uint32_t> tick{0};  // 0 = never seen

    void set_key(std::size_t slot, std::uint64_t key) { keys[slot].store(key, std::memory_order_relaxed); }
    std::uint32_t last_seen() const { return tick.load(std::memory_order_relaxed); }

    // True (and the tick stamped) when `key` is one of the group's keys.
    bool stamp(std::uint64_t key, std::uint32_t now_tick) {
        if (key == 0) return false;
        for (const auto& k : keys) {
            if (k.load(std::memory_order_relaxed) == key) {
                tick.store(now_tick, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }
};

inline constexpr std::size_t SCRIPT_AXES_KEY_COUNT = 4;
inline constexpr std::size_t LOCKPICK_KEY_COUNT = 8;

struct SeenMarkers {
    SeenGroup<1> cable;                             // A: MINIGAME_MOVE_UD (759)
    SeenGroup<1> pool;                              // B: action 770, the cue-ball detection's record
    SeenGroup<SCRIPT_AXES_KEY_COUNT> script_axes;   // C: 697, 698, 699, 700; all 0 off foot
    SeenGroup<LOCKPICK_KEY_COUNT> lockpick;         // D: the lockpick and snap-gun sticks

    // Every group whose keys hold `key` gets the tick.
    void stamp(std::uint64_t key, std::uint32_t now_tick) {
        if (key == 0) return;
        cable.stamp(key, now_tick);
        pool.stamp(key, now_tick);
        script_axes.stamp(key, now_tick);
        lockpick.stamp(key, now_tick);
    }
};

extern constinit SeenMarkers SEEN_MARKERS;

// The tick at which the game last read the pool detection's record (0 =
// never): set B's stamp, read by the key-cap prompts.
inline std::uint32_t pool_read_tick(const SeenMarkers& markers = SEEN_MARKERS) { return markers.pool.last_seen(); }

// A stamp taken at tick t counts as within n ticks of `now_tick` when it
// was ever taken (t != 0) and now_tick - t, wrapping, is below n.
inline constexpr bool read_within(std::uint32_t stamp, std::uint32_t now_tick, std::uint32_t n) {
    return stamp != 0 && static_cast<std::uint32_t>(now_tick - stamp) < n;
}

}  // namespace mx::controls
