#include "controls/input/native_hand_over.h"

#include <cstdint>

#include "controls/exchange/mouse_exchange.h"
#include "host/native/native_pointer_state.h"
#include "host/process/clock.h"

namespace mx::controls {
namespace {

// The whole counts of a 24.8 accumulator, taken out of it: the fraction
// stays behind for the next frame (truncated toward zero, so a slow drift in
// either direction is kept, not rounded away).
std::int64_t take_whole_counts(std::atomic<std::int64_t>& accumulator) {
    const std::int64_t whole = accumulator.load(std::memory_order_acquire) / 256;
    if (whole != 0) accumulator.fetch_sub(whole * 256, std::memory_order_acq_rel);
    return whole;
}

std::int32_t wrap_to_i32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

void hand_over_native_pointer() {
    const std::int64_t dx = take_whole_counts(NATIVE_POINTER.x);
    const std::int64_t dy = take_whole_counts(NATIVE_POINTER.y);
    if (dx != 0 || dy != 0) {
        add_motion(MOUSE_EXCHANGE.motion, wrap_to_i32(dx), wrap_to_i32(dy));
        const std::uint64_t moved = magnitude(dx) + magnitude(dy);
        const std::uint32_t total = moved > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(moved);
        MOUSE_EXCHANGE.movement_total.fetch_add(total, std::memory_order_acq_rel);
        MOUSE_EXCHANGE.last_move_us.store(now_us(), std::memory_order_release);
    }
    const std::int32_t wheel = NATIVE_POINTER.wheel.exchange(0, std::memory_order_acq_rel);
    if (wheel != 0) add_wheel(MOUSE_EXCHANGE.wheel, wheel < 0 ? -1 : 1, wheel);
    MOUSE_EXCHANGE.events_seen.store(NATIVE_POINTER.events.load(std::memory_order_acquire),
                                     std::memory_order_release);
}

}  // namespace mx::controls
