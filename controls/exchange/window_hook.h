#pragma once
// The game window the controls subclassed, shared by the per-frame step
// (which installs the procedure once and reports it) and the game window's
// thread (which passes messages on to the previous procedure).

#include <atomic>
#include <cstdint>

namespace mx::controls {

struct WindowHook {
    // Stored before the procedure is switched, so the first message already
    // finds where to pass itself on.
    std::atomic<std::uint64_t> previous_window_proc{0};
    std::atomic<std::uint64_t> game_window{0};  // 0 until a window is subclassed
    // The hooked window once more, for the MOUSE line that reports the hook;
    // its reader takes it by exchange with 0.
    std::atomic<std::uint64_t> announced_window{0};
    // The hooked window was in front and not minimised when the procedure
    // last looked: after each message that can change it (activation, focus,
    // size, show and hide) and each policy request. WM_SETCURSOR answers
    // from it without asking the system.
    std::atomic<std::uint8_t> in_front{0};
    // now_ms of the procedure's last cursor policy run: any message runs it
    // again once POLICY_AGAIN_AFTER_MS have passed (window thread only).
    std::atomic<std::uint64_t> policy_ms{0};
};

extern constinit WindowHook WINDOW_HOOK;

}  // namespace mx::controls
