// Stage 8's world map mode and the click after the weapon stage on the engine
// harness: the map camera's stamp, the state, keys, the wheel and Mouse1 in;
// the map flag, the down keys, MapCursorExchange, key pulses and MAP lines out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "controls/modes/world_map.h"
#include "controls/tests/fake_user32.h"
#include "controls/tests/harness_pointer_modes.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using Lines = std::vector<std::string>;

constexpr std::uint16_t MOUSE1 = 1, SPACE = 0x20;
constexpr const char* OPEN_LINE = "MAP open: the mouse moves the map's cursor, a left drag pans, the wheel zooms";
constexpr const char* DRAG_LINE = "MAP drag: the map point under the cursor goes with it";

// W/S/A/D move on foot; [map] leaves them alone, so they pan.
const std::string PAN_INI =
    "[foot]\nW = MOVE_UP_ONLY\nS = MOVE_DOWN_ONLY\nA = MOVE_LEFT_ONLY\nD = MOVE_RIGHT_ONLY\n"
    "[menu : -]\nW = key:Up\nMouse1 = key:Space JUMP\n[map : -]\n"
    "[options]\nmap_pan_speed = 600\n";

// A byte of one of the map's functions that the supported build does not
// have: the start leaves the map's redirects out.
constexpr std::uint32_t MAP_FUNCTION_BYTE = 0x22DDFC0 + 10;

struct MapRig : testing::PointerModesRig {
    void start_in_menu(const std::string& ini = PAN_INI) {
        start(ini);
        in_menu(true);
        step(16, {});
        lines();
    }
    // The map camera updated `ago` ms before the next step's clock.
    void stamp(std::uint64_t next_after, std::int64_t ago) {
        MAP_CURSOR.map_open_ms.store(static_cast<std::uint64_t>(static_cast<std::int64_t>(t + next_after) - ago));
    }
    // A step with the map camera updated in the same millisecond.
    StepTrace open_step(std::uint64_t after, std::initializer_list<std::uint16_t> keys, std::int32_t dx = 0,
                    std::int32_t dy = 0, std::int32_t wheel = 0) {
        stamp(after, 0);
        return step(after, keys, dx, dy, wheel);
    }
    // The MAP lines written since the last call.
    Lines map_lines() {
        Lines out;
        for (const std::string& line : lines())
            if (line.rfind("MAP", 0) == 0) out.push_back(line);
        return out;
    }
    static float pan_x() { return f32(MAP_CURSOR.key_pan_x); }
    static float pan_y() { return f32(MAP_CURSOR.key_pan_y); }
    static void take_pan() {
        MAP_CURSOR.key_pan_x.store(0);
        MAP_CURSOR.key_pan_y.store(0);
    }
};

