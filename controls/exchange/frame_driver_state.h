#pragma once
// The words the frame driver shares with the redirects that call it: the
// callback (set once the state is published), and the times and counters
// of the three frame sources. Times are on the runtime's monotonic clock.

#include <atomic>
#include <cstdint>

namespace mx::controls {

using FrameCallback = void (*)();

struct FrameDriverState {
    std::atomic<FrameCallback> frame_callback{nullptr};
    std::atomic<std::uint64_t> input_update_us{0};
    std::atomic<std::uint32_t> input_update_steps{0};
    std::atomic<std::uint64_t> pad_update_us{0};
    std::atomic<std::uint32_t> pad_update_steps{0};
    std::atomic<std::uint32_t> action_read_calls{0};
    std::atomic<std::uint64_t> fallback_us{0};
    std::atomic<std::uint32_t> fallback_game_frame{0};
    std::atomic<std::uint32_t> fallback_steps{0};
    std::atomic<std::uint64_t> next_slow_ms{0};
    // Counts per-frame steps; the action reads stamp it into their records.
    std::atomic<std::uint32_t> tick{0};
};

extern constinit FrameDriverState FRAME_DRIVER;

// The per-frame step's tick moves on once a step, before the bindings: from
// then on the step's read windows, and every read the game stamps, count
// from the new tick.
inline void advance_step_tick() { FRAME_DRIVER.tick.fetch_add(1, std::memory_order_relaxed); }

}  // namespace mx::controls
