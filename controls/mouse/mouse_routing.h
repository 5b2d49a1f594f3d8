#pragma once
// Stage 17 of the per-frame step: who gets the step's mouse motion. The
// motion word has other takers (mouse_exchange.h); this stage's consumer is
// the pressure meter (which took the motion in its own stage), a minigame's
// mouse, the camera's own look redirect, or the pointer path: menu pointer,
// map cursor, camera (with the counts the phone's navigation took while it
// runs). The routing picks it (17a) and hands the counts on (17a'); the
// modes' halves (modes/mouse_halves.h) steer a minigame or the map's cursor
// with them; the route's end turns the camera on the pointer path and writes
// what the other threads read: the right stick of pad: targets, the cursor
// policy request to the game window's thread, the menu pointer's reset when
// menus end, and the window hook's line.

#include <cstdint>

#include "controls/bindings/chain_step.h"
#include "controls/bindings/step_lists.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/pointer_step.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/config_group.h"
#include "controls/step/driver_state.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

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

// Whom stage 17a picks for the step's motion, and the flags it picked by.
struct MouseChoice {
    Required<MouseConsumer> consumer;
    // The counts the routing is handed (the meter's; the phone navigation's
    // on the pointer path while it runs); they stand unless `takes_word`.
    Required<std::int32_t> dx;
    Required<std::int32_t> dy;
    Required<bool> takes_word;    // the consumer takes the motion word's counts instead
    Required<bool> for_controls;  // focus, keyboard and mouse, not a menu, no phone navigation
    Required<bool> wheel_held;    // the weapon wheel is held, by its layer or its action
    Required<bool> camera_held;   // a menu or the dialog screen keeps the mouse off the camera
    Required<bool> kbm;           // the keyboard and mouse are the device
    Required<bool> native_ready;  // camera = native, and the camera's look redirect is hooked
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
    // What the route's end reads of the menus, as the routing was handed it.
    Required<bool> camera_held;   // a menu or the dialog screen keeps the mouse off the camera
    Required<bool> menu_pointer;  // the mouse drives the game's menu pointer in this step
};

// The menu pointer's reference screen: relative counts move it by
// counts x speed / 1920 across and / 1080 down.
inline constexpr float POINTER_REFERENCE_WIDTH = 1920.0f;
inline constexpr float POINTER_REFERENCE_HEIGHT = 1080.0f;
// The periodic cursor policy check while the mouse drives the game, and
// while a menu shows the arrow.
inline constexpr std::uint64_t CURSOR_CHECK_MS = 250;

// 17a: picks the consumer and the counts it is handed (the meter's own
// when it took them, the phone navigation's while it runs); the section
// chain's `wheel_layer` counts, or the wheel's action in the step's
// `outputs` so far, and whether the camera's look redirect is hooked.
// Writes nothing.
MouseChoice choose_mouse_route(const ConfigGroup& config, const PointerStep& pointer, const DeviceStep& device,
                               const GameView& game, const ChainStep& chain, const MeterMotion& meter,
                               const MinigameMice& minigame, const MenuScreens& menus, const PhoneMotion& phone,
                               OutputsView outputs);

// 17a', right after: publishes the camera parameters, takes the motion from
// the word for the chosen consumer, hands the word to the camera's look
// redirect, and on the pointer path moves the menu pointer while
// `menu_pointer` ("MENU hover on" once a run). The section chain's `aiming`
// (the aim key held on foot) counts. Writes MOUSE_EXCHANGE,
// MAP_CURSOR.drag_invert, MENU_POINTER, PAD_OVERRIDES (the wheel pointer's
// release).
MouseRoute route_mouse(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                       const GameView& game, const ChainStep& chain, const MouseChoice& choice, bool menu_pointer,
                       MouseRoutingGroup& routing, RunLog& log);

// 17d, after the modes' halves: the camera on the pointer path (the wheel
// pointer while the wheel is held or the step's `outputs` hold
// OPEN_WHEEL_MENU; at the chain's `aiming`), the camera request dropped
// elsewhere, the right stick of the `outputs` (pad: targets, the modes' and
// the camera's), the cursor policy request, the menu pointer's reset once
// the route's `menu_pointer` ends, the window hook's line. Writes
// MOUSE_EXCHANGE, PAD_OVERRIDES, MENU_POINTER, WINDOW_HOOK.announced_window;
// calls the game's camera functions.
void finish_mouse_route(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                        const PointerStep& pointer, const GameView& game, const ChainStep& chain,
                        const MouseRoute& route, OutputsView outputs, MouseRoutingGroup& routing, StepLists& lists,
                        RunLog& log);

}  // namespace mx::controls
