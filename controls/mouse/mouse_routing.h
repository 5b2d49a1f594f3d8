#pragma once
// Stage 17 of the per-frame step: the one consumer of the frame's mouse
// motion (the pressure meter, a minigame's mouse, the camera's own look
// redirect, or the pointer path: menu pointer, map cursor, camera), the
// camera parameters the look redirects read, the right stick of pad:
// targets, the cursor policy request to the game window's thread, the menu
// pointer's reset when menus end, and the window hook's line.

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"
#include "controls/step/required.h"

namespace mx::controls {

// Who takes a step's mouse motion.
enum class MouseConsumer : std::uint8_t {
    Meter,       // the pressure meter took it in its own stage
    RightStick,  // a minigame's right stick
    Cable,       // the cable minigame
    Pool,        // the pool shot (the cue only while it is adjusted)
    NativeLook,  // the camera's own look function takes it from the word
    Pointer,     // the pointer path: menu pointer, map cursor, camera
};

// What stage 17's routing hands the mode halves and its own end.
struct MouseRoute {
    Required<MouseConsumer> consumer;
    // The counts the consumer got (the meter's; the phone navigation's own
    // on the pointer path while it runs), for the recording's picture.
    Required<std::int32_t> dx;
    Required<std::int32_t> dy;
    Required<bool> for_controls;  // focus, keyboard and mouse, not a menu, no phone navigation
    Required<bool> wheel_held;    // the weapon wheel is held, by its layer or its action
    Required<bool> menu_cursor;   // the menu pointer ran and wants the arrow cursor
};

// The menu pointer's reference screen: relative counts move it by
// counts x speed / 1920 across and / 1080 down.
inline constexpr float POINTER_REFERENCE_WIDTH = 1920.0f;
inline constexpr float POINTER_REFERENCE_HEIGHT = 1080.0f;
// The periodic cursor policy check while the mouse drives the game.
inline constexpr std::uint64_t CURSOR_CHECK_MS = 250;

void route_mouse(ControlsState& state, Frame& frame);

}  // namespace mx::controls
