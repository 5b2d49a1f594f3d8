#pragma once
// Stage 3 of the per-frame step: the frame's pointer evidence. 3a hands the
// native host's pointer over (native_hand_over.h), 3b decides the focus, 3c
// installs the game-window procedure (window_procedure.h) and starts the
// raw-input thread (window_hook_install.h), 3d turns wheel notches into
// pulses of the two wheel keys.
// Writes MOUSE_EXCHANGE (the native host's motion, wheel and event count;
// the focus byte; the motion dropped when the focus goes) and WINDOW_HOOK.

#include <cstdint>

#include "controls/input/input_state.h"
#include "controls/step/config_group.h"
#include "controls/step/required.h"
#include "controls/step/step.h"

namespace mx::controls {

struct PointerStep {
    Required<bool> focus;                  // the game window has the input focus
    Required<std::int32_t> wheel_notches;  // taken from the mouse exchange in this step
    Required<std::int32_t> wheel_amount;   // the wheel deltas of those notches (120 a notch)
    Required<bool> wheel_pulsed;           // a pulse of a wheel key began in this step
};

PointerStep take_pointer(const Step& step, const ConfigGroup& config, WheelKeysGroup& wheel);

// 3b: whether the game has the input focus; `foreground` receives the
// foreground window on Windows (0 when none or unknown).
bool game_has_focus(std::uint64_t& foreground);

// a + b, held at the u64 maximum instead of wrapping.
inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
}

}  // namespace mx::controls
