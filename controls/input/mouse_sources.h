#pragma once
// Stage 3 of the per-frame step: the frame's pointer evidence. 3a hands the
// native host's pointer over (native_hand_over.h), 3b decides the focus, 3c
// installs the game-window procedure and starts the raw-input thread
// (window_hooks.h), 3d turns wheel notches into pulses
// of the two wheel keys.

#include <cstdint>

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// 3b: whether the game has the input focus; `foreground` receives the
// foreground window on Windows (0 when none or unknown).
bool game_has_focus(std::uint64_t& foreground);

// 3d: this step's notches into the waiting count, and the next pulse when due.
void run_wheel_pulses(ControlsState& state, Frame& frame);

// a + b, held at the u64 maximum instead of wrapping.
inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
}

}  // namespace mx::controls
