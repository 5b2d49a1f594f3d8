// The menu pointer's and the map cursor's writers over the shared records,
// as the menu hover and the map redirects then read them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/tests/engine_harness.h"
#include "host/process/clock.h"

namespace mx::controls::testing {
namespace {

// The shared records keep floats as their bit patterns in 32-bit atomics, so the tests convert on
// each read and write. No rounding takes place, which is why most values can be compared exactly.
float f32(const std::atomic<std::uint32_t>& w) { return std::bit_cast<float>(w.load()); }
void put(std::atomic<std::uint32_t>& w, float v) { w.store(std::bit_cast<std::uint32_t>(v)); }
// x goes into the upper half and y into the lower, so packed(1.0f, 0.0f) is 0x3F80000000000000.
// The widening has to come before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t packed(float x, float y) {
    return std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32 | std::bit_cast<std::uint32_t>(y);
}

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Three sets with a reset before the last. The first set after a reset stamps the time, raises
// over_item and fills the whole history; the second leaves all of that alone and moves only the
// position.
TEST(MenuPointer, first_set_after_a_reset_fills_the_history_and_later_sets_only_move) {
    EngineHarness h;
    h.set_ms(5000);
    set_menu_pointer(1.3f, -0.2f, now_ms());
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), 1.0f);
    EXPECT_EQ(f32(MENU_POINTER.pointer_y), 0.0f);
    EXPECT_EQ(MENU_POINTER.pointer_set.load(), 1);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    EXPECT_EQ(MENU_POINTER.pointer_since_ms.load(), 5000u);
    // The slots hold the clamped position, 1.0 and 0.0 rather than 1.3 and -0.2, combined with the
    // fill mark. A slot the hover writes itself, as slot 3 below, holds the plain packed value.
    for (auto& word : MENU_POINTER.pointer_history) EXPECT_EQ(word.load(), packed(1.0f, 0.0f) ^ POINTER_FILL_MARK);

    // The hover advanced one slot and found nothing under the pointer.
    MENU_POINTER.pointer_history[3].store(packed(0.9f, 0.1f));
    MENU_POINTER.over_item.store(0);
    h.set_ms(6000);
    // The clock has moved on to 6000 and over_item is 0, so a set that wrongly counted as a first
    // one would show in the stamp, the flag and the history.
    set_menu_pointer(0.25f, 0.75f, now_ms());
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), 0.25f);
    EXPECT_EQ(f32(MENU_POINTER.pointer_y), 0.75f);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 0);
    EXPECT_EQ(MENU_POINTER.pointer_since_ms.load(), 5000u);
    EXPECT_EQ(MENU_POINTER.pointer_history[0].load(), packed(1.0f, 0.0f) ^ POINTER_FILL_MARK);
    EXPECT_EQ(MENU_POINTER.pointer_history[3].load(), packed(0.9f, 0.1f));

    reset_menu_pointer();
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), 0.5f);
    EXPECT_EQ(MENU_POINTER.pointer_set.load(), 0);
    // The reset makes the next set a first one again, with a new stamp and a new fill from the new
    // position.
    h.set_ms(7000);
    set_menu_pointer(0.4f, 0.6f, now_ms());
    EXPECT_EQ(MENU_POINTER.pointer_since_ms.load(), 7000u);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    for (auto& word : MENU_POINTER.pointer_history) EXPECT_EQ(word.load(), packed(0.4f, 0.6f) ^ POINTER_FILL_MARK);
}

// The stamp becomes 1 when the clock reads 0, so pointer_since_ms is nonzero after a first set
// whatever the time.
TEST(MenuPointer, a_set_at_clock_zero_still_stamps_a_time) {
    EngineHarness h;
    h.set_ms(0);
    set_menu_pointer(0.5f, 0.5f, now_ms());
    EXPECT_EQ(MENU_POINTER.pointer_since_ms.load(), 1u);
}

