/*
 * Pairs one reading of the image base with one of the clock, base first.
 */
#include "controls/step/step.h"

#include "host/game/game_image.h"
#include "host/process/clock.h"

namespace mx::controls {

std::optional<Step> begin_step() {
    const std::uint64_t game_base = game_image_base();
    if (game_base == 0) return std::nullopt;
    return Step{now_ms(), game_base};
}

}  // namespace mx::controls