TEST(WorldMap, map_mode_follows_the_camera_stamp_the_state_and_the_hooks) {
    struct Row {
        const char* name;
        std::int64_t stamp_age;  // ms before the step; negative: ahead of the clock
        bool menu;
        std::uint8_t hooked;
        bool on;
    } rows[] = {
        {"updated now", 0, true, 1, true},
        {"300 ms old", 300, true, 1, true},
        {"301 ms old", 301, true, 1, false},
        {"ahead of now", -50, true, 1, true},
        {"never updated", 0, true, 1, false},
        {"on foot", 0, false, 1, false},
        {"the map redirects missing", 0, true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MapRig r;
        if (row.hooked == 0) r.h.image->place<std::uint8_t>(MAP_FUNCTION_BYTE, 0xCC);
        r.start_in_menu();
        ASSERT_EQ(r.h.state().map_hooked, row.hooked);
        r.in_menu(row.menu);
        r.stamp(16, row.stamp_age);
        if (std::string(row.name) == "never updated") MAP_CURSOR.map_open_ms.store(0);
        const StepTrace f = r.step(16, {});
        EXPECT_EQ(f.map->open, row.on);
        EXPECT_EQ(r.h.state().map_on, row.on ? 1 : 0);
        EXPECT_EQ(r.map_lines(), row.on ? Lines{OPEN_LINE} : Lines{});
    }
}

TEST(WorldMap, the_open_line_comes_once_per_opening_and_closing_resets_everything_silently) {
    MapRig r;
    r.start_in_menu();
    r.open_step(16, {});
    r.open_step(16, {'D'});
    r.open_step(16, {'D'}, 0, 0, -240);
    // The mouse moves the map's cursor (1920 counts across), then the left
    // button drags it on.
    r.open_step(16, {}, 576, 0);
    r.open_step(16, {MOUSE1});
    r.open_step(16, {MOUSE1}, 40, 0);
    EXPECT_EQ(r.map_lines(), (Lines{OPEN_LINE, DRAG_LINE}));
    ASSERT_NE(r.pan_x(), 0.0f);
    ASSERT_FLOAT_EQ(r.f32(MAP_CURSOR.cursor_x), 0.5f + (576 + 40) / 1920.0f);
    ASSERT_EQ(MAP_CURSOR.map_mouse_mode.load(), 1u);
    ASSERT_EQ(MAP_CURSOR.drag_active.load(), 1u);
    MAP_CURSOR.last_steer_ms.store(r.t);  // the map's camera redirect steered the map, its stamp

    // The state leaves menu 100 ms after the camera's update: off at once.
    r.in_menu(false);
    r.stamp(100, 100);
    const StepTrace f = r.step(100, {MOUSE1});
    EXPECT_FALSE(f.map->open);
    EXPECT_TRUE(f.down_keys.has(MOUSE1));  // its bindings act again
    EXPECT_EQ(r.map_lines(), Lines{});
    const MapCursorExchange& m = MAP_CURSOR;
    EXPECT_EQ(r.f32(m.cursor_x), 0.5f);
    EXPECT_EQ(r.f32(m.cursor_y), 0.5f);
    for (const auto* word : {&m.map_mouse_mode, &m.drag_active, &m.key_pan_x, &m.key_pan_y, &m.zoom, &m.zoom_out})
        EXPECT_EQ(word->load(), 0u);
    EXPECT_EQ(m.last_steer_ms.load(), 0u);
    EXPECT_FALSE(r.h.state().pan_hold.has_value());
    EXPECT_EQ(r.h.state().left_held, 0);

    // Back in the menu with the map: a new opening, a new line, the cursor centred.
    r.in_menu(true);
    r.open_step(16, {});
    EXPECT_EQ(r.map_lines(), Lines{OPEN_LINE});
    EXPECT_EQ(r.f32(m.cursor_x), 0.5f);
}

TEST(WorldMap, a_pan_key_held_across_the_opening_leaves_its_bindings_at_once_and_pans_from_step_two) {
    MapRig r;
    r.start_in_menu();
    const StepTrace before = r.step(16, {'W'});
    EXPECT_TRUE(before.down_keys.has('W'));
    const StepTrace first = r.open_step(16, {'W'});
    EXPECT_FALSE(first.down_keys.has('W'));
    EXPECT_EQ(r.pan_y(), 0.0f);  // dt is 0 in the first step
    EXPECT_TRUE(r.h.state().outputs.native_keys.empty());  // [menu]'s W = key:Up stays quiet
    r.open_step(20, {'W'});
    // 20 ms at 600/s, a ramp of 20/150: 12 x (0.25 + 0.75 x 0.1333).
    EXPECT_FLOAT_EQ(r.pan_y(), -12.0f * (0.25f + 0.75f * (20.0f / 150.0f)));
    EXPECT_EQ(r.pan_x(), 0.0f);
}

TEST(WorldMap, key_pan_speed_diagonal_ramp_and_focus) {
    MapRig r;
    r.start_in_menu();
    r.open_step(16, {'W', 'D'});
    r.take_pan();
    r.open_step(150, {'W', 'D'});  // dt capped at 100, the ramp full
    EXPECT_FLOAT_EQ(r.pan_x(), 60.0f * 0.70710677f);
    EXPECT_FLOAT_EQ(r.pan_y(), -60.0f * 0.70710677f);

    // Full speed after 150 ms of one direction; the opposite one restarts at a quarter.
    r.take_pan();
    r.open_step(16, {'D'});
    r.take_pan();
    r.open_step(150, {'D'});
    EXPECT_FLOAT_EQ(r.pan_x(), 60.0f);
    r.take_pan();
    r.open_step(50, {'A'});
    EXPECT_FLOAT_EQ(r.pan_x(), -30.0f * 0.25f);

    // Without the focus: no pan and no zoom, the keys still out of the
    // bindings, a click still counts (pressed with the focus, released without).
    r.open_step(16, {MOUSE1});
    r.take_pan();
    r.focus(false);
    EXPECT_TRUE(r.open_step(16, {'A'}, 0, 0, 120).map->click);
    const StepTrace f = r.open_step(16, {'A'}, 0, 0, -120);
    EXPECT_FALSE(f.down_keys.has('A'));
    EXPECT_EQ(r.pan_x(), 0.0f);
    EXPECT_EQ(r.f32(MAP_CURSOR.zoom), 0.0f);
    EXPECT_EQ(MAP_CURSOR.zoom_out.load(), 0u);
    EXPECT_FALSE(r.h.state().pan_hold.has_value());
}

TEST(WorldMap, a_key_that_pans_two_directions_pans_diagonally) {
    MapRig r;
    r.start_in_menu("[foot]\nQ = MOVE_UD*-1 MOVE_LR*-1\nD = MOVE_RIGHT_ONLY\n[menu : -]\n[map : -]\n"
                    "[options]\nmap_pan_speed = 600\n");
    r.open_step(16, {'Q'});
    r.take_pan();
    const StepTrace f = r.open_step(150, {'Q'});  // dt capped at 100, the ramp full
    EXPECT_FALSE(f.down_keys.has('Q'));
    EXPECT_FLOAT_EQ(r.pan_x(), -60.0f * 0.70710677f);
    EXPECT_FLOAT_EQ(r.pan_y(), -60.0f * 0.70710677f);
    // With the opposite direction of one of them held too, only the other remains.
    r.take_pan();
    r.open_step(100, {'Q', 'D'});
    EXPECT_EQ(r.pan_x(), 0.0f);
    EXPECT_FLOAT_EQ(r.pan_y(), -60.0f * 0.25f);
}

TEST(WorldMap, the_wheel_zooms_in_notches_within_twelve_and_marks_zooming_out) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> wheels;
        bool invert;
        float zoom;
        std::uint32_t zoom_out;
    } rows[] = {
        {"one notch away", {120}, false, 1.0f, 0},
        {"half a notch", {60}, false, 0.5f, 0},
        {"one notch back", {-120}, false, -1.0f, 1},
        {"inverted", {120}, true, -1.0f, 1},
        {"20 notches at once", {2400}, false, 12.0f, 0},
        {"20 back, then 1 away", {-2400, 120}, false, -11.0f, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MapRig r;
        r.start_in_menu(PAN_INI + (row.invert ? "map_wheel_invert = on\n" : ""));
        r.open_step(16, {});
        for (std::int32_t wheel : row.wheels) r.open_step(16, {}, 0, 0, wheel);
        EXPECT_EQ(r.f32(MAP_CURSOR.zoom), row.zoom);
        EXPECT_EQ(MAP_CURSOR.zoom_out.load(), row.zoom_out);
    }
}