TEST(MenuPointer, a_reset_clears_the_hover_and_list_screen_flags) {
    EngineHarness h;
    MenuPointerExchange& m = MENU_POINTER;
    // The set itself raises pointer_set and over_item. The other flags are raised by hand, so that
    // each zero checked below is the work of the reset.
    set_menu_pointer(0.1f, 0.9f, now_ms());
    m.hover_ran.store(1);
    m.anchor_set.store(1);
    m.over_control.store(1);
    m.list_mode.store(static_cast<std::uint8_t>(ListMode::ScrollbarDrag));  // a drag with the button still held
    m.list_steps.store(-4);
    m.left_held.store(1);
    m.hover_on.store(1);
    m.trees_written.store(3);
    reset_menu_pointer();
    EXPECT_EQ(f32(m.pointer_x), 0.5f);
    EXPECT_EQ(f32(m.pointer_y), 0.5f);
    for (auto* byte : {&m.pointer_set, &m.over_item, &m.hover_ran, &m.anchor_set, &m.over_control, &m.list_mode,
                       &m.left_held})
        EXPECT_EQ(byte->load(), 0);
    EXPECT_EQ(m.list_steps.load(), 0);
    // The start's and the dumps' words are not the pointer's.
    EXPECT_EQ(m.hover_on.load(), 1);
    EXPECT_EQ(m.trees_written.load(), 3u);
}

// Coordinates are fractions of the map from 0 to 1. The default is the centre with no drag under
// way.
struct MapStart {
    float x = 0.5f, y = 0.5f;
    std::uint32_t drag_active = 0;
};

void shape_map(const MapStart& s) {
    // Rebuilding the record in place puts every field back to its default, so a mode or drag pair
    // left by an earlier case cannot pass for a result. No other thread may be using the record at
    // that moment.
    new (&MAP_CURSOR) MapCursorExchange{};
    put(MAP_CURSOR.cursor_x, s.x);
    put(MAP_CURSOR.cursor_y, s.y);
    MAP_CURSOR.drag_active.store(s.drag_active);
    // A drag already under way gets a start point that differs from the cursor, so a mover that
    // overwrites it is caught.
    if (s.drag_active) {
        put(MAP_CURSOR.drag_start_x, 0.125f);
        put(MAP_CURSOR.drag_start_y, 0.875f);
    }
}

