#pragma once
// Stage 17 of the per-frame step: the one consumer of the frame's mouse
// motion (the pressure meter, a minigame's mouse, the camera's own look
// redirect, or the pointer path: menu pointer, map cursor, camera), the
// camera parameters the look redirects read, the right stick of pad:
// targets, the cursor policy request to the game window's thread, the menu
// pointer's reset when menus end, and the window hook's line.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// The menu pointer's reference screen: relative counts move it by
// counts x speed / 1920 across and / 1080 down.
inline constexpr float POINTER_REFERENCE_WIDTH = 1920.0f;
inline constexpr float POINTER_REFERENCE_HEIGHT = 1080.0f;
// The periodic cursor policy check while the mouse drives the game.
inline constexpr std::uint64_t CURSOR_CHECK_MS = 250;

void route_mouse(ControlsState& state, Frame& frame);

}  // namespace mx::controls
