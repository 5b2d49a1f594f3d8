#pragma once
// The fishing mode of the per-frame step: whether the game's fishing
// minigame runs (its reel actions' mappings are live), its phase from which
// of its actions the game reads, and the wheel as the reel's rotating stick
// (fishing.h), fed to the game's unnamed reel actions. The wheel makes no
// wheel keys meanwhile. Frame thread only, under the step lock.

#include <cstdint>

#include "controls/engine/frame.h"
#include "controls/step/required.h"

namespace mx::controls {

struct ControlsState;

// What stage 10's fishing hands on: the reel's stick, added to the reel
// actions in stage 15.
struct FishingStep {
    Required<bool> reel_on;
    Required<float> reel_x;
    Required<float> reel_y;
};

// A routine check of the reel mappings runs at most this often; a new left
// click or wheel motion checks at once.
inline constexpr std::uint64_t FISHING_CHECK_MS = 80;
// The byte the game sets while fishing cannot run (1).
inline constexpr std::uint32_t FISHING_BLOCKED_RVA = 0x7446278;

// Stage 10, after the in-game menu checks: the mode, the phase lines and
// the frame's reel output.
void run_fishing(ControlsState& state, Frame& frame);

// Stage 15: the frame's reel output into the reel actions.
void add_reel_amounts(ControlsState& state, const Frame& frame);

}  // namespace mx::controls
