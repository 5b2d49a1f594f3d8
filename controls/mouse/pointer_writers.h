#pragma once
// The frame thread's writers of the menu pointer and the world map's cursor.
// Positions are normalised to the game window's client area (0..1, left to
// right and top to bottom). The menu hover and the map redirects read these
// records on game threads; the map redirect also moves the cursor itself, so
// every change of a map coordinate is a compare-and-swap.

#include <cstdint>

#include "controls/input/pointer_step.h"
#include "controls/mouse/mouse_routing_group.h"

namespace mx::controls {

// Stage 3's part for the menu pointer: a wheel key's pulse that began while
// the menu pointer runs keeps the focus the wheel moves until the pointer
// leaves its spot (MENU_POINTER's anchor).
void anchor_menu_focus(const MouseRoutingGroup& routing, const PointerStep& pointer);

// The pointer, each axis clamped to 0..1. The first set after a reset stamps
// its time (`now`, the caller's clock reading), fills every UI system's history with it (so nothing hovers
// before the pointer moves), marked as seen by no pass yet, and marks the pointer over an item.
void set_menu_pointer(float x, float y, std::uint64_t now);
// The pointer back at the centre with every per-run flag of the hover and
// the list-screen controls cleared: the next set is a first one again.
void reset_menu_pointer();

// The map cursor to (x, y); with `drag` as one move of a drag.
void set_map_cursor(float x, float y, bool drag);
// The map cursor moved by a normalised offset.
void move_map_cursor(float dx, float dy);
// The same as one move of a drag: the first move of a drag records where
// it started, every move where it is now.
void drag_map_cursor(float dx, float dy);

}  // namespace mx::controls
