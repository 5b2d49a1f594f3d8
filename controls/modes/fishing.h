#pragma once
// The fishing minigame's phase and reel: whether the fish is hooked, read
// from which of the minigame's actions the game reads, and the wheel turned
// into a stick circling at the reel's pace. Frame thread only.

#include <cstdint>
#include <optional>
#include <span>

namespace mx::controls {

struct FishingState {
    std::uint64_t cast_seen = 0;  // 1: a cast was recognised
    std::uint64_t cast_ms = 0;
    std::uint32_t lean_seen = 0;  // 1: leaning reads began
    std::uint64_t lean_ms = 0;
    std::uint8_t hook_latch = 0;  // the hook action was read since the minigame began
    std::uint8_t hooked = 0;
    std::uint64_t reel_started = 0;  // 1: fishing_reel_stick ran before
    std::uint64_t reel_last_ms = 0;
    std::uint32_t reel_moving = 0;  // 1: the reel angle moved
    std::uint64_t reel_moved_ms = 0;
    float reel_angle = 0.0f;    // the stick's angle, 0..2pi
    float reel_pending = 0.0f;  // rotation still to apply, -pi..pi

    // The fishing mode of the per-frame step.
    std::uint8_t active = 0;         // the minigame was found at the last check
    std::uint64_t next_check_ms = 0;  // the next routine check runs from then
    std::uint8_t hooked_logged = 0;  // the phase last written: 1 hooked, 0 cast
};

// Group 9's fishing part of ControlsState.
struct FishingGroup {
    FishingState fishing;
};

// The minigame's actions whose reads tell its phase.
inline constexpr std::uint32_t FISHING_RESET_CAST = 0x28C;
inline constexpr std::uint32_t FISHING_CAST_A = 0x292;
inline constexpr std::uint32_t FISHING_CAST_B = 0x293;
inline constexpr std::uint32_t FISHING_HOOK = 0x28F;
inline constexpr std::uint32_t FISHING_LEAN_LEFT = 0x295;
inline constexpr std::uint32_t FISHING_LEAN_RIGHT = 0x296;

// An action counts as read when the game read it within 20 ticks.
inline constexpr std::uint32_t FISHING_READ_TICKS = 20;
inline constexpr std::uint32_t FISHING_ON = 1u << 0;     // the three cast actions are read
inline constexpr std::uint32_t FISHING_HOOK_READ = 1u << 8;
inline constexpr std::uint32_t FISHING_LEANING = 1u << 16;  // both lean actions are read

// The flags from the tick at which the game last read each action
// (read_ticks[ActionIndex], 0 = never) and the current tick; ticks wrap.
std::uint32_t fishing_read_flags(std::span<const std::uint32_t> read_ticks, std::uint32_t tick);

// Hooked once, after a hook read, only lean reads have come for 400 ms
// within 6 s of the cast. `armed`: the cast is to be taken as now.
bool fishing_hooked(FishingState& fishing, std::uint64_t now, std::uint32_t flags, bool armed);

struct StickXY {
    float x;
    float y;
};

// The wheel (120 a notch) as a circling stick: a notch turns it by pi/2
// hooked, pi/6 otherwise, at most 0.45 rad per call; the stick stays for
// 150 ms after its last move, then none.
std::optional<StickXY> fishing_reel_stick(FishingState& fishing, std::uint64_t now, std::int32_t wheel_delta,
                                          bool hooked);

}  // namespace mx::controls
