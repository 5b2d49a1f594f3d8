/*
 * Checks the look and vehicle-camera replacements by calling their entry addresses in the game's
 * calling convention. The harness puts recorders where the stock functions would be, and fake
 * camera objects hold the fields that are read and written. A test builds its harness first, then
 * sets MOUSE_EXCHANGE and the object, makes the call, and compares the object's fields, the shared
 * counters and g_game_calls. The harness comes first because its setup writes shared settings that
 * a test may then override.
 */
#include "controls/hooks/camera_redirects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "controls/config/model.h"
#include "controls/hooks/tests/redirect_fixture.h"

namespace mx::controls {
namespace {

using namespace testing;

// Records the call and leaves the object alone, so a field that changes during a look test was
// changed by the replacement.
MX_GAME_ABI void game_look(std::uint64_t obj) { g_game_calls.push_back({"look", {addr(obj)}}); }
MX_GAME_ABI void game_look_past_prologue() { g_game_calls.push_back({"look past its first 18 bytes", {}}); }

using LookEntry = void MX_GAME_ABI (*)(std::uint64_t);

// Common start of the look tests: native look on, 0.01 of turn per unit of motion, and a frame
// value of 77 that the first test expects to find at 0x90 of each camera.
struct Look : RedirectHarness {
    Look() {
        game_function(0xE4E3D0, &game_look);
        MouseExchange& m = MOUSE_EXCHANGE;
        m.native_look.store(1);
        set_f32(m.look_scale, 0.01f);
        set_f32(m.vertical_scale, 1.0f);
        h.image->place<std::uint32_t>(LOOK_FRAME_RVA, 77);
    }
    // Out of line: a test body whose frame is realigned does not always read
    // its locals back where it put them around a call in the game's convention.
    [[gnu::noinline]] void look(const GameObject& camera) {
        reinterpret_cast<LookEntry>(replacement_address(Replacement::Look))(camera.address());
    }
    // The camera's own x and y scales sit at 0x30 and 0x34. At 1.0 a motion of 10 gives 10 x 0.01
    // = 0.1 of turn, with the sign flipped.
    static GameObject camera(float x_scale = 1.0f, float y_scale = 1.0f) {
        GameObject c;
        c.put<float>(0x30, x_scale);
        c.put<float>(0x34, y_scale);
        return c;
    }
    // A first update that takes nothing, so the next one's motion is fresh.
    void warm(const GameObject& camera) {
        look(camera);
        h.advance_ms(16);
    }
};

// The first camera takes the shared motion; one updated 1 ms later must reuse that taken motion
// instead of taking its own, or the two would drift apart.
TEST(LookRedirect, two_cameras_updated_together_turn_alike_and_only_the_first_takes_the_motion) {
    Look t;
    GameObject a = Look::camera(), b = Look::camera();
    t.warm(a);
    MOUSE_EXCHANGE.motion.store(packed_motion(10, -4));
    t.look(a);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);
    // If the second camera took this motion, its yaw would be -0.03 instead of the -0.1 expected
    // below.
    MOUSE_EXCHANGE.motion.store(packed_motion(3, 3));  // gathered meanwhile: for the next update
    t.h.advance_ms(1);
    t.look(b);
    EXPECT_FLOAT_EQ(a.get<float>(0), -0.1f);
    EXPECT_FLOAT_EQ(a.get<float>(4), 0.04f);
    EXPECT_FLOAT_EQ(b.get<float>(0), -0.1f);
    EXPECT_FLOAT_EQ(b.get<float>(4), 0.04f);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), packed_motion(3, 3));
    EXPECT_EQ(MOUSE_EXCHANGE.look_taken_x.load(), 10);
    EXPECT_EQ(MOUSE_EXCHANGE.look_taken_y.load(), -4);
    // The counter adds up the turn of each camera, so one taken motion applied to two cameras
    // counts twice.
    EXPECT_EQ(MOUSE_EXCHANGE.look_turned_x.load(), 2 * turn_milli_units(a.get<float>(0))) << "both turns counted";
    // The recorder writes nothing, so these three fields show that the replacement marked both
    // cameras, not only the one that took the motion.
    for (const GameObject* c : {&a, &b}) {
        EXPECT_FLOAT_EQ(c->get<float>(0x8C), 1.0f);
        EXPECT_EQ(c->get<std::uint32_t>(0x90), 77u);
        EXPECT_EQ(c->get<std::uint8_t>(0x94), 1);
    }
    EXPECT_EQ(g_game_calls.size(), 3u) << "the game's look ran for every update";
}

