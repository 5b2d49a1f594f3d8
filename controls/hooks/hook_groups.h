#pragma once
// The controls' redirects of the game's code, installed by the controls
// start in independent groups; a failing group switches off only its own
// feature and writes why into the run log.

#include <cstdint>

#include "controls/engine/driver_state.h"
#include "controls/start/run_log.h"

namespace mx::controls {

// What the groups leave for the new state.
struct HookGroupsResult {
    HookFlags hook_flags;
    std::uint8_t map_hooked = 0;
    std::uint8_t weapons_on = 0;
    std::uint8_t menu_hover_on = 0;
};

// Every group, in installation order, against the image at `image`.
HookGroupsResult install_hook_groups(std::uint64_t image, RunLog& log);

}  // namespace mx::controls
