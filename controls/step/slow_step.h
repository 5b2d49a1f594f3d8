#pragma once
// What every stage of the slow step takes first: its one clock reading, the
// camera's field of view as the frame driver read it, and the game image.

#include <cstdint>

namespace mx::controls {

struct SlowStep {
    std::uint64_t now_us = 0;
    std::uint64_t now_ms = 0;
    float fov = 0;                // degrees, 0 when the read failed
    std::uint64_t game_base = 0;  // GAME_IMAGE as the slow step read it, 0 while there is none
};

}  // namespace mx::controls
