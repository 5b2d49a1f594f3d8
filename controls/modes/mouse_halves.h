#pragma once
// The consumers of the routed mouse motion that live with their own modes:
// the minigames' right-stick, cable and pool-cue mice, and the world map's
// cursor. The routing (mouse/mouse_routing.h) decides which one takes a
// step's motion; these steer their mode with it, between the routing and
// its end. Frame thread only, under the step lock.

#include <cstdint>

#include "controls/bindings/step_lists.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/minigames.h"
#include "controls/modes/world_map.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/step/config_group.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What 17b hands on: the step's outputs with the minigame's mouse added.
struct MinigameMouse {
    Required<OutputsView> outputs;
};

// 17b: the route's minigame consumer. A right stick stays where the mouse
// leaves it; the cable's sideways motion guides it; the pool cue's mouse
// moves the point the cue hits, only while the minigames' `pool_cue_on`
// (else the shot drops the motion). The previous steps' times are the
// minigames' stamps (`cable_previous_ms`, `pool_previous_ms`).
MinigameMouse steer_minigame_mouse(const Step& step, const ConfigGroup& config, const MouseRoute& route,
                                   const MinigameStep& flags, MinigameGroup& minigame, MouseRoutingGroup& routing,
                                   StepLists& lists);

// 17c: on the pointer path with the map open and some motion, the map's
// cursor: the left drag's distance (the "MAP drag" line once it passes the
// click slop), then the cursor moved to the system cursor when it shows and
// is free, else by the counts. Writes MAP_CURSOR.
void steer_map_cursor(const Step& step, const ConfigGroup& config, const PointerStep& pointer, bool map_open,
                      const MouseRoute& route, WorldMapGroup& map, RunLog& log);

}  // namespace mx::controls
