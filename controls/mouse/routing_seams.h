#pragma once
// The consumers of the routed mouse motion that live with their own modes:
// the minigames' right-stick, cable and pool-cue mice, and the world map's
// cursor. route_mouse decides which one takes a frame's motion and hands
// it over here; each mode's room defines its own.

#include <cstdint>

#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// right_stick_mode: the mouse is a right stick that stays where it is left.
void right_stick_mouse(ControlsState& state, Frame& frame, std::int32_t dx, std::int32_t dy);
// cable: the sideways motion guides the cable.
void cable_mouse(ControlsState& state, Frame& frame, std::int32_t dx, std::int32_t dy);
// pool_shot while adjusting the cue: the mouse moves the point the cue hits.
void pool_cue_mouse(ControlsState& state, Frame& frame, std::int32_t dx, std::int32_t dy);
// map_open and some motion: the map's cursor, click slop and drag.
void map_cursor_mouse(ControlsState& state, Frame& frame, std::int32_t dx, std::int32_t dy);

}  // namespace mx::controls
