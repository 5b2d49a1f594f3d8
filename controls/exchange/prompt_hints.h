#pragma once
// What the controls tell the key-cap side about the prompts the game should
// show, and the two things the key-cap redirects report back. Written by the
// frame thread (per-frame and slow step) and read on the game's UI threads
// without a lock: every field but the lock-tool gauges is one aligned word,
// loaded and stored relaxed, so a reader sees at worst a frame-old value,
// never half of one. Compound fields (the bits of `menu_hints`) are always
// stored whole.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/spin_lock.h"

namespace mx::controls {

// One side of the lock tool's gauges as the gauge redirect last saw it.
struct LockToolGauge {
    std::uint64_t seen = 0;   // 1 while the gauge shows that side's token pair
    std::uint64_t gauge = 0;  // the game's gauge object
    std::uint32_t tick = 0;   // the frame driver's tick when seen
};

// `menu_hints` bits.
inline constexpr std::uint32_t MENU_HINT_TABS = 1u << 0;    // menu tabs are live
inline constexpr std::uint32_t MENU_HINT_ACCEPT = 1u << 1;  // an accept action is live
inline constexpr unsigned MENU_HINT_ACCELERATE_SHIFT = 2;   // bits 2-17: the car's accelerate key

inline constexpr unsigned LAYER_HASH_COUNT = 8;

struct PromptHints {
    // 1 while the device in use is the controller.
    std::atomic<std::uint8_t> controller_prompts{0};
    // MENU_HINT_ bits above.
    std::atomic<std::uint32_t> menu_hints{0};
    std::atomic<std::uint8_t> scroll_prompt{0};
    std::atomic<std::uint8_t> drill_gauges{0};
    // Set with controller_prompts = 1: the controller is a PlayStation pad.
    std::atomic<std::uint8_t> playstation_pad{0};
    // When a prompt or gauge last named SCRIPT_LT or SCRIPT_RT (ms).
    std::atomic<std::uint64_t> trigger_prompt_ms{0};
    // Touched only while `lock_tool_lock` is held.
    LockToolGauge lock_tool_gauges[2] = {};
    SpinLock lock_tool_lock;
    // Hashes of the first layer sections in front of the chain, in chain
    // order; 0 past the last layer.
    std::atomic<std::uint32_t> layer_hashes[LAYER_HASH_COUNT] = {};
    // Bit 0: the amount screen's decrease key is the movement left key;
    // bit 1: its increase key is the movement right key.
    std::atomic<std::uint8_t> amount_follow_move{0};
};

extern constinit PromptHints PROMPT_HINTS;

// A section name as `layer_hashes` holds it: 32-bit FNV-1a over the name's
// bytes with bit 0 set, so no name hashes to the 0 of an unused entry. The
// empty name keeps the bare offset basis (odd as well).
constexpr std::uint32_t layer_name_hash(std::string_view name) {
    std::uint32_t h = 0x811C9DC5u;
    if (name.empty()) return h;
    for (char c : name) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x01000193u;
    }
    return h | 1u;
}

}  // namespace mx::controls
