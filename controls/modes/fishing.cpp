/*
 * Turns two clues into control of the reel: which actions the game has been reading, and how far
 * the wheel moved. fishing_read_flags condenses the read ticks into flags, fishing_hooked runs
 * those through a timed state machine, and its answer can set the step size that
 * fishing_reel_stick uses. Both stateful functions keep their times in FishingState and compare
 * them with `now`, in milliseconds.
 */
#include "controls/modes/fishing.h"

#include <algorithm>

#include "base/trig.h"

namespace mx::controls {

namespace {

// Unsigned subtraction survives the tick's wrap: at tick 5, a read at 0xFFFFFFF6 is 15 ticks old
// and still counts.
bool read_lately(std::span<const std::uint32_t> read_ticks, std::uint32_t action, std::uint32_t tick) {
    if (action >= read_ticks.size() || read_ticks[action] == 0) return false;
    return static_cast<std::uint32_t>(tick - read_ticks[action]) <= FISHING_READ_TICKS;
}

constexpr std::uint64_t CAST_WINDOW_MS = 6000;
constexpr std::uint64_t LEAN_MS = 399;  // leaning for longer than this means hooked
constexpr std::uint64_t STICK_KEPT_MS = 149;
constexpr float MOVE_LIMIT = 0.45f;

}  // namespace

std::uint32_t fishing_read_flags(std::span<const std::uint32_t> read_ticks, std::uint32_t tick) {
    auto r = [&](std::uint32_t action) { return read_lately(read_ticks, action, tick); };
    std::uint32_t flags = 0;
    if (r(FISHING_RESET_CAST) && r(FISHING_CAST_A) && r(FISHING_CAST_B)) flags |= FISHING_ON;
    if (r(FISHING_HOOK)) flags |= FISHING_HOOK_READ;
    if (r(FISHING_LEAN_LEFT) && r(FISHING_LEAN_RIGHT)) flags |= FISHING_LEANING;
    return flags;
}

bool fishing_hooked(FishingState& f, std::uint64_t now, std::uint32_t flags, bool armed) {
    if ((flags & FISHING_ON) == 0) {
        f.cast_seen = 0;
        f.lean_seen = 0;
        f.hook_latch = 0;
        f.hooked = 0;
        return false;
    }
    if ((flags & FISHING_HOOK_READ) != 0) f.hook_latch = 1;
    if (armed && f.hook_latch != 0) {
        f.cast_seen = 1;
        f.cast_ms = now;
    }
    // A hook read or a missing lean restarts the wait, so the lean must be unbroken; the cast time
    // is kept.
    if ((flags & FISHING_HOOK_READ) != 0 || (flags & FISHING_LEANING) == 0) {
        f.lean_seen = 0;
        f.hooked = 0;
        return false;
    }
    // Once hooked, the cast window is no longer checked.
    if (f.hooked != 0 || f.cast_seen == 0) return f.hooked != 0;
    if (now - f.cast_ms > CAST_WINDOW_MS) return false;
    if (f.lean_seen != 0) {
        f.hooked = now - f.lean_ms > LEAN_MS ? 1 : 0;
        return f.hooked != 0;
    }
    f.lean_seen = 1;
    f.lean_ms = now;
    f.hooked = 0;
    return false;
}

std::optional<StickXY> fishing_reel_stick(FishingState& f, std::uint64_t now, std::int32_t wheel_delta, bool hooked) {
    const float step = hooked ? PI_F / 2 : PI_F / 6;
    // At most half a turn can wait, which bounds how long the reel runs on after a fast spin.
    f.reel_pending = std::clamp(f.reel_pending + static_cast<float>(wheel_delta) * step / -120.0f, -PI_F, PI_F);

    const std::uint64_t elapsed = f.reel_started == 0 ? 16 : now > f.reel_last_ms ? now - f.reel_last_ms : 0;
    f.reel_started = 1;
    f.reel_last_ms = now;

    if (f.reel_pending != 0.0f) {
        // Hooked, a 16 ms frame allows pi/2 * 16 / 100, about 0.25 rad, so one notch spreads over
        // several calls.
        const float limit = std::min(step * static_cast<float>(elapsed) / 100.0f, MOVE_LIMIT);
        const float move = std::clamp(f.reel_pending, -limit, limit);
        f.reel_angle += move;
        // One correction is enough, as a move never exceeds 0.45 rad.
        if (f.reel_angle < 0.0f) f.reel_angle += TWO_PI_F;
        if (f.reel_angle >= TWO_PI_F) f.reel_angle -= TWO_PI_F;
        f.reel_pending -= move;
        f.reel_moving = 1;
        f.reel_moved_ms = now;
    } else if (f.reel_moving == 0 || now - f.reel_moved_ms > STICK_KEPT_MS) {
        return std::nullopt;
    }
    const SinCos sc = compute_sin_cos(f.reel_angle);
    return StickXY{sc.cos, sc.sin};
}

}  // namespace mx::controls
