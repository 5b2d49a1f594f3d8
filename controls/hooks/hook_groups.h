#pragma once
// The controls' redirects of the game's code, installed by the controls
// start in ten independent groups, each serving one feature: a group checks
// what it relies on in the game image, stores its redirects' game base,
// redirects its sites with one call of a patching primitive and says in the
// run log what is on or why it is off. A failing group switches off only its
// own feature; nothing is retried.

#include <cstdint>

#include "controls/step/driver_state.h"
#include "controls/step/run_log.h"

namespace mx::controls {

// What the groups leave for the new state.
struct HookGroupsResult {
    HookFlags hook_flags;
    std::uint8_t map_hooked = 0;
    std::uint8_t weapons_on = 0;
    std::uint8_t menu_hover_on = 0;
    // For the slow step, which finds where the host key filter goes.
    void (*install_key_filter)(std::uint64_t list, std::uint64_t handler) = nullptr;
};

// Every group, in installation order, against the image at `image`.
HookGroupsResult install_hook_groups(std::uint64_t image, RunLog& log);

// The look function as the supported build has it, for when another program
// overwrote its first bytes: its first 18 bytes, then a jump to the rest.
inline constexpr std::size_t BYPASS_PAGE_SIZE = 4096;
inline constexpr std::size_t BYPASS_CODE_SIZE = 32;

}  // namespace mx::controls
