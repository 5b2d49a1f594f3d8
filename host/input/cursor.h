#pragma once
// The cursor: position, visibility and confinement. Every call that deals in
// screen coordinates runs in a per-monitor DPI scope (physical pixels).

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/win/win_cells.h"

namespace mx {

// ShowCursor(FALSE) calls made by hide_cursor and not yet undone.
extern constinit std::atomic<std::int32_t> HIDE_COUNT;
// ShowCursor(TRUE) calls made by show_cursor (a statistic).
extern constinit std::atomic<std::int32_t> SHOW_COUNT;

std::optional<win::Point> get_cursor_pos();
void set_cursor_pos(std::int32_t x, std::int32_t y);

enum class CursorInClient : std::uint8_t { Hidden = 0, Showing = 1, Unavailable = 2 };

// The cursor in the window's client area, each axis 0..1 (meaningless when
// the state is Unavailable).
struct ClientCursor {
    float x;
    float y;
    CursorInClient state;
};
ClientCursor get_cursor_in_client(win::Handle window);

// GetCursorInfo succeeds and says the cursor shows.
bool get_cursor_flags();

// Clears the cursor image and drives the display count below 0 (at most 64
// calls) when the cursor shows; the calls are counted in HIDE_COUNT.
void hide_cursor();
// Drives the display count to 0 or more (at most 64 calls).
void show_cursor();
// As many ShowCursor(TRUE) calls as hide_cursor made; HIDE_COUNT becomes 0.
void undo_cursor_hides();
void set_arrow_cursor();

std::optional<win::Rect> get_clip_rect();
// none frees the cursor.
void clip_cursor(const std::optional<win::Rect>& rect);
// The clip rectangle is under 5 pixels wide or high.
bool is_cursor_pinned();

}  // namespace mx
