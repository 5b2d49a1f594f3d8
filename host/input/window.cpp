/*
 * Queries a window through function pointers bound from USER_CELLS, testing each pointer for null
 * before calling it.
 */
#include "host/input/window.h"

#include "host/input/dpi_scope.h"

namespace mx {

std::optional<win::Rect> get_client_screen_rect(win::Handle window) {
    DpiScope scope;
    auto client_rect = bound<win::GetClientRectFn>(USER_CELLS.get_client_rect);
    auto to_screen = bound<win::ClientToScreenFn>(USER_CELLS.client_to_screen);
    if (client_rect == nullptr || to_screen == nullptr) return std::nullopt;
    win::Rect client{};
    if (client_rect(window, &client) == 0) return std::nullopt;
    // GetClientRect reports its left and top as 0, so the screen position has to come from mapping
    // the client point (0, 0).
    win::Point origin{0, 0};
    if (to_screen(window, &origin) == 0) return std::nullopt;
    std::int32_t width = client.right - client.left;
    std::int32_t height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return std::nullopt;
    // An 800 by 600 client area whose origin maps to (100, 50) gives 100, 50, 900, 650.
    return win::Rect{origin.x, origin.y, origin.x + width, origin.y + height};
}

bool is_foreground_window(win::Handle window) {
    if (window == nullptr) return false;
    auto foreground = bound<win::GetForegroundWindowFn>(USER_CELLS.get_foreground_window);
    if (foreground == nullptr || foreground() != window) return false;
    // A minimised window can stay the foreground window; it does not count.
    auto iconic = bound<win::IsIconicFn>(USER_CELLS.is_iconic);
    // With IsIconic unbound, the foreground match alone decides.
    return iconic == nullptr || iconic(window) == 0;
}

}  // namespace mx
