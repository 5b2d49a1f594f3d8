#pragma once
// The world map's redirects' helpers that tests and benchmarks reach
// directly.

#include <cstdint>

namespace mx::controls {

// 1.25 to the power `notches`, as e^(notches x ln 1.25) by halving, a short
// series and squaring back; a non-finite exponent gives 1.0.
float map_zoom_factor(float notches);

// The game's map-state object (a qword at this RVA).
inline constexpr std::uint32_t MAP_STATE_RVA = 0x74FC260;

}  // namespace mx::controls
