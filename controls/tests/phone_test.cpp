// The phone navigation of stage 10 and its keys of stage 11 on the engine
// harness: the phone's screen, the game's read ticks, keys, buttons, wheel
// and motion in; phone_nav, the arrow and alias keys, the swallowed buttons
// and the PHONE lines out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/exchange/frame_driver_state.h"
#include "controls/game/ui_screens.h"
#include "controls/modes/phone.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/harness_minigames.h"
#include "controls/tests/harness_pointer_modes.h"
#include "standin/value_code.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using Lines = std::vector<std::string>;
using Keys = std::vector<std::uint16_t>;

constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, ENTER = 0x0D, SPACE = 0x20, LCTRL = 0xA2;
constexpr std::uint16_t LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;
constexpr const char* CALL_LINE = "PHONE in a call: the mouse is the camera's";
constexpr const char* OVER_LINE = "PHONE call over";

std::string default_ini_with(const std::string& sensitivity) {
    std::string ini(config::DEFAULT_INI);
    const std::string key = "phone_navigation_sensitivity = 0";
    std::size_t at = ini.find(key);
    if (at != std::string::npos) ini.replace(at, key.size(), "phone_navigation_sensitivity = " + sensitivity);
    return ini;
}

struct PhoneRig : testing::PointerModesRig {
    void start_phone(const std::string& ini = default_ini_with("1")) { start(ini); }
    PhoneState& phone() { return h.state().phone; }
    // Puts the phone up and steps until it navigates (prev_nav set).
    void navigate() {
        screens.show(PHONE_SCREEN);
        step(60, {});
        step(16, {});
        ASSERT_EQ(phone().phone_nav, 1);
    }
    Keys alias_keys() {
        const auto& k = h.state().outputs.native_keys;
        return Keys(k.begin(), k.end());
    }
    Lines phone_lines() {
        Lines out;
        for (const std::string& line : lines())
            if (line.rfind("PHONE", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST(StepTick, every_step_advances_the_read_tick_by_one_once_the_held_layers_are_in) {
    EngineHarness h;
    ASSERT_TRUE(h.start_with("[foot]\nW = MOVE_UP_ONLY\n"));
    std::uint32_t before = FRAME_DRIVER.tick.load();
    for (int i = 1; i <= 3; ++i) {
        h.frame_at(1000 + 16 * static_cast<std::uint64_t>(i));
        EXPECT_EQ(FRAME_DRIVER.tick.load(), before + static_cast<std::uint32_t>(i));
    }
}

TEST(PhonePoll, polls_every_50_ms_and_the_read_watch_bit_follows) {
    PhoneRig r;
    r.start_phone();
    r.step(60, {});
    EXPECT_EQ(r.phone().phone_up, 0);
    r.screens.show(PHONE_SCREEN);
    r.step(20, {});  // between polls: unchanged
    EXPECT_EQ(r.phone().phone_up, 0);
    EXPECT_EQ(r.watch_flags() & READ_WATCH_PHONE, 0u);
    r.step(30, {});
    EXPECT_EQ(r.phone().phone_up, 1);
    EXPECT_EQ(r.watch_flags() & READ_WATCH_PHONE, READ_WATCH_PHONE);
    ACTION_READ_WATCH.set_flags(READ_WATCH_ALL);  // another asker's bit is left alone
    r.screens.hide(PHONE_SCREEN);
    r.step(49, {});
    EXPECT_EQ(r.phone().phone_up, 1);
    r.step(1, {});
    EXPECT_EQ(r.phone().phone_up, 0);
    EXPECT_EQ(r.watch_flags(), READ_WATCH_ALL);
}

TEST(PhonePoll, the_gate_keeps_the_phone_down_and_unpolled) {
    struct Row {
        const char* name;
        std::string ini;
        void (*set)(PhoneRig&);
    } rows[] = {
        {"sensitivity 0", default_ini_with("0"), [](PhoneRig&) {}},
        {"menu", default_ini_with("1"), [](PhoneRig& r) { r.in_menu(true); }},
        {"no focus", default_ini_with("1"), [](PhoneRig& r) { r.focus(false); }},
        {"a lockpick's right stick", default_ini_with("1"), [](PhoneRig&) { testing::game_modes::lockpick(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PhoneRig r;
        r.start_phone(row.ini);
        r.screens.show(PHONE_SCREEN);
        if (std::string(row.name) != "sensitivity 0") {
            r.step(60, {});
            ASSERT_EQ(r.phone().phone_up, 1);
        }
        row.set(r);
        r.step(60, {});
        // No poll: the phone's screen object is never read again.
        const std::uint64_t object = r.screens.address(r.screens.show(PHONE_SCREEN));
        int object_reads = 0;
        r.h.game.after_read = [&](std::uint64_t address, std::size_t) { object_reads += address == object; };
        r.step(60, {});
        r.step(60, {});
        r.h.game.after_read = nullptr;
        EXPECT_EQ(object_reads, 0);
        EXPECT_EQ(r.phone().phone_up, 0);
        EXPECT_EQ(r.phone().next_poll_ms, 0u);
        EXPECT_EQ(r.watch_flags() & READ_WATCH_PHONE, 0u);
    }
}

TEST(PhoneCall, a_fight_read_after_400_ms_without_accept_is_a_call_until_21_quiet_ticks) {
    PhoneRig r;
    r.start_phone();
    r.screens.show(PHONE_SCREEN);
    r.step(60, {});  // the phone seen up: the call clock starts
    r.read(ATTACK_ACTION, 1);
    r.step(390, {});
    EXPECT_EQ(r.phone().in_call, 0);  // 390 ms: too soon
    r.read(ATTACK_ACTION, 1);
    r.read(GAME_MENU_ACCEPT_ACTION, 6);
    r.step(10, {});
    EXPECT_EQ(r.phone().in_call, 0);  // the accept read within 7 ticks vetoes it
    r.read(GAME_MENU_ACCEPT_ACTION, 7);
    r.read(ATTACK_ACTION, 6);
    const StepTrace f = r.step(16, {});
    EXPECT_EQ(r.phone().in_call, 1);
    EXPECT_EQ(r.phone().phone_nav, 0);
    EXPECT_FALSE(f.phone->nav);
    EXPECT_EQ(r.phone_lines(), Lines{CALL_LINE});

    // The call holds while a fight action was read within 21 ticks: the
    // read stamped with the current tick counts in the next 21 steps.
    r.never_read(ATTACK_ACTION);
    r.read(VEH_ATTACK_ACTION, 0);
    for (int i = 0; i < 21; ++i) r.step(16, {});
    EXPECT_EQ(r.phone().in_call, 1);
    r.step(16, {});
    EXPECT_EQ(r.phone().in_call, 0);
    EXPECT_EQ(r.phone().phone_nav, 1);
    EXPECT_EQ(r.phone_lines(), Lines{OVER_LINE});
    r.step(16, {});
    EXPECT_EQ(r.phone_lines(), Lines{});
}

TEST(PhoneCall, a_closed_gate_ends_the_call_with_one_line) {
    for (bool focus_lost : {true, false}) {
        PhoneRig r;
        r.start_phone();
        r.screens.show(PHONE_SCREEN);
        r.step(60, {});
        r.read(SPRINT_ACTION, 0);
        r.step(400, {});
        ASSERT_EQ(r.phone().in_call, 1);
        if (focus_lost)
            r.focus(false);
        else
            r.in_menu(true);
        r.step(16, {});
        EXPECT_EQ(r.phone().in_call, 0);
        EXPECT_EQ(r.phone_lines(), (Lines{CALL_LINE, OVER_LINE}));
    }
}

// The whole road: the game reads ATTACK through its redirected read site
// each frame while the phone is up, the redirect stamps the read, and the
// step sees a call from those stamps alone.
TEST(PhoneCall, the_games_own_reads_through_its_read_site_make_the_call) {
    using ReadFn = const void*(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);
    constexpr std::uint16_t ATTACK_ID = 51;
    PhoneRig r;
    standin::place_value_read_callers(*r.h.image);
    testing::FakeInputMapper mapper(*r.h.image);
    mapper.add_action(ATTACK_ACTION, ATTACK_ID);
    r.start_phone();
    auto read = reinterpret_cast<ReadFn>(r.h.image->base() +
                                         standin::action_value_caller(standin::GAME_ACTION_VALUE_MAIN_SITE));
    r.screens.show(PHONE_SCREEN);
    bool called = false;
    for (int frame = 0; frame < 40 && !called; ++frame) {
        r.step(16, {});
        read(0, 0, 0, mapper.key_of(ATTACK_ID));
        called = r.phone().in_call != 0;
    }
    EXPECT_TRUE(called);
    EXPECT_EQ(r.phone_lines(), Lines{CALL_LINE});
    // The game stops reading ATTACK: the call is over 21 ticks later.
    for (int frame = 0; frame < 21; ++frame) r.step(16, {});
    EXPECT_EQ(r.phone().in_call, 1);
    r.step(16, {});
    EXPECT_EQ(r.phone_lines(), Lines{OVER_LINE});
}

TEST(PhoneNavigation, mouse_motion_becomes_short_arrow_presses) {
    struct Move {
        std::uint64_t after;
        std::int32_t dx, dy;
        std::uint16_t arrow;  // held in this step (0: none)
    };
    struct Row {
        const char* name;
        std::vector<Move> moves;
    } rows[] = {
        {"35 counts: nothing", {{16, 35, 0, 0}, {16, 0, 0, 0}}},
        {"36 more within 120 ms: one Right of 65 ms",
         {{16, 35, 0, 0}, {100, 36, 0, RIGHT}, {64, 0, 0, RIGHT}, {1, 0, 0, 0}, {100, 0, 0, 0}}},
        {"30, a 120 ms pause, 30: nothing", {{16, 30, 0, 0}, {120, 30, 0, 0}, {16, 0, 0, 0}}},
        {"1000 counts: one press, none sooner than 120 ms",
         {{16, 1000, 0, RIGHT}, {16, 0, 0, RIGHT}, {50, 36, 0, 0}, {53, 0, 0, 0}, {1, 0, 0, RIGHT}}},
        {"(50, -60): Up", {{16, 50, -60, UP}}},
        {"(-40, 36): Left", {{16, -40, 36, LEFT}}},
        {"(0, 36): Down", {{16, 0, 36, DOWN}}},
        {"a tie goes horizontal", {{16, 40, -40, RIGHT}}},
        {"a negative tie too", {{16, -40, 40, LEFT}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PhoneRig r;
        r.start_phone();
        r.navigate();
        int n = 0;
        for (const Move& m : row.moves) {
            r.step(m.after, {}, m.dx, m.dy);
            Keys expected = m.arrow ? Keys{m.arrow} : Keys{};
            EXPECT_EQ(r.alias_keys(), expected) << "move " << n++;
        }
    }
}

TEST(PhoneNavigation, the_accumulator_is_clamped_to_four_steps) {
    PhoneRig r;
    r.start_phone(default_ini_with("0.5"));
    r.navigate();
    r.phone().next_key_ms = r.t + 1000;  // no key chosen meanwhile
    r.step(16, {}, 100000, -100000);
    EXPECT_EQ(r.phone().acc_x, 288);
    EXPECT_EQ(r.phone().acc_y, -288);
    EXPECT_EQ(phone_nav_step(1.0f), 36);
    EXPECT_EQ(phone_nav_step(0.05f), 720);
    EXPECT_EQ(phone_nav_step(0.001f), 720);
}

TEST(PhoneNavigation, a_held_navigation_key_or_the_first_step_gives_no_arrows) {
    for (std::uint16_t held : {ENTER, LCTRL, LEFT, UP, RIGHT, DOWN, MOUSE1, MOUSE2}) {
        SCOPED_TRACE(held);
        PhoneRig r;
        r.start_phone();
        r.navigate();
        r.step(16, {held}, 100, 0);
        r.step(16, {held}, 100, 0);
        EXPECT_EQ(r.phone().arrow_held, 0);  // the held key itself may have bindings of its own
        EXPECT_EQ(r.phone().key_pending, 0u);
        EXPECT_EQ(r.phone().acc_x, 0);
    }
    PhoneRig r;
    r.start_phone();
    r.screens.show(PHONE_SCREEN);
    r.step(60, {}, 500, 0);  // the first navigating step
    EXPECT_EQ(r.phone().phone_nav, 1);
    EXPECT_EQ(r.alias_keys(), Keys{});
    EXPECT_EQ(r.phone().acc_x, 0);
}

TEST(PhoneNavigation, the_mouse_buttons_and_wheel_act_through_the_menu_chain) {
    PhoneRig r;
    r.start_phone();
    r.navigate();
    const std::uint64_t tap = r.h.state().config.options.tap_ms;
    // A left click: Space for exactly tap_ms from the press, held or not.
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.alias_keys(), Keys{SPACE});
    EXPECT_FALSE(r.h.state().outputs.action_values.contains(ATTACK_ACTION));  // no ATTACK from [foot]
    r.step(tap - 1, {MOUSE1});
    EXPECT_EQ(r.alias_keys(), Keys{SPACE});
    r.step(1, {MOUSE1});
    EXPECT_EQ(r.alias_keys(), Keys{});
    r.step(16, {});
    // The right button: LCtrl while held.
    r.step(16, {MOUSE2});
    EXPECT_EQ(r.alias_keys(), Keys{LCTRL});
    r.step(200, {MOUSE2});
    EXPECT_EQ(r.alias_keys(), Keys{LCTRL});
    r.step(16, {});
    EXPECT_EQ(r.alias_keys(), Keys{});
    // The wheel: Up and Down.
    r.step(16, {}, 0, 0, 120);
    EXPECT_EQ(r.alias_keys(), Keys{UP});
    r.step(300, {});
    r.step(16, {}, 0, 0, -120);
    EXPECT_EQ(r.alias_keys(), Keys{DOWN});
}

TEST(PhoneNavigation, without_a_menu_section_only_the_arrows_come) {
    PhoneRig r;
    r.start_phone("[mouse]\nphone_navigation_sensitivity = 1\n[foot]\nMouse1 = ATTACK\nMouse2 = AIM\n");
    r.navigate();
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.alias_keys(), Keys{});
    EXPECT_TRUE(r.h.state().outputs.action_values.empty());
    r.step(16, {}, 40, 0);
    EXPECT_EQ(r.alias_keys(), Keys{RIGHT});
}

TEST(PhoneNavigation, a_button_held_as_navigation_ends_stays_swallowed_until_released) {
    PhoneRig r;
    r.start_phone();
    r.navigate();
    r.step(16, {MOUSE1, MOUSE2});
    r.screens.hide(PHONE_SCREEN);
    r.step(60, {MOUSE1, MOUSE2});  // the phone is down
    ASSERT_EQ(r.phone().phone_nav, 0);
    const StepTrace held = r.step(16, {MOUSE1, MOUSE2});
    EXPECT_FALSE(held.down_keys.has(MOUSE1));
    EXPECT_FALSE(held.down_keys.has(MOUSE2));
    r.step(16, {MOUSE2});
    const StepTrace again = r.step(16, {MOUSE1, MOUSE2});
    EXPECT_TRUE(again.down_keys.has(MOUSE1));  // pressed after the navigation: acts
    EXPECT_FALSE(again.down_keys.has(MOUSE2));
    r.step(16, {});
    // A press made outside navigation is never swallowed.
    EXPECT_TRUE(r.step(16, {MOUSE2}).down_keys.has(MOUSE2));
}

TEST(PhoneNavigation, navigation_takes_the_motion_from_the_camera_and_drops_it_at_the_end) {
    PhoneRig r;
    r.start_phone();
    r.step(16, {});
    ASSERT_EQ(MOUSE_EXCHANGE.native_look.load(), 1) << "on foot the camera's look takes the motion";
    r.screens.show(PHONE_SCREEN);
    r.step(60, {});  // the phone's poll finds it up
    const StepTrace f = r.step(16, {}, 7, -3);
    ASSERT_EQ(r.phone().phone_nav, 1);
    EXPECT_EQ(MOUSE_EXCHANGE.native_look.load(), 0);
    EXPECT_EQ(f.phone_mouse->mouse.get().dx, 7);
    EXPECT_EQ(f.phone_mouse->mouse.get().dy, -3);
    EXPECT_TRUE(f.phone->nav);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);
    r.screens.hide(PHONE_SCREEN);
    const StepTrace last = r.step(60, {}, 9, 9);
    EXPECT_FALSE(last.phone->nav);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);
    EXPECT_EQ(r.phone().acc_x, 0);
    EXPECT_EQ(r.phone().next_key_ms, 0u);
    // Later motion is the camera's again.
    r.step(16, {}, 9, 9);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), testing::pack_motion(9, 9));
}

TEST(PhoneCall, during_a_call_the_motion_stays_for_the_camera) {
    PhoneRig r;
    r.start_phone();
    r.navigate();
    r.step(16, {}, 40, 0);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);  // navigating: taken
    EXPECT_EQ(MOUSE_EXCHANGE.native_look.load(), 0);
    r.read(ATTACK_ACTION, 0);
    r.step(400, {});
    ASSERT_EQ(r.phone().in_call, 1);
    r.read(ATTACK_ACTION, 0);
    r.step(16, {}, 40, 0);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), testing::pack_motion(40, 0));  // left for the look redirect
    EXPECT_EQ(MOUSE_EXCHANGE.native_look.load(), 1);
    EXPECT_EQ(r.alias_keys(), Keys{});
}

}  // namespace
}  // namespace mx::controls

