#pragma once
// Stage 9's menu pointer keys: whether the mouse drives the game's menu
// pointer this frame, the left button handed to the menu hover (and kept
// from the bindings while the hover owns the click or a click would land on
// nothing), and the hover's value steps turned into short Left / Right
// presses.

#include <cstdint>

#include "controls/bindings/binding_state.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/pointer_step.h"
#include "controls/menus/menu_checks.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/driver_state.h"
#include "controls/step/required.h"
#include "controls/step/step.h"

namespace mx::controls {

// What stage 9's menu pointer keys hand on.
struct MenuPointerStep {
    Required<bool> on;  // the mouse drives the game's menu pointer in this step
};

// What the menu pointer keys hand on.
struct MenuPointerKeys {
    Required<KeySet> taken;  // the left button, taken from the down keys while the hover owns the click
};

inline constexpr std::int32_t MENU_STEPS_LIMIT = 10;
inline constexpr std::uint64_t MENU_STEP_PRESS_MS = 90;
inline constexpr std::uint64_t MENU_STEP_EVERY_MS = 145;

// After the minigame detection: whether the mouse drives the game's menu
// pointer in this step (a menu frame with the hover installed and wanted,
// the game focused, the map closed, the keyboard and mouse in use).
MenuPointerStep choose_menu_pointer(const ConfigGroup& config, const DriverGroup& driver, const PointerStep& pointer,
                                    const DeviceStep& device, const GameView& game, bool map_open);

// Right after, while the mouse drives the menu pointer and the pointer is
// latched: the hover's click leaves the keys; the Left / Right presses go
// into the binding engine's key pulses. Otherwise the left button is let go
// and the waiting steps dropped. Writes MENU_POINTER (left_held, list_steps).
MenuPointerKeys run_menu_pointer_keys(const Step& step, const ConfigGroup& config, const MouseRoutingGroup& routing,
                                      const MenuPointerStep& menu_pointer, InGameMenusGroup& menus,
                                      BindingEngineGroup& engine, DownKeys& keys);

}  // namespace mx::controls
