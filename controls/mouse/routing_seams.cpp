#include "controls/mouse/routing_seams.h"

namespace mx::controls {

void right_stick_mouse(ControlsState&, Frame&, std::int32_t, std::int32_t) {}
void cable_mouse(ControlsState&, Frame&, std::int32_t, std::int32_t) {}
void pool_cue_mouse(ControlsState&, Frame&, std::int32_t, std::int32_t) {}
void map_cursor_mouse(ControlsState&, Frame&, std::int32_t, std::int32_t) {}

}  // namespace mx::controls
