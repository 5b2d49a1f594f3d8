#include "controls/mouse/pointer_writers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"

namespace mx::controls {
namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

float load_f32(const std::atomic<std::uint32_t>& word) { return std::bit_cast<float>(word.load(RELAXED)); }
void store_f32(std::atomic<std::uint32_t>& word, float value) { word.store(std::bit_cast<std::uint32_t>(value), RELAXED); }

// c := clamp(c + offset, 0, 1), never losing a change the redirect made meanwhile.
void add_clamped(std::atomic<std::uint32_t>& coordinate, float offset) {
    std::uint32_t old = coordinate.load(RELAXED);
    std::uint32_t next;
    do {
        next = std::bit_cast<std::uint32_t>(std::clamp(std::bit_cast<float>(old) + offset, 0.0f, 1.0f));
    } while (!coordinate.compare_exchange_weak(old, next, std::memory_order_acq_rel, RELAXED));
}

void add_map_offset(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    add_clamped(MAP_CURSOR.cursor_x, dx);
    add_clamped(MAP_CURSOR.cursor_y, dy);
    MAP_CURSOR.map_mouse_mode.store(1, std::memory_order_release);
}

// After a drag move: where the drag began (its first move) and where it is.
// drag_active last, so the redirect that takes it sees both pairs.
void book_drag(float before_x, float before_y) {
    if (MAP_CURSOR.drag_active.load(std::memory_order_acquire) == 0) {
        store_f32(MAP_CURSOR.drag_start_x, before_x);
        store_f32(MAP_CURSOR.drag_start_y, before_y);
    }
    store_f32(MAP_CURSOR.drag_current_x, load_f32(MAP_CURSOR.cursor_x));
    store_f32(MAP_CURSOR.drag_current_y, load_f32(MAP_CURSOR.cursor_y));
    MAP_CURSOR.drag_active.store(1, std::memory_order_release);
}

}  // namespace

void anchor_menu_focus(const MouseRoutingGroup& routing, const PointerStep& pointer) {
    if (!pointer.wheel_pulsed || routing.menu_pointer_latched != 1) return;
    // The focus the wheel moves stays until the pointer leaves this spot,
    // and a click there acts on it.
    const std::uint32_t x = MENU_POINTER.pointer_x.load(RELAXED);
    const std::uint32_t y = MENU_POINTER.pointer_y.load(RELAXED);
    MENU_POINTER.anchor_x.store(x, RELAXED);
    MENU_POINTER.anchor_y.store(y, RELAXED);
    MENU_POINTER.anchor_set.store(1, std::memory_order_release);
    answer_pointer(std::uint64_t{x} << 32 | y, true);
}

void set_menu_pointer(float x, float y, std::uint64_t now) {
    MenuPointerExchange& m = MENU_POINTER;
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    store_f32(m.pointer_x, x);
    store_f32(m.pointer_y, y);
    if (m.pointer_set.load(RELAXED) == 0) {
        m.pointer_since_ms.store(std::max<std::uint64_t>(now, 1), RELAXED);
        const std::uint64_t packed =
            std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32 | std::bit_cast<std::uint32_t>(y);
        for (std::atomic<std::uint64_t>& word : m.pointer_history) word.store(packed ^ POINTER_FILL_MARK, RELAXED);
        // No job has answered for the run's pointer: a click is the game's.
        m.over_item.store(1, RELAXED);
        take_back_answer();
    }
    // Last: a hover pass that sees the pointer set finds its history filled.
    m.pointer_set.store(1, std::memory_order_release);
}

void reset_menu_pointer() {
    MenuPointerExchange& m = MENU_POINTER;
    m.pointer_set.store(0, std::memory_order_release);
    store_f32(m.pointer_x, 0.5f);
    store_f32(m.pointer_y, 0.5f);
    m.over_item.store(0, RELAXED);
    take_back_answer();
    m.hover_ran.store(0, RELAXED);
    m.anchor_set.store(0, RELAXED);
    m.over_control.store(0, RELAXED);
    m.list_mode.store(static_cast<std::uint8_t>(ListMode::Idle), RELAXED);
    m.list_steps.store(0, RELAXED);
    m.left_held.store(0, RELAXED);
}

void set_map_cursor(float x, float y, bool drag) {
    const float before_x = load_f32(MAP_CURSOR.cursor_x);
    const float before_y = load_f32(MAP_CURSOR.cursor_y);
    add_map_offset(x - before_x, y - before_y);
    if (drag) book_drag(before_x, before_y);
}

void move_map_cursor(float dx, float dy) { add_map_offset(dx, dy); }

void drag_map_cursor(float dx, float dy) {
    const float before_x = load_f32(MAP_CURSOR.cursor_x);
    const float before_y = load_f32(MAP_CURSOR.cursor_y);
    add_map_offset(dx, dy);
    book_drag(before_x, before_y);
}

}  // namespace mx::controls
