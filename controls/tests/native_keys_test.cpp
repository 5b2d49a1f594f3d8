// The native key events and the timed pulses of stage 15 over whole steps:
// keys held, the game's keyboard device attached by the slow step, the phone
// and the meter as the game and the mouse bring them; the events the game's
// keyboard gets, its reads of the pulsed action and the pad words out.

#include "controls/native/native_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/exchange/pad_overrides.h"
#include "controls/game/ui_screens.h"
#include "controls/tests/harness_play.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls {
namespace {

using testing::PlayRig;
using Events = std::vector<std::string>;

constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, MOUSE4 = 5, TAB = 0x09, END = 0x23, PAGE_UP = 0x21, DELETE = 0x2E,
                        KEY_D = 'D', KEY_E = 'E', KEY_Q = 'Q', LALT = 0xA4;
constexpr config::ActionIndex JUMP = 0x31;

TEST(NativeKeys, a_native_mouse_button_bound_nowhere_in_the_chain_goes_down_and_up_once) {
    PlayRig r;
    ASSERT_TRUE(r.start("[native]\nMouse1 = ATTACK\nPageUp = NEXT_CAMERA\n[foot]\nW = MOVE_UD*-1\n"));
    r.step(16, {MOUSE1});
    r.step(16, {MOUSE1});
    r.step(16, {});
    EXPECT_EQ(r.key_events(), (Events{"down 0x1 on 5", "up 0x1 on 5"}));
    for (const auto& call : r.mapper.key_events) {
        EXPECT_EQ(call.keyboard, r.h.image->base() + KEYBOARD_OBJECT_RVA);
        EXPECT_EQ(call.event.zero, 0u);
        EXPECT_EQ(call.event.value, call.event.kind == KEY_EVENT_DOWN ? 1.0f : 0.0f);
    }
}

TEST(NativeKeys, which_down_keys_reach_the_games_keyboard) {
    const std::string native = "[native]\nMouse1 = ATTACK\nMouse2 = AIM\nMouse4 = JUMP\nPageUp = NEXT_CAMERA\n"
                               "Delete = JUMP\nQ = JUMP\nMouse3 = SNIPER_ZOOM_IN\n";
    struct Case {
        const char* what;
        std::string sections;
        std::vector<std::uint16_t> held;
        void (*game)(PlayRig&);  // what the game and the player did before
        Events sent;
    } cases[] = {
        {"navigation keys and buttons", "[foot]\n", {MOUSE1, PAGE_UP, DELETE, KEY_Q}, nullptr,
         {"down 0x1 on 5", "down 0x21 on 5", "down 0x2e on 5"}},  // Q is the device's own key
        {"a button the chain binds", "[foot]\nMouse1 = ATTACK\n", {MOUSE1, MOUSE4}, nullptr, {"down 0x5 on 5"}},
        {"an empty binding is a binding", "[foot]\nMouse1 =\n", {MOUSE1}, nullptr, {}},
        {"phone navigation keeps 1 and 2", "[mouse]\nphone_navigation_sensitivity = 1\n[foot]\n",
         {MOUSE1, MOUSE2, MOUSE4},
         [](PlayRig& r) {
             r.screens.show(PHONE_SCREEN);
             r.step(60, {});  // the phone's next look
         },
         {"down 0x5 on 5"}},
        {"a [wheel] button while the wheel is up", "Tab = OPEN_WHEEL_MENU\n[foot]\n[wheel]\nMouse4 = JUMP\n",
         {TAB, MOUSE1, MOUSE4}, nullptr, {"down 0x1 on 5"}},
        {"[wheel] without the wheel", "[foot]\n[wheel]\nMouse4 = JUMP\n", {MOUSE4}, nullptr, {"down 0x5 on 5"}},
        {"withheld by the pressure check: an open meter at 0%", "[options]\npressure_actions = AIM\n[foot]\n",
         {MOUSE1, MOUSE2},
         [](PlayRig& r) {
             r.step(16, {LALT});  // a tap opens the meter
             r.step(16, {});
             r.step(16, {}, 0, 500);  // and the mouse takes it to 0%
         },
         {"down 0x1 on 5"}},
        // Its native binding is the game's to act on; the game's keyboard never sees a mouse button itself.
        {"a button with only a zoom binding", "[foot]\n", {4}, nullptr, {"down 0x4 on 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayRig r;
        ASSERT_TRUE(r.start(native + c.sections));
        if (c.game) c.game(r);
        r.key_events();
        r.step(16, c.held);
        EXPECT_EQ(r.key_events(), c.sent);
    }
}

TEST(NativeKeys, a_key_from_a_key_target_and_a_pulse_in_one_frame_goes_down_once) {
    PlayRig r;
    // (A [native] key gets the game's keyboard attached.)
    ASSERT_TRUE(r.start("[native]\nF1 = JUMP\n[foot]\nE = tap:key:F1 key:F1 key:F2\n"));
    const std::uint64_t t = r.t + 10;
    r.step(10, {KEY_E});  // F1's pulse lives until t + 120
    EXPECT_EQ(r.key_events(), (Events{"down 0x70 on 5", "down 0x71 on 5"}));
    r.step(10, {});  // the key: targets let go, the pulse still live
    EXPECT_EQ(r.key_events(), Events{"up 0x71 on 5"});
    r.step(t + 119 - r.t, {});
    EXPECT_EQ(r.key_events(), Events{});
    r.step(1, {});
    EXPECT_EQ(r.key_events(), Events{"up 0x70 on 5"});
}

TEST(NativeKeys, nothing_is_sent_until_the_keyboard_is_attached_then_every_held_key_goes_down) {
    PlayRig r;
    r.device.index = 0xFF;  // not registered yet
    ASSERT_TRUE(r.start("[native]\nMouse1 = ATTACK\nEnd = JUMP\n[foot]\n"));
    r.step(16, {MOUSE1, END});
    r.slow_step();
    r.step(16, {MOUSE1, END});
    EXPECT_EQ(r.key_events(), Events{});
    r.device.index = 5;
    r.slow_step();
    r.step(16, {MOUSE1, END});
    EXPECT_EQ(r.key_events(), (Events{"down 0x1 on 5", "down 0x23 on 5"}));
}

TEST(NativeKeys, a_120_ms_tap_pulse_is_live_from_its_start_until_just_before_its_end) {
    PlayRig r;
    r.game_action(JUMP);
    // E taps JUMP and the left stick right; D holds the stick right too.
    ASSERT_TRUE(r.start("[foot]\nE = tap:JUMP tap:pad:LS_RIGHT\nD = pad:LS_RIGHT\n"));
    struct Case {
        std::uint64_t after;  // since the previous case's step
        std::vector<std::uint16_t> held;
        bool live;
    } cases[] = {{16, {}, false}, {1, {KEY_E, KEY_D}, true}, {119, {}, true}, {1, {}, false}};
    const std::uint64_t t = r.t + 17;  // the press
    for (const Case& c : cases) {
        r.step(c.after, c.held);
        SCOPED_TRACE(r.t - t);
        EXPECT_EQ(r.read(JUMP).value, c.live ? 1.0f : 0.0f);
        EXPECT_EQ(PAD_OVERRIDES.left_stick_owned.load(), c.live ? 1u : 0u);
        if (c.live) { EXPECT_EQ(PAD_OVERRIDES.left_stick_x.load(), 1.0f); }  // D and the pulse: kept within 1
    }
    EXPECT_TRUE(r.h.state().action_pulses.empty());
    EXPECT_TRUE(r.h.state().pad_pulses.empty());
}

// A navigation key's zoom line binds the zoom's mappings to the key, which
// the game then hears only from its keyboard: the key is sent like any
// other native navigation key.
TEST(NativeKeys, a_navigation_key_with_only_a_zoom_line_goes_down_and_up) {
    PlayRig r;
    ASSERT_TRUE(r.start("[native]\nPageUp = SNIPER_ZOOM_IN_SECONDARY\n[foot]\n"));
    r.key_events();
    r.step(16, {PAGE_UP});
    r.step(16, {PAGE_UP});
    r.step(16, {});
    EXPECT_EQ(r.key_events(), (Events{"down 0x21 on 5", "up 0x21 on 5"}));
}

}  // namespace
}  // namespace mx::controls
