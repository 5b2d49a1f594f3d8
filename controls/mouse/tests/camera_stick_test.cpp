// Mouse counts into stick and camera input: the carried stick of the pool
// cue, and over whole steps the wheel pointer, the look camera and the
// direct camera against the fake image's camera functions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/trig.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/slow_step.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/mouse/camera_stick.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_camera.h"

namespace mx::controls::testing {
namespace {

using config::CameraMode;

// Pins the arithmetic of mouse_counts_to_stick. Counts become seconds of full deflection at 700
// counts per second and join the carry; the stick value is that time divided by the step's length,
// and what the stick used up leaves the carry.
TEST(CountsToStick, deflection_carry_and_the_one_axis_nudge) {
    struct Case {
        const char* what;
        StickCarry carry;
        std::int32_t dx, dy;
        float scale;
        std::uint64_t ms;
        float x, y;
        StickCarry after;
    };
    // The cap comes before the spending: 1000 counts are 1.43 s, held at 0.15, and a 50 ms step at
    // full deflection uses 0.05, leaving 0.1. For 0 ms, 1/700 s over 1 ms is 1.43, cut to 1, so
    // 0.001 s is spent and the rest carried. An axis below 0.4 spends nothing, even when it
    // reports 0.01 for the other axis's sake.
    const Case cases[] = {
        {"7 counts in 10 ms are full deflection", {}, 7, 0, 1, 10, 1.0f, 0.01f, {0, 0}},
        {"2 counts stay below 0.4 and carry", {}, 2, 0, 1, 10, 0.0f, 0.0f, {2.0f / 700, 0}},
        {"the small axis says 0.01 while the other moves", {}, 2, 7, 1, 10, 0.01f, 1.0f, {2.0f / 700, 0}},
        {"both below the threshold: both 0", {}, 2, -2, 1, 10, 0.0f, 0.0f, {2.0f / 700, -2.0f / 700}},
        {"the carry adds up to a deflection", {2.0f / 700, 0}, 2, 0, 1, 10, 4.0f / 7, 0.01f, {0, 0}},
        {"motion against the carry drops it", {2.0f / 700, 0}, -2, 0, 1, 10, 0.0f, 0.0f, {-2.0f / 700, 0}},
        {"scale multiplies the counts", {}, 0, -1, 7, 10, 0.01f, -1.0f, {0, 0}},
        {"0 ms counts as 1 ms", {}, 1, 0, 1, 0, 1.0f, 0.01f, {1.0f / 700 - 0.001f, 0}},
        {"200 ms counts as 50 ms", {}, 28, 0, 1, 200, 0.8f, 0.01f, {0, 0}},
        {"a burst is held at 0.15 of deflection-time", {}, 1000, 0, 1, 50, 1.0f, 0.01f, {0.1f, 0}},
    };
    for (const Case& c : cases) {
        // The function changes the carry in place, so it gets a copy and the table stays as
        // written.
        StickCarry carry = c.carry;
        StickValue v = mouse_counts_to_stick(carry, c.dx, c.dy, c.scale, c.ms);
        EXPECT_NEAR(v.x, c.x, 1e-5) << c.what;
        EXPECT_NEAR(v.y, c.y, 1e-5) << c.what;
        EXPECT_NEAR(carry.x, c.after.x, 1e-6) << c.what;
        EXPECT_NEAR(carry.y, c.after.y, 1e-6) << c.what;
    }
}

// 3.17 is just past pi and comes back as about -3.113. The last case removes five whole turns at
// once; its tolerance is wider because a float near 31.9 has coarser steps.
TEST(CountsToStick, heading_wrap_keeps_within_a_half_turn) {
    EXPECT_NEAR(wrap_heading(3.17f), 3.17f - 2 * PI_F, 1e-6);
    EXPECT_NEAR(wrap_heading(-3.2f), -3.2f + 2 * PI_F, 1e-6);
    EXPECT_FLOAT_EQ(wrap_heading(1.0f), 1.0f);
    EXPECT_NEAR(wrap_heading(5 * 2 * PI_F + 0.5f), 0.5f, 1e-4);
}

// Virtual-key codes of the letters, which must match the keys named in the config text that start
// builds.
constexpr std::uint16_t KEY_Q = 0x51, KEY_E = 0x45, KEY_W = 0x57;

// The camera conversions over whole steps on foot in the game's view: the
// mouse's motion in the exchange and the keys held, the game's camera
// functions answering; what the step asks of the camera and the look and
// wheel actions out. Q opens the weapon wheel while held, a tap of E pulses
// OPEN_WHEEL_MENU without it, W aims.
struct CameraRig {
    // `before_start` shapes the game's code before the controls start.
    void start(const std::string& mouse = "", void (*before_start)(EngineHarness&) = nullptr) {
        // Has to run before start_with, because the start examines the game's code and a later
        // change would come too late for its check.
        if (before_start) before_start(h);
        // The mouse text lands between [mouse] and [foot], so a non-empty one must end with a line
        // break. A failed ASSERT leaves start but not the test that called it.
        ASSERT_TRUE(h.start_with("[options]\naim_key = W\n[mouse]\n" + mouse +
                                 "[foot]\nQ = OPEN_WHEEL_MENU\nE = tap:OPEN_WHEEL_MENU\n"));
        camera.emplace(*h.image);
        h.game.set_player(true);
        // The first step falls at 1016 ms. With stats_ms still 0, that already ends a camera
        // report window and clears camera_sums, so this idle step gets it done before a test adds
        // motion.
        step(0, 0);
    }
    // NaN stands for "no entry", which a plain 0 could not be told from. An action that was not
    // resolved makes value() throw.
    float value(const std::optional<config::ActionIndex>& action) {
        const float* v = h.state().outputs.action_values.find(action.value());
        return v ? *v : NAN;
    }
    // One step 16 ms on with this motion and exactly these keys held.
    StepTrace step(std::int32_t dx, std::int32_t dy, std::initializer_list<std::uint16_t> keys = {}) {
        h.game.hold(keys);
        if (dx != 0 || dy != 0) add_motion(MOUSE_EXCHANGE.motion, dx, dy);
        t += 16;
        return h.frame_at(t);
    }
    EngineHarness h;
    // Empty until start builds it on the harness's image, so start must come before any use.
    std::optional<FakeCamera> camera;
    std::uint64_t t = 1000;
};

// Lets TEST_F bodies call start, step and value directly. The table tests build a CameraRig per
// case instead, since each case has its own config.
struct CameraTest : ::testing::Test, CameraRig {};

// The wheel pointer moves 0.004 per count, so 100 counts give 0.4. The steps below build on each
// other: each expected value depends on where the last one left the pointer.
TEST_F(CameraTest, wheel_pointer_stays_where_the_mouse_leaves_it_and_releases_in_its_dead_zone) {
    start("camera = direct\n");
    ControlsState& s = h.state();
    ASSERT_TRUE(step(100, 0, {KEY_Q}).route->wheel_held.get());
    EXPECT_NEAR(value(s.quick_select_x_action), 0.4f, 1e-6);
    EXPECT_NEAR(value(s.radial_nav_lr_action), 0.4f, 1e-6);
    EXPECT_NEAR(PAD_OVERRIDES.right_stick_x.load(), 0.4f, 1e-6);
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 1u);

