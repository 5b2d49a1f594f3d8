/*
 * Gives map_cursor_mouse an empty body: motion handed to it moves nothing.
 */
#include "controls/mouse/routing_seams.h"

namespace mx::controls {

void map_cursor_mouse(ControlsState&, Frame&, std::int32_t, std::int32_t) {}

}  // namespace mx::controls
