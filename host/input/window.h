#pragma once
// The game window as the controls see it: its client area on the screen and
// whether it is the foreground window.

#include <optional>

#include "host/win/win_cells.h"

namespace mx {

// The client area in screen pixels (origin, origin + size); none unless both
// calls succeed and the area is wider and higher than 0.
std::optional<win::Rect> get_client_screen_rect(win::Handle window);

// The window is non-null, the foreground window and not minimised.
bool is_foreground_window(win::Handle window);

}  // namespace mx
