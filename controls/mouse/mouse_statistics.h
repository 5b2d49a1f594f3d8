#pragma once
// Stage 18 of the per-frame step: MOUSE lines on three clocks. Every 3 s the
// mouse input counters when they moved (and once, 15 s after the start, a
// warning when nothing ever arrived while the game had the focus); every
// 1 s what the camera did with the mouse: the native look redirect's turn,
// and the direct or look camera's counts with the step and frame cadence.
// Takes the look redirect's sums out of MOUSE_EXCHANGE (exchanged, so no
// count is told twice).

#include <cstdint>

#include "controls/input/pointer_step.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/step/config_group.h"
#include "controls/step/driver_state.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr std::uint64_t INPUT_REPORT_MS = 3000;
inline constexpr std::uint64_t SILENCE_WARNING_MS = 15000;
inline constexpr std::uint64_t CAMERA_REPORT_MS = 1000;

void report_mouse_statistics(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                             const PointerStep& pointer, MouseRoutingGroup& routing, RunLog& log);

}  // namespace mx::controls