    // 0.4 + 1.2 would be 1.6; the pointer itself is held at 1, not just the value sent out.
    step(300, 0, {KEY_Q});
    EXPECT_FLOAT_EQ(value(s.quick_select_x_action), 1.0f) << "held to the unit circle";

    // From 1, 200 counts back leave 0.2, inside the dead zone. Had the pointer kept 1.6, this
    // would be 0.8 and the stick still owned.
    step(-200, 0, {KEY_Q});
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 0u) << "inside 0.3 the stick is let go";
    EXPECT_TRUE(std::isnan(value(s.quick_select_x_action)));
    EXPECT_TRUE(std::isnan(value(s.radial_nav_lr_action)));

    // OPEN_WHEEL_MENU among the step's values (a tap's pulse, no wheel key
    // held) is the wheel too, from where it was left.
    step(0, 0, {KEY_E});
    // E was down for one step and is released in this one, which makes the tap's pulse. The
    // pointer kept 0.2 in the dead zone, and 50 counts add 0.2 to it.
    const StepTrace pulse = step(50, 0);
    ASSERT_FALSE(pulse.chain->wheel_layer.get());
    ASSERT_TRUE(pulse.route->wheel_held.get());
    EXPECT_NEAR(value(s.quick_select_x_action), 0.4f, 1e-6);
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 1u);
    EXPECT_TRUE(camera->sets.empty()) << "the wheel does not turn the camera";

    // Once the pulse is over the camera has the mouse: the stick is let go.
    for (int i = 0; i < 20; ++i) step(0, 0);
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 0u);
    // The pointer stood at 0.4 when the pulse ended; had it been kept, this move would give 0.8.
    step(100, 0, {KEY_Q});
    EXPECT_NEAR(value(s.quick_select_x_action), 0.4f, 1e-6) << "the next wheel starts from the centre";
}