// Motion that piled up during a long pause would swing the view at once when the camera returns.
// The first look after the gap must clear it without turning; the next one, 16 ms later, turns
// normally.
TEST(LookRedirect, motion_gathered_while_no_camera_updated_for_300_ms_is_dropped) {
    Look t;
    GameObject a = Look::camera();
    t.warm(a);
    t.h.advance_ms(300);
    FRAME_DRIVER.input_update_us.store(t.now_us_for_test());  // only the camera went quiet
    // At the harness's scale this would be a turn of -5.0, so any part that got through would
    // show.
    MOUSE_EXCHANGE.motion.store(packed_motion(500, 0));
    t.look(a);
    EXPECT_EQ(a.get<float>(0), 0.0f);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u) << "taken all the same";
    t.h.advance_ms(16);
    MOUSE_EXCHANGE.motion.store(packed_motion(5, 0));
    t.look(a);
    EXPECT_FLOAT_EQ(a.get<float>(0), -0.05f);
}

TEST(LookRedirect, turn_by_the_cameras_own_scale_and_the_settings) {
    struct Row {
        const char* name;
        float x_scale, y_scale;
        bool invert;
        float vertical;
        float start_yaw;
        float yaw, pitch;  // after motion (10, 10) at look_scale 0.01
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"plain", 1.0f, 1.0f, false, 1.0f, 0, -0.1f, -0.1f},
        {"x scale 5.0 counts as 1.0", 5.0f, 1.0f, false, 1.0f, 0, -0.1f, -0.1f},
        {"scales inside 0.02..2.0 count", 0.5f, 2.0f, false, 1.0f, 0, -0.05f, -0.2f},
        {"a NaN scale counts as 1.0", nan, 0.01f, false, 1.0f, 0, -0.1f, -0.1f},
        {"invert_y: the mouse down raises the pitch", 1.0f, 1.0f, true, 1.0f, 0, -0.1f, 0.1f},
        {"vertical scale", 1.0f, 1.0f, false, 0.5f, 0, -0.1f, -0.05f},
        {"added to the game's own input", 1.0f, 1.0f, false, 1.0f, 0.25f, 0.15f, -0.1f},
        {"an unfinite input is replaced", 1.0f, 1.0f, false, 1.0f, nan, -0.1f, -0.1f},
    };
    for (const Row& r : rows) {
        // A new harness for each row, so settings and recorded calls do not carry over.
        Look t;
        GameObject c = Look::camera(r.x_scale, r.y_scale);
        MOUSE_EXCHANGE.look_invert.store(r.invert ? 1 : 0);
        set_f32(MOUSE_EXCHANGE.vertical_scale, r.vertical);
        t.warm(c);
        // Put in after the warm-up, so the measured look finds exactly this starting input.
        c.put<float>(0, r.start_yaw);
        MOUSE_EXCHANGE.motion.store(packed_motion(10, 10));
        t.look(c);
        EXPECT_FLOAT_EQ(c.get<float>(0), r.yaw) << r.name;
        EXPECT_FLOAT_EQ(c.get<float>(4), r.pitch) << r.name;
    }
}

