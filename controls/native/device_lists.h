#pragma once
// The runtime's bindings follow the device in use: while the player uses a
// pad they hold the game's own controller entries, while keyboard and mouse
// are in use the keys again. The switch runs at the first slow step after
// the device mode changed, stops the hidden-mapping catch in controller mode
// and asks the game to refresh its mapper. Frame thread, under the step lock.

#include <cstdint>

#include "controls/engine/controls_state.h"

namespace mx::controls {

// Per-frame steps for which the game's mapping refresh byte is held at 1
// after a switch.
inline constexpr std::uint8_t DEVICE_SWITCH_REFRESH_STEPS = 30;

// The DEVICE stage: when `device_mode` differs from `lists_hold_controller`,
// writes each BindingSwap's entries for the new mode into its binding (only
// while its mapping still holds that binding: the game may have rebuilt and
// released it), sets the catch and the refresh, writes the DEVICE line and
// sets `changed`.
void switch_device_lists(ControlsState& state, std::uint64_t game_base, bool& changed);

}  // namespace mx::controls
