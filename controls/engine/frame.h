#pragma once
// The values one per-frame step hands from stage to stage: created at the
// step's start, dropped at its end. Stages add their frame-local values here.

#include <cstdint>

namespace mx::controls {

struct Frame {
    std::uint64_t now = 0;        // the step's one clock reading (ms); every stage uses it
    std::uint64_t game_base = 0;  // GAME_IMAGE as the step read it
};

}  // namespace mx::controls
