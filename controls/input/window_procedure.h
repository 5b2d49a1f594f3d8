#pragma once
// The procedure put in front of the game window's own: the controls' view
// of focus, wheel notches for the per-frame step, raw input that reached the
// game's window instead of the raw-input thread's, the click that activates
// the window kept from the game, Alt kept from the system menu when it is
// the pressure key, and the cursor given back whenever the user works with
// the frame or another window. Every message then goes on to the game's
// procedure, except the few answered here.

#include <cstdint>

#include "controls/input/window_cells.h"

namespace mx::controls {

// Posted to the game window by the per-frame step: run the cursor policy.
constexpr std::uint32_t APPLY_CURSOR_POLICY = 0x974B;

win_window::LResult MX_WINAPI game_window_proc(win::Handle window, std::uint32_t message, win_window::WParam wparam,
                                               win_window::LParam lparam);

// Adds one wheel message's delta to the wheel word: its sign to the notch
// half, itself to the amount half, each saturating at the i32 limits.
void add_wheel_delta(std::int32_t delta);

}  // namespace mx::controls
