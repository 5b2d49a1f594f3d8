#pragma once
// What every stage of a step takes first: the step's one clock reading and
// the game image it runs on, for the per-frame step (Step) and for the slow
// step (SlowStep).

#include <cstdint>
#include <optional>

namespace mx::controls {

struct Step {
    std::uint64_t now = 0;        // ms (now_ms); every stage of the step uses this one reading
    std::uint64_t game_base = 0;  // GAME_IMAGE as the step read it, never 0
};

// The step's start: none while GAME_IMAGE is 0 (the step then changes
// nothing, and the clock is not read); else the image and one clock reading.
std::optional<Step> begin_step();

// What every stage of the slow step takes first: its one clock reading, the
// camera's field of view as the frame driver read it, and the game image.
struct SlowStep {
    std::uint64_t now_us = 0;
    std::uint64_t now_ms = 0;
    float fov = 0;                // degrees, 0 when the read failed
    std::uint64_t game_base = 0;  // GAME_IMAGE as the slow step read it, 0 while there is none
};

}  // namespace mx::controls
