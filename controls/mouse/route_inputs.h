#pragma once
// What the modes and the menus hand the mouse: each record is one member of
// its producer's result, filled where the producer makes the flags, and
// passed whole to the mouse's stages (the routing, its end, and the wheel's
// modes), which may not name the producers' results themselves.

#include <cstdint>

#include "controls/step/required.h"

namespace mx::controls {

// The pressure meter's share of the step's motion.
struct MeterMotion {
    Required<bool> open;          // the meter took this step's motion
    Required<std::int32_t> dx;    // the motion it took (0, 0 while closed)
    Required<std::int32_t> dy;
};

// The minigames' mice: which of them takes the step's motion.
struct MinigameMice {
    Required<bool> right_stick_mode;  // the mouse is a right stick
    Required<bool> cable;             // the mouse guides the cable
    Required<bool> pool_shot;         // pool: the shot is on
};

// The phone navigation's share of the step's motion.
struct PhoneMotion {
    Required<bool> nav;         // the phone navigation takes the mouse buttons and the wheel
    Required<std::int32_t> dx;  // the motion it took (0, 0 outside the navigation)
    Required<std::int32_t> dy;
};

// The in-game menus that are up, as the mouse and the wheel see them.
struct MenuScreens {
    Required<bool> radio_menu_open;  // the vehicle and radio menu is up
    Required<bool> menu_accept_up;   // a menu with an accept action is up
    Required<bool> foot_prompt_up;   // the on-foot dialog screen is up
    // A menu or the dialog screen keeps the mouse off the camera.
    Required<bool> camera_held;
};

}  // namespace mx::controls