namespace mx::controls {
namespace {

// The navigation takes the step's motion once; counts the raw-input thread
// adds later in the step wait in the word for the next step's navigation.
TEST(PhoneNavigation, motion_that_arrives_after_the_navigation_took_its_share_is_the_next_steps) {
    constexpr std::uint16_t KEY_K = 0x4B;
    PhoneRig r;
    // A level below 1 has the step look at the game's actions between the
    // navigation and the mouse routing, every 250 ms.
    r.start_phone("[mouse]\nphone_navigation_sensitivity = 1\n[foot]\nK = level:-0.5\n");
    r.step(16, {KEY_K});
    r.step(16, {});
    r.navigate();
    bool added = false;
    r.h.game.after_read = [&](std::uint64_t, std::size_t) {
        // The first read after the navigation emptied the word.
        if (!added && MOUSE_EXCHANGE.motion.load() == 0) {
            added = true;
            add_motion(MOUSE_EXCHANGE.motion, 1, 0);
        }
    };
    r.step(260, {}, 35, 0);
    r.h.game.after_read = nullptr;
    ASSERT_TRUE(added);
    EXPECT_EQ(r.alias_keys(), Keys{}) << "35 counts: short of a step";
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), testing::pack_motion(1, 0));
    r.t += 16;
    r.h.frame_at(r.t);  // nothing new arrived
    EXPECT_EQ(r.alias_keys(), Keys{RIGHT}) << "35 + 1 counts: one step right";
}

}  // namespace
}  // namespace mx::controls
