// Stage 12's zoom by wheel and passenger zoom on the engine harness: the
// wheel, the aim key, the player's seat and the game's reads in; the keys
// handed to the game's keyboard (alias keys and tap pulses), the wheel keys
// left for the bindings, the read-watch bit and the ZOOM lines out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "controls/exchange/action_read_watch.h"
#include "controls/game/ui_screens.h"
#include "controls/modes/wheel_zoom.h"
#include "controls/tests/harness_minigames.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls {
namespace {

using Lines = std::vector<std::string>;
using testing::ModeRig;

// Drives the engine step by step on simulated time and checks which native keys are held after
// each wheel amount. ZoomRig adds seat, read and wheel helpers to ModeRig. ZoomTest starts it with
// the aim key held, PassengerZoomTest in a passenger seat. The first argument of step and aim is
// the time that passes, so the expected run ends are sums of those arguments. Each test brings its
// rig into aiming or the seat before it sends a notch.
constexpr std::uint16_t MOUSE2 = 2, F17 = 0x80, F18 = 0x81, F19 = 0x82;

// Ends inside the [native] section, so a test can append a further key line to it, as the first
// refusals row does.
const std::string NATIVE = "[native]\nF17 = SNIPER_ZOOM_IN_SECONDARY\nF18 = SNIPER_ZOOM_OUT_SECONDARY\n"
                           "F19 = ACCURATE_AIM\n";
// The two directions differ on purpose: WheelUp taps F19 before it holds F17, while WheelDown has
// no tap. With these options one notch in ends 50 + 120 = 170 ms after it arrives, and one notch
// out after 120 ms.
const std::string AIM_INI = "[options]\naim_key = Mouse2\nwheel_ms = 120\ntap_ms = 50\n" + NATIVE +
                            "[foot]\nW = MOVE_UP_ONLY\n[aim : -]\nWheelUp = key:F17 tap:key:F19\n"
                            "WheelDown = key:F18\n";
// The passenger section leaves the wheel unbound, so the wheel keys come from [vehicle], where
// they select weapons. No binding here names F17 or F18; the zoom has to find them through
// [native].
const std::string PASSENGER_VEHICLE = "[passenger : vehicle]\nW = MOVE_UP_ONLY\n[vehicle]\n"
                                      "WheelUp = VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n";

struct ZoomRig : ModeRig {
    testing::FakeScreens screens{*h.image};  // the game's UI screens, none up
    bool holds(std::uint16_t key) {
        const auto& keys = h.state().outputs.native_keys;
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    // A step with the aim key held and this wheel amount.
    StepTrace aim(std::uint64_t after, std::int32_t wheel = 0) { return step(after, 0, 0, {MOUSE2}, wheel); }
    // Gives the ZOOM lines logged since the log was last read, so a second call with no new run in
    // between returns an empty list.
    Lines zoom_lines() { return lines({"ZOOM"}); }
    // Kind 5 is the one these tests expect to zoom; the refusals pass 1 to get a vehicle that does
    // not.
    void seat_passenger(std::uint8_t kind = 5) {
        h.game.in_vehicle = true;
        h.game.driving = false;
        h.game.set_vehicle_kind(kind);
    }
    // Passenger zoom is refused when the game has not read its zoom actions lately, so this is
    // called again before each wheel step.
    void passenger_reads() {
        for (config::ActionIndex a : ZOOM_WATCHED) read(a, 1);
    }
};

TEST(WheelZoom, each_notch_holds_wheel_ms_up_to_four_notches_ahead) {
    struct Row {
        std::int32_t amount;
        std::uint64_t held_ms;
    };
    // Held time is the amount in notches of 120 times wheel_ms, capped at four: 360 is 3 notches
    // and 360 ms, 720 is 6 notches but 480 ms, and 60 is half a notch and 60 ms.
    for (const Row& row : {Row{120, 120}, Row{360, 360}, Row{720, 480}, Row{60, 60}}) {
        SCOPED_TRACE(row.amount);
        ZoomRig r;
        ASSERT_TRUE(r.start("[options]\naim_key = Mouse2\nwheel_ms = 120\n" + NATIVE +
                            "[aim : -]\nWheelUp = key:F17\nWheelDown = key:F18\n"));
        r.aim(16);
        r.aim(16, row.amount);
        EXPECT_TRUE(r.holds(F17));
        EXPECT_EQ(r.zoom_lines(), (Lines{"ZOOM in (wheel)"}));
        // One millisecond short of the end the key is still held; the next one releases it, so the
        // end itself lies outside the run.
        r.aim(row.held_ms - 1);
        EXPECT_TRUE(r.holds(F17));
        r.aim(1);
        EXPECT_FALSE(r.holds(F17));
        EXPECT_EQ(r.h.state().zoom_state, ZOOM_IDLE);
    }
}

struct ZoomTest : ::testing::Test, ZoomRig {
    void SetUp() override {
        ASSERT_TRUE(start(AIM_INI));
        aim(16);
        h.new_lines();
    }
};

TEST_F(ZoomTest, a_run_starts_with_the_tap_then_holds_the_key_and_a_notch_out_restarts_at_once) {
    const StepTrace f = aim(16, 120);
    EXPECT_EQ(zoom_lines(), (Lines{"ZOOM in (wheel) + tap F19"}));
    EXPECT_TRUE(holds(F19));
    EXPECT_FALSE(holds(F17));
    // The zoom has used the notch up: the wheel key must not reach the bindings as well, and no
    // amount may be left to start another run later.
    EXPECT_TRUE(std::find(f.down_keys.begin(), f.down_keys.end(), config::KEY_WHEEL_UP) == f.down_keys.end());
    EXPECT_EQ(h.state().wheel_pending, 0);
    aim(49);
    EXPECT_FALSE(holds(F17));
    aim(1);  // tap_ms later
    EXPECT_TRUE(holds(F17));
    EXPECT_FALSE(holds(F19));
    // A second notch 50 ms in extends the run from its end: 170 + 120.
    aim(0, 120);
    EXPECT_TRUE(zoom_lines().empty());
    // 50 + 239 = 289 ms after the first notch, one short of the extended end at 290.
    aim(239);
    EXPECT_TRUE(holds(F17));

    aim(1, -120);  // out: from now, without a tap, F18 at once
    EXPECT_EQ(zoom_lines(), (Lines{"ZOOM out (wheel)"}));
    EXPECT_TRUE(holds(F18));
    EXPECT_FALSE(holds(F17));
    aim(119);
    EXPECT_TRUE(holds(F18));
    aim(1);
    EXPECT_FALSE(holds(F18));
}

TEST_F(ZoomTest, an_out_notch_during_the_in_runs_tap_holds_its_key_at_once) {
    aim(16, 120);
    // Only 10 of the tap's 50 ms have passed, so waiting for the tap to finish would show here as
    // F18 not held.
    aim(10, -120);
    EXPECT_EQ(zoom_lines(), (Lines{"ZOOM in (wheel) + tap F19", "ZOOM out (wheel)"}));
    EXPECT_TRUE(holds(F18));
}

TEST_F(ZoomTest, the_i32_minimum_saturates_at_four_notches) {
    // This value has no positive counterpart in 32 bits, so negating it as it stands would
    // overflow. The run has no tap, so it ends exactly 4 x 120 = 480 ms from now.
    aim(16, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(holds(F18));
    EXPECT_EQ(h.state().zoom_until_ms, t + 480);
}

// The file's largest times (unsigned 64-bit milliseconds) saturate the run's
// end instead of wrapping.
TEST(WheelZoom, the_largest_option_times_saturate_instead_of_wrapping) {
    const std::string largest = std::to_string(std::numeric_limits<std::uint64_t>::max());
    auto started = [&](ZoomRig& r, const std::string& wheel_ms, const std::string& tap_ms) {
        // Replaces the options and keeps the rest of AIM_INI from [native] on, so the bindings and
        // the F19 tap stay the same.
        const std::string ini = "[options]\naim_key = Mouse2\nwheel_ms = " + wheel_ms + "\ntap_ms = " + tap_ms + "\n" +
                                AIM_INI.substr(AIM_INI.find("[native]"));
        if (!r.start(ini)) return false;
        r.aim(16);
        r.h.new_lines();
        return true;
    };
    {
        ZoomRig r;
        ASSERT_TRUE(started(r, largest, "50"));
        ASSERT_EQ(r.h.state().config.options.wheel_ms, std::numeric_limits<std::uint64_t>::max());
        // Wrapped, now + 50 + the largest value would come to now + 49, an end before the tap is
        // over, and F17 would not be held below.
        r.aim(1000, 120);
        EXPECT_FALSE(r.holds(F17));  // the tap first
        r.aim(50);
        EXPECT_TRUE(r.holds(F17));
        r.aim(1'000'000);
        EXPECT_TRUE(r.holds(F17));
    }
    {
        ZoomRig r;
        ASSERT_TRUE(started(r, "120", largest));
        ASSERT_EQ(r.h.state().config.options.tap_ms, std::numeric_limits<std::uint64_t>::max());
        // An out run is under way first, so the notch in has to replace it and still begin with
        // its own tap.
        r.aim(16, -120);
        r.aim(16, 120);
        EXPECT_EQ(r.h.state().zoom_until_ms, std::numeric_limits<std::uint64_t>::max());
        EXPECT_TRUE(r.holds(F19));
        EXPECT_FALSE(r.holds(F17));  // the endless tap runs first
    }
}

// WheelDown holds F19, which is not a zoom action here, so the pair does not make a zoom and
// WheelUp stays an ordinary key for the bindings.
TEST(WheelZoomOff, zoom_keys_for_one_direction_only_leave_the_wheel_keys_alone) {
    ZoomRig r;
    ASSERT_TRUE(r.start("[options]\naim_key = Mouse2\n" + NATIVE + "[aim : -]\nWheelUp = key:F17\nWheelDown = key:F19\n"));
    r.aim(16);
    const StepTrace f = r.aim(16, 120);
    EXPECT_TRUE(std::find(f.down_keys.begin(), f.down_keys.end(), config::KEY_WHEEL_UP) != f.down_keys.end());
    EXPECT_TRUE(r.zoom_lines().empty());
    EXPECT_EQ(r.h.state().zoom_state, ZOOM_IDLE);
}

struct PassengerZoomTest : ::testing::Test, ZoomRig {
    void begin(const std::string& ini) {
        ASSERT_TRUE(start(ini));
        seat_passenger();
        passenger_reads();
        step(16);
        h.new_lines();
    }
    bool zooms() {
        passenger_reads();
        step(16, 0, 0, {}, 120);
        return holds(F17);
    }
};

TEST_F(PassengerZoomTest, the_select_wheel_of_a_kind_5_vehicle_zooms_through_the_native_keys) {
    begin(NATIVE + PASSENGER_VEHICLE);
    // The bit is already set before any notch, because the seat and the bindings alone call for
    // watching the reads.
    EXPECT_NE(ACTION_READ_WATCH.flags.load() & READ_WATCH_ZOOM_KEYS, 0u);
    EXPECT_TRUE(zooms());
    EXPECT_EQ(zoom_lines(), (Lines{"ZOOM in (wheel)"}));
    passenger_reads();
    step(16, 0, 0, {}, -120);
    EXPECT_TRUE(holds(F18));
}

TEST_F(PassengerZoomTest, refusals) {
    struct Row {
        const char* what;
        std::string ini;
        std::function<void(ZoomRig&)> shape;
        // Whether READ_WATCH_ZOOM_KEYS is expected to stay set: true where the keys, bindings or
        // reads refuse the zoom, false where the vehicle kind, a layer or the phone does.
        bool bit8;
    };
    const Row rows[] = {
        {"F17 carries another native action", NATIVE + "F17 = ACCURATE_AIM\n" + PASSENGER_VEHICLE, {}, true},
        {"one key both ways",
         "[native]\nF17 = SNIPER_ZOOM_IN_SECONDARY\nF17 = SNIPER_ZOOM_OUT_SECONDARY\n" + PASSENGER_VEHICLE, {}, true},
        {"[passenger] binds the wheel", NATIVE + PASSENGER_VEHICLE + "[passenger]\nWheelUp = VEH_HORN\n", {}, true},
        {"the zoom tag not read lately", NATIVE + PASSENGER_VEHICLE, [](ZoomRig& r) { r.read(85, 6); }, true},
        {"another kind", NATIVE + PASSENGER_VEHICLE, [](ZoomRig& r) { r.seat_passenger(1); }, false},
        {"a layer in front", NATIVE + PASSENGER_VEHICLE + "[minigame]\nW = MOVE_UP_ONLY\n",
         [](ZoomRig&) { testing::game_modes::lockpick(); }, false},
        {"the phone navigating", NATIVE + PASSENGER_VEHICLE + "[mouse]\nphone_navigation_sensitivity = 1\n",
         [](ZoomRig& r) {
             r.screens.show(PHONE_SCREEN);
             r.step(PHONE_POLL_MS);  // the screen is looked at again
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZoomRig r;
        ASSERT_TRUE(r.start(row.ini));
        r.seat_passenger();
        r.passenger_reads();
        if (row.shape) row.shape(r);
        r.step(16);
        r.passenger_reads();
        // Applied again after the fresh reads, so that the row with read(85, 6) has its read come
        // last before the notch.
        if (row.shape) row.shape(r);
        r.step(16, 0, 0, {}, 120);
        EXPECT_FALSE(r.holds(F17));
        EXPECT_FALSE(r.holds(F18));
        EXPECT_EQ((ACTION_READ_WATCH.flags.load() & READ_WATCH_ZOOM_KEYS) != 0, row.bit8);
    }
}

}  // namespace
}  // namespace mx::controls
