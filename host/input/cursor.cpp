#include "host/input/cursor.h"

#include "host/input/dpi_scope.h"
#include "host/input/window.h"

namespace mx {

constinit std::atomic<std::int32_t> HIDE_COUNT{0};
constinit std::atomic<std::int32_t> SHOW_COUNT{0};

namespace {

constexpr int DISPLAY_COUNT_STEPS = 64;

float clamp_unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

std::optional<win::Point> get_cursor_pos() {
    auto get = bound<win::GetCursorPosFn>(USER_CELLS.get_cursor_pos);
    if (get == nullptr) return std::nullopt;
    DpiScope scope;
    win::Point point{};
    if (get(&point) == 0) return std::nullopt;
    return point;
}

void set_cursor_pos(std::int32_t x, std::int32_t y) {
    auto set = bound<win::SetCursorPosFn>(USER_CELLS.set_cursor_pos);
    if (set == nullptr) return;
    DpiScope scope;
    set(x, y);
}

ClientCursor get_cursor_in_client(win::Handle window) {
    // GetCursorInfo carries the position beside the flags, so one query (a
    // server round trip under Wine) gives both; the position query is only
    // asked when that one is missing or fails, and the cursor then counts as
    // hidden.
    std::optional<win::Point> cursor;
    bool showing = false;
    if (auto info_fn = bound<win::GetCursorInfoFn>(USER_CELLS.get_cursor_info)) {
        DpiScope scope;
        win::CursorInfo info{};
        info.size = sizeof info;
        if (info_fn(&info) != 0) {
            cursor = info.position;
            showing = (info.flags & win::CURSOR_SHOWING) != 0;
        }
    }
    if (!cursor.has_value()) cursor = get_cursor_pos();
    std::optional<win::Rect> client = get_client_screen_rect(window);
    if (!cursor.has_value() || !client.has_value()) return {0.0f, 0.0f, CursorInClient::Unavailable};
    float x = static_cast<float>(cursor->x - client->left) / static_cast<float>(client->right - client->left);
    float y = static_cast<float>(cursor->y - client->top) / static_cast<float>(client->bottom - client->top);
    return {clamp_unit(x), clamp_unit(y), showing ? CursorInClient::Showing : CursorInClient::Hidden};
}

bool get_cursor_flags() {
    auto info_fn = bound<win::GetCursorInfoFn>(USER_CELLS.get_cursor_info);
    if (info_fn == nullptr) return false;
    win::CursorInfo info{};
    info.size = sizeof info;
    return info_fn(&info) != 0 && (info.flags & win::CURSOR_SHOWING) != 0;
}

void hide_cursor() {
    if (auto set = bound<win::SetCursorFn>(USER_CELLS.set_cursor)) set(nullptr);
    auto show = bound<win::ShowCursorFn>(USER_CELLS.show_cursor);
    if (show == nullptr || bound<win::GetCursorInfoFn>(USER_CELLS.get_cursor_info) == nullptr) return;
    if (!get_cursor_flags()) return;
    std::int32_t calls = 0;
    while (calls < DISPLAY_COUNT_STEPS) {
        ++calls;
        if (show(0) < 0) break;
    }
    HIDE_COUNT.fetch_add(calls, std::memory_order_relaxed);
}

void show_cursor() {
    auto show = bound<win::ShowCursorFn>(USER_CELLS.show_cursor);
    if (show == nullptr) return;
    std::int32_t calls = 0;
    while (calls < DISPLAY_COUNT_STEPS) {
        ++calls;
        if (show(1) >= 0) break;
    }
    SHOW_COUNT.fetch_add(calls, std::memory_order_relaxed);
}

void undo_cursor_hides() {
    std::int32_t n = HIDE_COUNT.exchange(0, std::memory_order_relaxed);
    auto show = bound<win::ShowCursorFn>(USER_CELLS.show_cursor);
    if (show == nullptr) return;
    for (std::int32_t i = 0; i < n; ++i) show(1);
}

void set_arrow_cursor() {
    auto set = bound<win::SetCursorFn>(USER_CELLS.set_cursor);
    auto load = bound<win::LoadCursorWFn>(USER_CELLS.load_cursor);
    if (set == nullptr || load == nullptr) return;
    set(load(nullptr, reinterpret_cast<const char16_t*>(win::IDC_ARROW)));
}

std::optional<win::Rect> get_clip_rect() {
    auto get = bound<win::GetClipCursorFn>(USER_CELLS.get_clip_cursor);
    if (get == nullptr) return std::nullopt;
    DpiScope scope;
    win::Rect rect{};
    if (get(&rect) == 0) return std::nullopt;
    return rect;
}

void clip_cursor(const std::optional<win::Rect>& rect) {
    auto clip = bound<win::ClipCursorFn>(USER_CELLS.clip_cursor);
    if (clip == nullptr) return;
    DpiScope scope;
    clip(rect.has_value() ? &*rect : nullptr);
}

bool is_cursor_pinned() {
    std::optional<win::Rect> rect = get_clip_rect();
    return rect.has_value() && (rect->right - rect->left < 5 || rect->bottom - rect->top < 5);
}

}  // namespace mx
