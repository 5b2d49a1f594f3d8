#pragma once
// The look and vehicle-camera redirects' helpers that tests and benchmarks
// reach directly.

#include <cstdint>

namespace mx::controls {

// The game's look-input frame word the look redirect stamps its turn with.
inline constexpr std::uint32_t LOOK_FRAME_RVA = 0xABBEF40;

// A turn (radians, or the game's look units) x 1000 as a counter step:
// truncated, NaN as 0, beyond the i32 range the bound of its sign.
std::int32_t turn_milli_units(float value);

}  // namespace mx::controls