TEST(WorldMap, a_left_click_pulses_the_aliases_of_mouse1_for_tap_ms_and_no_action) {
    MapRig r;
    r.start_in_menu(std::string(config::DEFAULT_INI));
    r.open_step(16, {});
    const StepTrace press = r.open_step(16, {MOUSE1});
    EXPECT_FALSE(press.down_keys.has(MOUSE1));
    EXPECT_FALSE(press.map->click);
    const StepTrace release = r.open_step(16, {});
    EXPECT_TRUE(release.map->click);
    ASSERT_EQ(r.h.state().key_pulses.size(), 1u);
    const KeyPulse pulse = r.h.state().key_pulses[0];
    EXPECT_EQ(pulse.key, SPACE);
    EXPECT_EQ(pulse.start_ms, r.t);
    EXPECT_EQ(pulse.until_ms, r.t + r.h.state().config.options.tap_ms);
    EXPECT_TRUE(r.h.state().outputs.action_values.empty());
    const StepTrace next = r.open_step(16, {});
    EXPECT_FALSE(next.map->click);
    EXPECT_EQ(r.h.state().key_pulses.size(), 1u);
}

TEST(WorldMap, a_huge_tap_ms_makes_a_click_that_lasts_instead_of_one_that_ends_before_it_starts) {
    MapRig r;
    r.start_in_menu(PAN_INI + "tap_ms = 18446744073709551615\n");
    r.open_step(16, {});
    r.open_step(16, {MOUSE1});
    r.open_step(16, {});
    ASSERT_EQ(r.h.state().key_pulses.size(), 1u);
    EXPECT_EQ(r.h.state().key_pulses[0].until_ms, std::numeric_limits<std::uint64_t>::max());
    r.open_step(16, {});
    EXPECT_EQ(r.h.state().key_pulses.size(), 1u);  // still running
}

}  // namespace
}  // namespace mx::controls

