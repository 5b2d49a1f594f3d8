#pragma once
// Zoom by wheel (stage 12): while the chain's wheel bindings alias native
// scope-zoom keys, wheel notches hold the zoom key for a time proportional
// to the notches instead of pulsing the wheel keys; each run starts with one
// tap of the wheel binding's tap: aliases. A helicopter passenger's
// weapon-select wheel zooms the passenger camera the same way. Frame thread
// only, under the step lock.

#include <cstdint>

#include "controls/bindings/binding_helpers.h"
#include "controls/engine/frame.h"

namespace mx::controls {

struct ControlsState;

inline constexpr std::uint8_t ZOOM_OUT = 0;
inline constexpr std::uint8_t ZOOM_IN = 1;
inline constexpr std::uint8_t ZOOM_IDLE = 2;
// The vehicle kind whose passenger camera zooms on the scope's keys.
inline constexpr std::uint8_t PASSENGER_ZOOM_VEHICLE_KIND = 5;

struct ZoomGroup {
    std::uint64_t zoom_until_ms = 0;      // the zoom key is held until then
    std::uint8_t zoom_in = 0;             // the current run's direction
    std::uint8_t zoom_state = ZOOM_IDLE;  // ZOOM_IN, ZOOM_OUT or ZOOM_IDLE
    std::uint64_t zoom_key_after_ms = 0;  // the start tap runs before the key is held
};

// The wheel keys of the zoom this step: the chain's own scope aliases, or
// the passenger's select actions' native zoom keys.
WheelZoomKeys find_step_zoom_keys(ControlsState& state, const Frame& frame);

void run_wheel_zoom(ControlsState& state, Frame& frame);

}  // namespace mx::controls