// A mover sets map_mouse_mode only when it accepts the values. Non-finite input leaves both cursor
// and mode alone, even if just one axis is bad, yet a drag is still booked with the cursor's
// unchanged position.
TEST(MapCursor, the_three_movers_clamp_per_axis_and_book_drags) {
    enum Mover { Move, Drag, Set, SetDrag };
    struct Case {
        const char* what;
        MapStart start;
        Mover mover;
        float a, b;
        float x, y;            // the cursor after
        std::uint32_t mode;    // map_mouse_mode after
        std::uint32_t active;  // drag_active after
        float start_x, start_y, current_x, current_y;  // drag pairs (0 = untouched)
    };
    // Finite overshoot is clamped and infinity is refused: 0.9 + 0.5 ends at 1.0 and a set to 1.5
    // also ends at 1.0, but a set to infinity leaves x at 0.25. A new drag starts where the cursor
    // was before the move, so 0.25 moved by 0.25 gives start 0.25 and current 0.5.
    const Case cases[] = {
        {"a move inside the map", {}, Move, 0.1f, -0.25f, 0.6f, 0.25f, 1, 0, 0, 0, 0, 0},
        {"leaving on the right clamps x only", {0.9f, 0.5f}, Move, 0.5f, 0.125f, 1.0f, 0.625f, 1, 0, 0, 0, 0, 0},
        {"leaving at the top clamps y only", {0.25f, 0.125f}, Move, 0.25f, -0.5f, 0.5f, 0.0f, 1, 0, 0, 0, 0, 0},
        {"an infinite offset moves nothing", {}, Move, INF, 0.1f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0},
        {"a NaN offset moves nothing", {}, Move, 0.1f, NaN, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0},
        {"the first drag move records the start", {0.25f, 0.75f}, Drag, 0.25f, -0.25f, 0.5f, 0.5f, 1, 1,
         0.25f, 0.75f, 0.5f, 0.5f},
        {"a later drag move keeps the start", {0.5f, 0.5f, 1}, Drag, 0.25f, 0.25f, 0.75f, 0.75f, 1, 1, 0.125f,
         0.875f, 0.75f, 0.75f},
        {"a NaN drag move still refreshes the current point", {0.375f, 0.625f}, Drag, NaN, 0.0f, 0.375f,
         0.625f, 0, 1, 0.375f, 0.625f, 0.375f, 0.625f},
        {"an absolute set", {0.25f, 0.25f}, Set, 0.75f, 0.125f, 0.75f, 0.125f, 1, 0, 0, 0, 0, 0},
        {"an absolute set beyond the map", {}, Set, 1.5f, -2.0f, 1.0f, 0.0f, 1, 0, 0, 0, 0, 0},
        {"an absolute set as a drag", {0.25f, 0.25f}, SetDrag, 0.75f, 0.5f, 0.75f, 0.5f, 1, 1, 0.25f, 0.25f,
         0.75f, 0.5f},
        {"an infinite absolute set as a drag", {0.25f, 0.25f}, SetDrag, INF, 0.5f, 0.25f, 0.25f, 0, 1, 0.25f,
         0.25f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        shape_map(c.start);
        switch (c.mover) {
        case Move: move_map_cursor(c.a, c.b); break;
        case Drag: drag_map_cursor(c.a, c.b); break;
        case Set: set_map_cursor(c.a, c.b, false); break;
        case SetDrag: set_map_cursor(c.a, c.b, true); break;
        }
        // Exact comparison works because nearly all the inputs are binary fractions, and 0.5f +
        // 0.1f rounds to 0.6f.
        EXPECT_EQ(f32(MAP_CURSOR.cursor_x), c.x) << c.what;
        EXPECT_EQ(f32(MAP_CURSOR.cursor_y), c.y) << c.what;
        EXPECT_EQ(MAP_CURSOR.map_mouse_mode.load(), c.mode) << c.what;
        EXPECT_EQ(MAP_CURSOR.drag_active.load(), c.active) << c.what;
        // Without an active drag the four drag values are not compared.
        if (c.active == 0) continue;
        EXPECT_EQ(f32(MAP_CURSOR.drag_start_x), c.start_x) << c.what;
        EXPECT_EQ(f32(MAP_CURSOR.drag_start_y), c.start_y) << c.what;
        EXPECT_EQ(f32(MAP_CURSOR.drag_current_x), c.current_x) << c.what;
        EXPECT_EQ(f32(MAP_CURSOR.drag_current_y), c.current_y) << c.what;
    }
    // These map tests build no harness, so they put the global record back themselves for
    // whichever test runs next.
    new (&MAP_CURSOR) MapCursorExchange{};
}

TEST(MapCursor, two_threads_adding_lose_nothing) {
    // Steps of 2^-16 add up exactly in f32, so any lost update shows.
    shape_map({0.0f, 1.0f});
    // Both threads together make 40000 steps, or 0.6103515625 in all. x ends at that value and y
    // at 0.3896484375, so neither reaches an edge where clamping could hide a lost update.
    constexpr int STEPS = 20000;
    constexpr float STEP = 1.0f / 65536.0f;
    auto mover = [] {
        // Each call changes both axes in opposite directions, so the threads compete for the two
        // words at once.
        for (int i = 0; i < STEPS; ++i) move_map_cursor(STEP, -STEP);
    };
    std::thread a(mover), b(mover);
    // Both threads must have finished before the cursor is read and the record is rebuilt.
    a.join();
    b.join();
    EXPECT_EQ(f32(MAP_CURSOR.cursor_x), 2 * STEPS * STEP);
    EXPECT_EQ(f32(MAP_CURSOR.cursor_y), 1.0f - 2 * STEPS * STEP);
    new (&MAP_CURSOR) MapCursorExchange{};
}

}  // namespace
}  // namespace mx::controls::testing
