#pragma once
// Pointer controls of the game's full-screen list screens: the scroll bar at
// the list's right edge is dragged, a value stepper's arrows are clicked and
// held to repeat, its track is dragged along. Selection goes through the
// list controller's select-index function; value steps go back to the frame
// thread as a signed count it sends as Right / Left taps.

#include <cstdint>

#include "controls/menus/menu_hover.h"
#include "controls/game/ui_objects.h"

namespace mx::controls {

// The repeat of a held arrow: the first repeat, then each next one.
inline constexpr std::uint64_t ARROW_FIRST_REPEAT_MS = 280;
inline constexpr std::uint64_t ARROW_REPEAT_MS = 145;

// The list-screen controls for UI system `ui_system` with its focus stack
// (top first), in the frame job `frame`. True when a list screen was found.
bool run_list_controls(const HoverFrame& frame, std::uint64_t ui_system, const FocusStack& stack);

}  // namespace mx::controls
