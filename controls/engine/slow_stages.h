#pragma once
// The slow step's own stages: its start, and the per-frame step run again
// after a stall with the FRAME statistics after it. The other stages are
// their features' rooms'.

#include <cstdint>

#include "controls/engine/controls_state.h"
#include "controls/step/required.h"
#include "controls/step/step.h"

namespace mx::controls {

// A per-frame step that began this long before the slow step counts as stalled.
inline constexpr std::uint64_t STALLED_STEP_MS = 1001;
inline constexpr std::uint64_t FRAME_STATS_INTERVAL_MS = 5000;

// The slow step's one clock reading, the field of view and the game image.
SlowStep begin_slow_step(float fov);

struct StallStep {
    Required<bool> stalled;  // the per-frame step ran again from here
};

// While the per-frame step is driven by the game's input update and none
// began for STALLED_STEP_MS, it runs from here: the one place besides the
// frame driver that runs it, so it takes the whole state.
StallStep rerun_stalled_step(const SlowStep& slow, ControlsState& state);

// Every FRAME_STATS_INTERVAL_MS, the FRAME line: the per-frame steps since
// the last, by source.
void report_frame_statistics(const SlowStep& slow, const StallStep& stall, DriverGroup& driver, RunLog& log);

}  // namespace mx::controls