// The ramp is three floats from 0x3C4 on, judged as a whole: one value that is too large or not
// finite leaves all three as they were, even the plausible 0.3 beside it.
TEST(LookRedirect, no_coast_zeroes_a_sane_ramp_even_without_native_look) {
    struct Row {
        float ramp[3];
        bool zeroed;
    };
    // Infinity equals itself, so the untouched row can be compared with EXPECT_EQ; a NaN could
    // not.
    const Row rows[] = {
        {{0.3f, -0.2f, 5.0f}, true},
        {{0.3f, 2'000'000.0f, 0}, false},
        {{std::numeric_limits<float>::infinity(), 0, 0}, false},
    };
    for (const Row& r : rows) {
        Look t;
        // Set after the harness is built, because its constructor turns native look on.
        MOUSE_EXCHANGE.native_look.store(0);
        MOUSE_EXCHANGE.no_coast.store(1);
        GameObject c = Look::camera();
        for (int i = 0; i < 3; ++i) c.put<float>(0x3C4 + 4 * i, r.ramp[i]);
        t.look(c);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.get<float>(0x3C4 + 4 * i), r.zeroed ? 0.0f : r.ramp[i]) << r.ramp[0] << " " << r.ramp[1];
    }
}

TEST(LookRedirect, the_bypass_page_runs_only_with_use_bypass) {
    Look t;
    ASSERT_NE(MOUSE_EXCHANGE.bypass_page.load(), 0u);
    // The page runs the supported build's first 18 bytes and jumps on past
    // them: our recorder sits right after the 6 bytes that follow.
    t.game_function(0xE4E3D0 + 24, &game_look_past_prologue);
    GameObject c = Look::camera();
    t.look(c);
    // Only this flag differs between the two calls, so a different recorder name proves that the
    // second went through the page.
    MOUSE_EXCHANGE.use_bypass.store(1);
    t.look(c);
    // An assertion, not an expectation: the lines below index both calls.
    ASSERT_EQ(g_game_calls.size(), 2u);
    EXPECT_EQ(g_game_calls[0].name, "look");
    EXPECT_EQ(g_game_calls[1].name, "look past its first 18 bytes");
}

// A null pointer, one that is too low and one that is misaligned. The game still gets each call,
// but nothing is counted and the motion stays for a real camera.
TEST(LookRedirect, an_implausible_look_object_only_reaches_the_game) {
    Look t;
    MOUSE_EXCHANGE.motion.store(packed_motion(10, 10));
    // Called through the entry itself, since Look::look takes only a real GameObject.
    for (std::uint64_t obj : {std::uint64_t{0}, std::uint64_t{0xFFF0}, std::uint64_t{0x7FFF0002}})
        reinterpret_cast<LookEntry>(replacement_address(Replacement::Look))(obj);
    EXPECT_EQ(g_game_calls.size(), 3u);
    EXPECT_EQ(MOUSE_EXCHANGE.look_calls.load(), 0u);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), packed_motion(10, 10));
}

// A single unreadable byte at 0x94, the last of the fields checked here, must stop the whole turn:
// the yaw and the earlier fields stay zero, so no half-written camera is left behind.
TEST(LookRedirect, a_look_object_whose_written_fields_cannot_be_read_is_not_turned) {
    Look t;
    GameObject c = Look::camera();
    t.warm(c);
    t.h.game.unreadable.push_back({c.address() + 0x94, c.address() + 0x95});
    MOUSE_EXCHANGE.motion.store(packed_motion(10, 10));
    t.look(c);
    EXPECT_EQ(c.get<float>(0), 0.0f);
    EXPECT_EQ(c.get<float>(0x8C), 0.0f);
    EXPECT_EQ(c.get<std::uint32_t>(0x90), 0u);
}

// The step is the turn times 1000 as an integer: 0.0125 gives 12.5 and counts as 12, and its
// negative as -12. 1e10 would give 1e13, past the 32-bit range; converting such a float directly
// is undefined in C++, so the bound has to be applied first.
TEST(LookRedirect, turn_counter_steps_saturate_at_the_bound_of_their_sign) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float turn;
        std::int32_t step;
    };
    const Row rows[] = {{0.0125f, 12}, {-0.0125f, -12}, {nan, 0}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
                        {std::numeric_limits<float>::infinity(), INT32_MAX}};
    for (const Row& r : rows) EXPECT_EQ(turn_milli_units(r.turn), r.step) << r.turn;
}

// ---- the vehicle camera ---------------------------------------------------

