#pragma once
// What the controls tell the key-cap redirects, and the two things those
// redirects report back. Written by the frame thread (and the slow step),
// read on the game's UI threads without a lock: every field is one aligned
// atomic word, and a compound field (the bits of menu_hints) is always
// written in one store. Only lock_tool_gauges sits behind a lock of its own.
// Every field is 0 from load: until the controls run, prompts resolve as
// keyboard prompts.

#include <atomic>
#include <cstdint>

#include "base/spin_lock.h"

namespace mx::controls {

// One side of the lock tool's gauges as the gauge redirect last saw it.
struct LockToolGauge {
    std::uint64_t seen = 0;   // 1 while the gauge shows this side's token pair
    std::uint64_t gauge = 0;  // the gauge object
    std::uint32_t tick = 0;   // the frame driver's tick when it was seen
};

struct PromptHints {
    // 1 while the device in use is the controller.
    std::atomic<std::uint8_t> controller_prompts{0};
    // Bit 0: menu tabs live; bit 1: an accept action live; bits 2..17: in
    // the car, the key that drives the accelerate action.
    std::atomic<std::uint32_t> menu_hints{0};
    std::atomic<std::uint8_t> scroll_prompt{0};
    std::atomic<std::uint8_t> drill_gauges{0};
    // Set with controller_prompts = 1: the controller is a PlayStation pad.
    std::atomic<std::uint8_t> playstation_pad{0};
    // When a prompt or gauge last named SCRIPT_LT or SCRIPT_RT (ms).
    std::atomic<std::uint64_t> trigger_prompt_ms{0};
    // Read and written only under lock_tool_lock.
    LockToolGauge lock_tool_gauges[2];
    SpinLock lock_tool_lock;
    // FNV-1a (bit 0 set) of the first eight layer sections in front of the chain.
    std::atomic<std::uint32_t> layer_hashes[8]{};
    // Bit 0: the amount screen's decrease key is the movement left key;
    // bit 1: its increase key is the movement right key.
    std::atomic<std::uint8_t> amount_follow_move{0};
};

extern constinit PromptHints PROMPT_HINTS;

}  // namespace mx::controls