// The look camera turns 40 counts into full deflection, 0.025 per count, in the step that brings
// them. Downward motion is positive unless invert_y is set.
TEST(Camera, look_camera_deflects_the_look_actions) {
    struct Case {
        const char* what;
        std::string mouse;
        bool in_car;
        bool aiming;
        float fov;  // the camera's field of view the slow step reads; 0: none
        std::int32_t dx, dy;
        float lr, ud;  // NaN: no entry
    };
    // The limit of 1 applies after the scaling: 80 counts while aiming are 2.0, times 0.5 for
    // aim_sensitivity and 0.5 for the zoom at 25 gives 0.5. Limiting first would give 0.25. The
    // last case uses 40 counts, so a zoom applied by mistake would show as 0.25.
    const Case cases[] = {
        {"40 counts on foot are full deflection", "", false, false, 0, 40, 0, 1.0f, NAN},
        {"80 counts are still 1", "", false, false, 0, 80, -8, 1.0f, -0.2f},
        {"a vehicle scales by vehicle_sensitivity", "vehicle_sensitivity = 0.5\n", true, false, 0, 40, 20, 0.5f,
         0.25f},
        {"vertical_sensitivity and invert_y", "vertical_sensitivity = 2\ninvert_y = true\n", false, false, 0, 0, 10,
         NAN, -0.5f},
        {"aiming scales by aim_sensitivity and the zoom", "aim_sensitivity = 0.5\n", false, true, 25, 80, 0, 0.5f,
         NAN},
        {"without zoom_scale the zoom does not count", "aim_sensitivity = 0.5\nzoom_scale = false\n", false, true,
         25, 40, 0, 0.5f, NAN},
    };
    for (const Case& c : cases) {
        CameraRig t;
        t.start("camera = look\n" + c.mouse);
        if (c.in_car) {
            t.h.game.in_vehicle = true;
            t.h.game.driving = true;
            t.h.game.set_vehicle_kind(0);
        }
        if (c.fov != 0) {
            // run_slow_step is called directly here, with the step lock held around it and let go
            // before the next step runs.
            CONTROLS_SLOT.step_lock.lock();
            run_slow_step(t.h.state(), c.fov);
            CONTROLS_SLOT.step_lock.unlock();
        }
        const float counts_before = t.h.state().camera_sums.counts_x;
        if (c.aiming)
            t.step(c.dx, c.dy, {KEY_W});
        else
            t.step(c.dx, c.dy);
        ControlsState& s = t.h.state();
        // A missing entry is reported as a failure of its own, so the null pointer is not read and
        // the remaining cases still run.
        auto check = [&](const std::optional<config::ActionIndex>& a, float want, const char* axis) {
            const float* v = s.outputs.action_values.find(a.value());
            if (std::isnan(want))
                EXPECT_EQ(v, nullptr) << c.what << " " << axis;
            else if (v == nullptr)
                ADD_FAILURE() << c.what << " " << axis << ": no value";
            else
                EXPECT_NEAR(*v, want, 1e-6) << c.what << " " << axis;
        };
        check(s.look_lr_action, c.lr, "LOOK_LR");
        check(s.look_ud_action, c.ud, "LOOK_UD");
        // camera_sums takes the raw counts, before scaling and limiting: 80 counts add 80 although
        // the deflection stops at 1.
        EXPECT_EQ(s.camera_sums.counts_x - counts_before, static_cast<float>(c.dx)) << c.what;
        EXPECT_TRUE(t.camera->sets.empty()) << c.what;
    }
}