MX_GAME_ABI void game_auto_center(std::uint64_t camera, std::uint8_t flag) {
    g_game_calls.push_back({"auto-center", {addr(camera), static_cast<double>(flag)}});
    // The game swings the camera back toward the vehicle's heading.
    float swung = 9.0f;
    std::memcpy(reinterpret_cast<void*>(camera + 0xF0), &swung, 4);
    std::memcpy(reinterpret_cast<void*>(camera + 0x80), &swung, 4);
}

using AutoCenterEntry = void MX_GAME_ABI (*)(std::uint64_t, std::uint8_t);

// Out of line, as Look::look.
[[gnu::noinline]] void hold_vehicle_camera(std::uint64_t camera, std::uint8_t flag) {
    reinterpret_cast<AutoCenterEntry>(replacement_address(Replacement::HoldVehicleCamera))(camera, flag);
}

// The game's function runs exactly once in each row, with its arguments unchanged; a hold only
// puts the angles back afterward. Off holds even a minute after the last move, Auto holds for a
// time that ends between 1.4 and 1.6 s, and On never holds. Each of the last five rows breaks one
// condition under Off, so that condition alone must prevent the hold.
TEST(VehicleCamera, held_where_the_mouse_left_it_or_the_call_unchanged) {
    using config::AutoCenterMode;
    struct Row {
        const char* name;
        AutoCenterMode mode;
        std::uint64_t since_move_ms;  // 0: never moved
        std::uint8_t flag;
        bool hold_on;
        bool bad_camera;
        bool bad_angle_pointer;
        bool nan_heading;
        bool held;
    };
    const Row rows[] = {
        // name, mode, ms since the last move, flag, hold on, bad camera, bad angle pointer, NaN heading, held
        {"off: always held", AutoCenterMode::Off, 60'000, 0, true, false, false, false, true},
        {"auto: held 1.4 s after the last move", AutoCenterMode::Auto, 1'400, 0, true, false, false, false, true},
        {"auto: the game swings at 1.6 s", AutoCenterMode::Auto, 1'600, 0, true, false, false, false, false},
        {"auto: the mouse never moved", AutoCenterMode::Auto, 0, 0, true, false, false, false, false},
        {"on: the game's auto-center", AutoCenterMode::On, 100, 0, true, false, false, false, false},
        {"a nonzero flag", AutoCenterMode::Off, 100, 1, true, false, false, false, false},
        {"no vehicle hold", AutoCenterMode::Off, 100, 0, false, false, false, false, false},
        {"a misaligned camera", AutoCenterMode::Off, 100, 0, true, true, false, false, false},
        {"an implausible angle pointer", AutoCenterMode::Off, 100, 0, true, false, true, false, false},
        {"a NaN heading", AutoCenterMode::Off, 100, 0, true, false, false, true, false},
    };
    for (const Row& r : rows) {
        RedirectHarness t;
        t.game_function(0xB69900, &game_auto_center);
        // On the heap: a stack near the top of the user range lies above
        // where the game's camera objects can.
        auto objects = std::make_unique<GameObject[]>(3);
        GameObject &camera = objects[0], &angles = objects[1], &second = objects[2];
        angles.put<float>(0, r.nan_heading ? std::numeric_limits<float>::quiet_NaN() : 1.5f);
        angles.put<float>(4, -0.25f);
        // The camera points to its two angles separately, at 0xD8 and 0xE0, here four bytes apart
        // in one block. 0xE8 points to a second block that a hold also fills.
        camera.put<std::uint64_t>(0xD8, r.bad_angle_pointer ? 0x1234 : angles.address());
        camera.put<std::uint64_t>(0xE0, angles.address() + 4);
        camera.put<std::uint64_t>(0xE8, second.address());
        MOUSE_EXCHANGE.vehicle_hold.store(r.hold_on ? 1 : 0);
        MOUSE_EXCHANGE.auto_center.store(static_cast<std::uint8_t>(r.mode));
        std::uint64_t now = t.now_us_for_test();
        // The row gives milliseconds and the field holds microseconds: 1,400 becomes a time
        // 1,400,000 before now. 0 is stored as it is and means that the mouse never moved.
        MOUSE_EXCHANGE.last_move_us.store(r.since_move_ms == 0 ? 0 : now - r.since_move_ms * 1000);
        // Two bytes off breaks the alignment but stays inside the object, so the recorder can
        // still write there.
        std::uint64_t at = camera.address() + (r.bad_camera ? 2 : 0);

        hold_vehicle_camera(at, r.flag);

        ASSERT_EQ(g_game_calls.size(), 1u) << r.name;
        EXPECT_EQ(g_game_calls[0], (GameCall{"auto-center", {addr(at), static_cast<double>(r.flag)}})) << r.name;
        EXPECT_EQ(MOUSE_EXCHANGE.vehicle_holds.load(), r.held ? 1u : 0u) << r.name;
        // The recorder wrote two bytes past the usual offsets in this row, so the fields below
        // would hold mixed bytes.
        if (r.bad_camera) continue;
        EXPECT_EQ(camera.get<float>(0xF0), r.held ? 1.5f : 9.0f) << r.name;
        if (!r.held) continue;
        // A hold copies the angles to several places: the first angle to 0xF0, 0x80 and the start
        // of the second block, the second angle to 0xF4, 0x9C and the second block's next float.
        // It also sets 0xB4 to 1.0.
        EXPECT_EQ(camera.get<float>(0xF4), -0.25f);
        EXPECT_EQ(camera.get<float>(0x80), 1.5f);
        EXPECT_EQ(camera.get<float>(0x9C), -0.25f);
        EXPECT_EQ(camera.get<float>(0xB4), 1.0f);
        EXPECT_EQ(second.get<float>(0), 1.5f);
        EXPECT_EQ(second.get<float>(4), -0.25f);
    }
}

// The update may release what the camera pointed at: a block that cannot be
// read after it is not written.
TEST(VehicleCamera, a_block_that_cannot_be_read_after_the_update_is_left_as_the_game_left_it) {
    struct Row {
        const char* name;
        std::uint32_t camera_from, camera_to;  // an unreadable range of the camera
        bool second_unreadable;
        bool held;
    };
    const Row rows[] = {
        {"the camera's last field", 0x178, 0x17C, false, false},
        {"the camera's first field", 0x48, 0x50, false, false},
        {"the second angle block", 0, 0, true, true},
    };
    for (const Row& r : rows) {
        RedirectHarness t;
        t.game_function(0xB69900, &game_auto_center);
        auto objects = std::make_unique<GameObject[]>(3);
        GameObject &camera = objects[0], &angles = objects[1], &second = objects[2];
        angles.put<float>(0, 1.5f);
        angles.put<float>(4, -0.25f);
        camera.put<std::uint64_t>(0xD8, angles.address());
        camera.put<std::uint64_t>(0xE0, angles.address() + 4);
        camera.put<std::uint64_t>(0xE8, second.address());
        // The recorder writes straight to memory, so these ranges affect the replacement's checked
        // reads and not the game's own update. A camera_to of 0 means that the row has no such
        // range.
        if (r.camera_to != 0) t.h.game.unreadable.push_back({camera.address() + r.camera_from, camera.address() + r.camera_to});
        // The range starts after the two angles, at byte 8, yet the test expects those angles not
        // to be written either: the block is taken whole or not at all.
        if (r.second_unreadable) t.h.game.unreadable.push_back({second.address() + 8, second.address() + 16});
        MOUSE_EXCHANGE.vehicle_hold.store(1);
        // Off holds whatever the time of the last move, so last_move_us needs no value here.
        MOUSE_EXCHANGE.auto_center.store(static_cast<std::uint8_t>(config::AutoCenterMode::Off));

        hold_vehicle_camera(camera.address(), 0);

        EXPECT_EQ(g_game_calls.size(), 1u) << r.name;
        EXPECT_EQ(MOUSE_EXCHANGE.vehicle_holds.load(), r.held ? 1u : 0u) << r.name;
        EXPECT_EQ(camera.get<float>(0xF0), r.held ? 1.5f : 9.0f) << r.name;
        EXPECT_EQ(camera.get<float>(0xB4), r.held ? 1.0f : 0.0f) << r.name;
        EXPECT_EQ(second.get<float>(0), 0.0f) << r.name;
    }
}

}  // namespace
}  // namespace mx::controls
