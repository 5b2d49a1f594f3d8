#pragma once
// The values one per-frame step hands from stage to stage: created at the
// step's start, dropped at its end. Stages add their frame-local values here.

#include <cstdint>

namespace mx::controls {

struct Frame {
    std::uint64_t now = 0;        // the step's one clock reading (ms); every stage uses it
    std::uint64_t game_base = 0;  // GAME_IMAGE as the step read it

    // Stages 3 and 4: the pointer and the keys.
    bool focus = false;                 // the game window has the input focus
    std::uint64_t foreground_window = 0;  // Windows: the foreground window, 0 when none
};

}  // namespace mx::controls
