#pragma once
// The slow step: the controls' work that does not need every frame, every
// 250 ms on the frame thread under the step lock, right after a per-frame
// step: the game's input mapper adapted to the keyboard, marlinox.ini
// reloaded when it changed, the slow diagnostics, the frame statistics and
// the run-log flush, in a fixed order.

#include <cstdint>

#include "controls/engine/controls_state.h"
#include "controls/native/amount_keys.h"
#include "controls/native/hidden_rebinds.h"
#include "controls/native/native_bindings.h"

namespace mx::controls {

// A per-frame step that began this long before the slow step counts as stalled.
inline constexpr std::uint64_t STALLED_STEP_MS = 1001;
inline constexpr std::uint64_t FRAME_STATS_INTERVAL_MS = 5000;
inline constexpr std::uint64_t CONFIG_CHECK_INTERVAL_MS = 1000;

// The slow step's one clock reading and what its stages tell the later ones.
struct SlowStep {
    std::uint64_t now_us = 0;
    std::uint64_t now_ms = 0;
    float fov = 0;         // degrees, 0 when the read failed
    bool stalled = false;  // the per-frame step ran again from here
    HiddenDrain hidden;    // stage 2 for stage 3
    NativeStep native;     // stage 9 for stage 11
    AmountKeySwaps amount;  // stage 9's amount-screen swaps for stage 11's key-cap flags
};

// `fov`: the camera's field of view as the frame driver read it, or 0.
void run_slow_step(ControlsState& state, float fov);

}  // namespace mx::controls
