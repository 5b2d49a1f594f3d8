#pragma once
// Stage 9's menu pointer keys: whether the mouse drives the game's menu
// pointer this frame, the left button handed to the menu hover (and kept
// from the bindings while the hover owns the click or a click would land on
// nothing), and the hover's value steps turned into short Left / Right
// presses.

#include <cstdint>

#include "controls/engine/frame.h"
#include "controls/step/required.h"

namespace mx::controls {

struct ControlsState;

// What stage 9's menu pointer keys hand on.
struct MenuPointerStep {
    Required<bool> on;  // the mouse drives the game's menu pointer in this step
};

inline constexpr std::int32_t MENU_STEPS_LIMIT = 10;
inline constexpr std::uint64_t MENU_STEP_PRESS_MS = 90;
inline constexpr std::uint64_t MENU_STEP_EVERY_MS = 145;

// Sets frame.menu_pointer; after the minigame detection.
void run_menu_pointer_keys(ControlsState& state, Frame& frame);

}  // namespace mx::controls