namespace mx::controls {
namespace {

using testing::FakeUser32;

// The map's left button across whole steps, the mouse's motion routed to the
// map's cursor in the step it comes in.
struct DragRig : MapRig {
    // A step that holds Mouse1 with the mouse moved by (dx, dy).
    void drag(std::int32_t dx, std::int32_t dy) { open_step(16, {MOUSE1}, dx, dy); }
};

TEST(WorldMapDrag, motion_within_the_click_slop_still_clicks_and_one_count_more_drags) {
    struct Row {
        const char* name;
        std::string slop;  // map_click_slop
        std::vector<std::pair<std::int32_t, std::int32_t>> moves;
        bool click;
    } rows[] = {
        {"still", "30", {}, true},
        {"30 counts in all", "30", {{10, -10}, {0, 10}}, true},
        {"31 counts", "30", {{10, -10}, {0, 11}}, false},
        {"slop 0, one count", "0", {{0, 1}}, false},
        {"slop 0, still", "0", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DragRig r;
        r.start_in_menu(std::string(config::DEFAULT_INI) + "\n[options]\nmap_click_slop = " + row.slop + "\n");
        r.open_step(16, {});
        r.map_lines();
        r.open_step(16, {MOUSE1});
        for (auto [dx, dy] : row.moves) r.drag(dx, dy);
        const StepTrace release = r.open_step(16, {});
        EXPECT_EQ(release.map->click.get(), row.click);
        EXPECT_EQ(r.h.state().key_pulses.size(), row.click ? 1u : 0u);
        EXPECT_EQ(r.map_lines(), row.click ? Lines{} : Lines{DRAG_LINE});
        EXPECT_EQ(r.h.state().dragging, 0);
    }
}

TEST(WorldMapDrag, the_drag_line_comes_once_per_press_that_drags) {
    DragRig r;
    r.start_in_menu(std::string(config::DEFAULT_INI));
    r.open_step(16, {});
    r.map_lines();
    for (int press = 0; press < 2; ++press) {
        r.open_step(16, {MOUSE1});
        for (int i = 0; i < 4; ++i) r.drag(20, 0);
        r.open_step(16, {});
        EXPECT_EQ(r.map_lines(), Lines{DRAG_LINE}) << press;
    }
    // Motion without the button held counts for no drag.
    r.open_step(16, {}, 500, 0);
    r.open_step(16, {MOUSE1});
    EXPECT_TRUE(r.open_step(16, {}).map->click);
}

// The open map over whole steps with the system's cursor of the fake
// user32 (its mouse buttons too): a visible cursor that is not pinned is the
// map's cursor, else the mouse's counts move it.
struct MapCursorRig : MapRig {
    FakeUser32 user;
    MapCursorRig() { user.cursor = {300, 350}; }  // a quarter into the 800 x 600 client area at (100, 200)
    static float f(const std::atomic<std::uint32_t>& w) { return std::bit_cast<float>(w.load()); }
};

TEST(MapCursorBranch, a_visible_free_cursor_with_the_focus_is_the_maps_cursor) {
    MapCursorRig r;
    r.start_in_menu();
    r.open_step(16, {});
    r.open_step(16, {}, 5, 5);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.cursor_x), 0.25f);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.cursor_y), 0.25f);
    EXPECT_EQ(MAP_CURSOR.map_mouse_mode.load(), 1u);
    EXPECT_EQ(MAP_CURSOR.drag_active.load(), 0u);

    // Outside the client area: clamped to its edge.
    r.user.cursor = {2000, 100};
    r.open_step(16, {}, 5, 5);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.cursor_x), 1.0f);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.cursor_y), 0.0f);

    // Dragging (the left button held past the click's slop): a drag step
    // from where the cursor was.
    r.user.keys_down = {MOUSE1};
    r.open_step(16, {});
    r.user.cursor = {500, 500};
    r.open_step(16, {}, 40, 0);
    EXPECT_EQ(MAP_CURSOR.drag_active.load(), 1u);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.drag_start_x), 1.0f);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.drag_start_y), 0.0f);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.drag_current_x), 0.5f);
    EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.drag_current_y), 0.5f);
}

TEST(MapCursorBranch, otherwise_the_counts_move_it_at_map_cursor_speed) {
    struct Row {
        const char* name;
        void (*set)(MapCursorRig&);
        bool drags;  // without the focus no mouse button counts
    } rows[] = {
        {"no focus", [](MapCursorRig& r) { r.h.game.foreground_process = 777; }, false},
        {"the cursor hidden", [](MapCursorRig& r) { r.user.display_count = -1; }, true},
        {"the cursor pinned", [](MapCursorRig& r) { r.user.clip = win::Rect{400, 400, 402, 402}; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MapCursorRig r;
        r.start_in_menu(PAN_INI + "[options]\nmap_cursor_speed = 2\n");
        row.set(r);
        r.open_step(16, {});  // opened at the centre
        r.open_step(16, {}, 96, -54);
        EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.cursor_x), 0.5f + 0.1f);
        EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.cursor_y), 0.5f - 0.1f);
        EXPECT_EQ(MAP_CURSOR.drag_active.load(), 0u);
        if (!row.drags) continue;
        r.user.keys_down = {MOUSE1};
        r.open_step(16, {});
        r.open_step(16, {}, 96, 0);
        EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.drag_start_x), 0.6f);
        EXPECT_FLOAT_EQ(r.f(MAP_CURSOR.drag_current_x), 0.7f);
        EXPECT_EQ(MAP_CURSOR.drag_active.load(), 1u);
    }
}

}  // namespace
}  // namespace mx::controls
