#pragma once
// Turning the controls on inside the game, once per process: the run log,
// the action-table gate, the hook groups, a fresh ControlsState with its
// configuration, and the publish of that state.

#include <cstdint>

namespace mx::controls {

// Run logs are numbered from 1; when 1 to 9998 all exist, 9999 is reused.
inline constexpr std::uint32_t LAST_RUN_LOG_NUMBER = 9999;

struct ControlsStart {
    bool started = false;             // the action table passed its check
    std::uint32_t run_log_number = 0;  // the N of marlinox-run<N>.log
};

// Needs GAME_IMAGE set, the required functions bound and the game folder
// found. Nothing in it stops the game; a refused start leaves the controls
// off and its run log closed.
ControlsStart start_controls();

}  // namespace mx::controls
