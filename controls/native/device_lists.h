#pragma once
// The runtime's bindings follow the device in use: while the player uses a
// pad they hold the game's own controller entries, while keyboard and mouse
// are in use the keys again. The switch runs at the first slow step after
// the device mode changed, stops the hidden-mapping catch in controller mode
// and asks the game to refresh its mapper. Frame thread, under the step lock.

#include <cstdint>

#include "controls/input/input_state.h"
#include "controls/native/mapper_group.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// Per-frame steps for which the game's mapping refresh byte is held at 1
// after a switch.
inline constexpr std::uint8_t DEVICE_SWITCH_REFRESH_STEPS = 30;

struct DeviceLists {
    Required<bool> switched;  // the runtime's bindings were switched to the other device's entries
};

// The DEVICE stage: when `device_mode` differs from `lists_hold_controller`,
// writes each BindingSwap's entries for the new mode into its binding (only
// while its mapping still holds that binding: the game may have rebuilt and
// released it), sets the catch and the refresh and writes the DEVICE line.
DeviceLists switch_device_lists(const SlowStep& slow, NativeMapperGroup& mapper_g, DeviceModeGroup& device_g,
                                RunLog& log);

}  // namespace mx::controls
