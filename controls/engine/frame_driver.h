#pragma once
// The frame driver: the controls have no thread of their own, so the game's
// threads drive the per-frame step through the redirects, once per game
// frame, and the driver runs the slow step every 250 ms. The step lock
// serialises all steps: a caller that finds it held skips its step.

#include <cstdint>

namespace mx::controls {

struct ControlsState;
struct StepTrace;

inline constexpr std::uint64_t SLOW_STEP_INTERVAL_MS = 250;
// A source whose last call is this old no longer counts as driving.
inline constexpr std::uint64_t SOURCE_SILENT_US = 250'000;
// While the game's frame counter stands still, the fallback steps this often.
inline constexpr std::uint64_t FALLBACK_INTERVAL_US = 100'000;

// The frame callback: one per-frame step, and the slow step when due.
// Safe from any game thread at any time.
void drive_frame();

// The driver's per-frame step on `state`, its caller holding the step lock:
// counted for the FRAME statistics, its start kept for the slow step's stall
// check. With a trace, the step's results are copied into it.
void run_driven_step(ControlsState& state, StepTrace* trace = nullptr);

// The camera's field of view for the slow step: 0 unless the getter and
// the load instruction are the supported build's, the camera pointer is
// plausible and the value finite and within 1..170 degrees.
float read_field_of_view(std::uint64_t image);

// The pad reader's rule: drives the step while the input update has been
// silent for 250 ms (called at the start of every second-stick read).
void apply_pad_update_rule();

// The main action read's rule: one atomic add a read; the fallback rule on
// every 64th (the first included).
void apply_action_read_rule();

// The action reads' and the look's rule: while both the input update and the
// pad update are silent, one step per change of the game's frame counter, or
// one per 100 ms while it stands still, whichever thread gets there first.
void apply_fallback_rule();

// The age of a stored time, 0 when it lies after `now`.
inline std::uint64_t age_of(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// After the game's own input update returns: stamps it and drives the step.
extern "C" __attribute__((ms_abi)) void mx_after_input_update();

}  // namespace mx::controls