// The direct camera turns 0.0007 radians per count, and motion to the right lowers the heading.
// The game has not applied the first set when the second step runs, so reading the camera again
// would give 1.0 and lose the first 0.07; the request's base and delta give 0.86.
TEST_F(CameraTest, direct_camera_builds_on_its_own_request_within_a_game_frame) {
    start("camera = direct\n");
    camera->heading = 1.0f;
    camera->pitch = 0.2f;
    camera->set_game_frame(7);
    const std::uint32_t gets_before = camera->gets;
    step(100, 0);
    step(100, 0);
    ASSERT_EQ(camera->sets.size(), 2u);
    EXPECT_TRUE(camera->sets[1].heading);
    EXPECT_NEAR(camera->sets[1].angle, 1.0f - 0.14f, 1e-5) << "not 0.07 twice from the same start";
    EXPECT_EQ(camera->sets[1].zero, 0.0f);
    EXPECT_EQ(camera->sets[1].none, 0);
    EXPECT_EQ(camera->gets - gets_before, 2u) << "the angles are read once a game frame";

    // The game applies it; the next game frame's first step books the turn.
    camera->apply_last_sets();
    // The sets must be applied before the step in frame 8, because the turn made is the camera's
    // angle then less the base: 0.86 - 1.0 = -0.14.
    camera->set_game_frame(8);
    step(0, 0);
    const CameraSums& sums = h.state().camera_sums;
    EXPECT_NEAR(sums.asked_heading, -0.14f, 1e-5);
    EXPECT_NEAR(sums.moved_heading, -0.14f, 1e-5);
    EXPECT_EQ(sums.counts_x, 200.0f);
    EXPECT_EQ(camera->sets.size(), 2u) << "no motion, no set";
    // Booking ends the request, so the same turn is not added again in a later frame.
    EXPECT_EQ(h.state().camera_request.pending, 0);
}

TEST(Camera, direct_camera_holds_the_pitch_and_wraps_the_heading) {
    struct Case {
        const char* what;
        float heading, pitch;
        std::int32_t dx, dy;
        std::string mouse;
        std::vector<CameraCall> sets;
    };
    const float limit = PITCH_LIMIT;
    // Each case is one step of 0.07 radians per moved axis. 1.4 + 0.07 is held at PITCH_LIMIT,
    // while 3.1 + 0.07 passes pi and loses a full turn. An axis without motion makes no set, and
    // with both the heading goes first.
    const Case cases[] = {
        {"up past the limit", 0.0f, 1.4f, 0, -100, "", {{false, limit, 0, 0}}},
        {"down past the limit", 0.0f, -1.4f, 0, 100, "", {{false, -limit, 0, 0}}},
        {"inverted", 0.0f, 0.0f, 0, -100, "invert_y = true\n", {{false, -0.07f, 0, 0}}},
        {"left across pi", 3.1f, 0.0f, -100, 0, "", {{true, 3.17f - 2 * PI_F, 0, 0}}},
        {"right across -pi", -3.1f, 0.0f, 100, 0, "", {{true, -3.17f + 2 * PI_F, 0, 0}}},
        {"both axes", 0.5f, 0.5f, 100, 100, "", {{true, 0.43f, 0, 0}, {false, 0.43f, 0, 0}}},
    };
    for (const Case& c : cases) {
        CameraRig t;
        t.start("camera = direct\n" + c.mouse);
        t.camera->heading = c.heading;
        t.camera->pitch = c.pitch;
        t.step(c.dx, c.dy);
        // Must hold before the loop indexes both lists; a mismatch ends the whole test, later
        // cases included.
        ASSERT_EQ(t.camera->sets.size(), c.sets.size()) << c.what;
        for (std::size_t i = 0; i < c.sets.size(); ++i) {
            EXPECT_EQ(t.camera->sets[i].heading, c.sets[i].heading) << c.what;
            EXPECT_NEAR(t.camera->sets[i].angle, c.sets[i].angle, 1e-5) << c.what;
        }
    }
}

// With the camera functions' checked bytes spoiled the start leaves the
// direct camera off, and the mouse turns nothing; nor with the camera off.
TEST(Camera, direct_camera_stays_off_without_its_check_and_off_does_nothing) {
    struct Case {
        const char* what;
        std::string mouse;
        void (*before_start)(EngineHarness&);
        std::uint8_t direct_camera;
    };
    // In the first case the byte is changed before the start, so direct_camera ends up 0. In the
    // second it is 1: the check passed, and the configured mode alone keeps the camera still.
    const Case cases[] = {
        {"the direct camera's check failed", "camera = direct\n",
         [](EngineHarness& h) { h.image->place<std::uint8_t>(GET_HEADING_RVA, 0xC3); }, 0},
        {"camera = off", "camera = off\n", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraRig t;
        t.start(c.mouse, c.before_start);
        ASSERT_EQ(t.h.state().direct_camera, c.direct_camera);
        t.step(100, 100);
        EXPECT_TRUE(t.camera->sets.empty());
        // The angles are not even read, the counts are not summed, and the motion does not fall
        // back to the look actions.
        EXPECT_EQ(t.camera->gets, 0u);
        EXPECT_EQ(t.h.state().camera_sums.counts_x, 0.0f);
        EXPECT_TRUE(std::isnan(t.value(t.h.state().look_lr_action)));
    }
}

}  // namespace
}  // namespace mx::controls::testing
