// Stage 10's fishing and talk modes and stage 15's reel amounts on the
// engine harness: the reel mappings' live marks, the game's reads, the
// mouse buttons, left Alt and the wheel in; the reel actions, the wheel keys
// left, the read-watch bit, the mappings asked for, the held layers and the
// FISHING / TALK lines out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/trig.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/modes/fishing.h"
#include "controls/modes/fishing_mode.h"
#include "controls/menus/menu_checks.h"
#include "controls/game/ui_screens.h"
#include "controls/tests/harness_menus.h"
#include "controls/tests/harness_minigames.h"
#include "controls/tests/harness_play.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls {
namespace {

using Lines = std::vector<std::string>;
using testing::ModeRig;

constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, LALT = 0xA4, KEY_E = 0x45;
constexpr config::ActionIndex REEL_X = 658, REEL_Y = 659, REEL_UP = 660;

// The mouse buttons and left Alt are sampled only when the file uses them.
const std::string INI = "[foot]\nW = MOVE_UP_ONLY\nMouse1 = ACCURATE_AIM\nMouse2 = ACCURATE_AIM\nLAlt = ACCURATE_AIM\n";

struct FishingRig : ModeRig {
    std::uint64_t mapping_x = 0, mapping_y = 0;
    std::optional<testing::FakeScreens> screens;
    std::optional<testing::DialogScreen> dialog;

    bool begin(const std::string& ini = INI) {
        if (!start(ini)) return false;
        mapping_x = mapper->mark(REEL_X, 40);
        mapping_y = mapper->mark(REEL_Y, 41);
        return true;
    }
    void live(bool x, bool y) {
        mapper->mapping_bytes(mapping_x)[MAPPING_MARK_OFFSET] = x ? 1 : 0;
        mapper->mapping_bytes(mapping_y)[MAPPING_MARK_OFFSET] = y ? 1 : 0;
    }
    // What the in-game menu checks look at: the car and radio menu's screen
    // up, the menus' actions live, the on-foot dialog's UI objects.
    void car_menu_up() {
        screens.emplace(*h.image);
        screens->show(CAR_MENU_SCREEN);
    }
    void dialog_up() {
        dialog.emplace(h.image->base());
        dialog->remember();
    }
    void menu_live(config::ActionIndex action) { mapper->mark(action, static_cast<std::uint16_t>(action + 1)); }
    bool fishing() { return h.state().fishing.active != 0; }
    bool bit() const { return (ACTION_READ_WATCH.flags.load() & READ_WATCH_FISHING) != 0; }
    // The game reads the cast actions (and the others given) this step.
    void cast_reads(std::initializer_list<config::ActionIndex> more = {}) {
        for (config::ActionIndex a : {FISHING_RESET_CAST, FISHING_CAST_A, FISHING_CAST_B}) read(a, 1);
        for (config::ActionIndex a : {FISHING_HOOK, FISHING_LEAN_LEFT, FISHING_LEAN_RIGHT}) forget(a);
        for (config::ActionIndex a : more) read(a, 1);
    }
    Lines fishing_lines() { return lines({"FISHING"}); }
};

struct FishingTest : ::testing::Test, FishingRig {
    void SetUp() override { ASSERT_TRUE(begin()); }
};

TEST(FishingGate, every_condition_keeps_fishing_off) {
    namespace a = menu_actions;
    struct Row {
        const char* what;
        std::function<void(FishingRig&)> shape;
        Required<bool> MenuStep::*menu_flag = nullptr;  // the one menu check the shape must trip
        std::string ini = INI;
    };
    const Row rows[] = {
        {"no focus", [](FishingRig& r) { r.h.game.foreground_process = 1; }},
        {"in a vehicle", [](FishingRig& r) { r.h.game.in_vehicle = true; }},
        {"the world map (a menu to the game)",
         [](FishingRig& r) {
             r.h.game.has_control = false;
             MAP_CURSOR.map_open_ms.store(r.t + MENU_CHECK_MS);  // the map's camera runs
         }},
        {"a lockpick's right stick", [](FishingRig&) { testing::game_modes::lockpick(); }},
        {"the phone",
         [](FishingRig& r) {
             r.screens.emplace(*r.h.image);
             r.screens->show(PHONE_SCREEN);
         },
         nullptr, INI + "[mouse]\nphone_navigation_sensitivity = 1\n"},
        {"the radio menu",
         [](FishingRig& r) {
             r.car_menu_up();
             r.menu_live(a::GAME_MENU_TAB_LEFT);
         },
         &MenuStep::radio_menu_open},
        {"a menu with an accept action",
         [](FishingRig& r) {
             r.car_menu_up();
             r.menu_live(a::GAME_MENU_ACCEPT);
         },
         &MenuStep::menu_accept_up},
        {"the on-foot dialog",
         [](FishingRig& r) {
             r.dialog_up();
             r.menu_live(a::GAME_MENU_ACCEPT);
         },
         &MenuStep::foot_prompt_up},
        {"the game's blocking byte", [](FishingRig& r) { r.h.image->place<std::uint8_t>(FISHING_BLOCKED_RVA, 1); }},
        {"no shaping: fishing", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FishingRig r;
        ASSERT_TRUE(r.begin(row.ini));
        if (row.shape) row.shape(r);
        // The menus are looked at every 80 ms: this step is the first after
        // the start's that looks again.
        const StepTrace f = r.step(MENU_CHECK_MS, 0, 0, {}, 120);
        ASSERT_TRUE(f.menu.has_value());
        for (Required<bool> MenuStep::*flag :
             {&MenuStep::radio_menu_open, &MenuStep::menu_accept_up, &MenuStep::foot_prompt_up})
            EXPECT_EQ((*f.menu.*flag).get(), flag == row.menu_flag);
        EXPECT_EQ(r.fishing(), row.shape == nullptr);
        EXPECT_EQ(f.fishing->reel_on, row.shape == nullptr);
        EXPECT_EQ(r.bit(), row.shape == nullptr);
    }
}

TEST_F(FishingTest, an_unreadable_blocking_byte_does_not_block) {
    h.game.unreadable.push_back({h.image->base() + FISHING_BLOCKED_RVA, 1});
    step(16, 0, 0, {MOUSE1});
    EXPECT_TRUE(fishing());
}

TEST_F(FishingTest, the_mappings_are_checked_every_80_ms_at_once_on_a_click_or_the_wheel_or_with_mouse2) {
    // Nothing asks: no check at all.
    std::uint64_t before = mapper->lookups;
    step(100);
    EXPECT_EQ(mapper->lookups, before);
    EXPECT_FALSE(fishing());
    // Mouse2 held at a due time asks.
    step(16, 0, 0, {MOUSE2});
    EXPECT_TRUE(fishing());
    EXPECT_TRUE(bit());

    live(false, true);
    step(79);  // 79 ms after the check: none, still fishing
    EXPECT_TRUE(fishing());
    step(1);
    EXPECT_FALSE(fishing());
    EXPECT_FALSE(bit());

    // A new left click checks at once, a held one does not.
    live(true, true);
    step(16, 0, 0, {MOUSE1});
    EXPECT_TRUE(fishing());
    live(false, false);
    step(16, 0, 0, {MOUSE1});
    EXPECT_TRUE(fishing());
    step(16, 0, 0, {}, 120);  // the wheel
    EXPECT_FALSE(fishing());

    // The second reel action is asked only after the first was live.
    before = mapper->lookups;
    step(16, 0, 0, {MOUSE1});
    EXPECT_EQ(mapper->lookups, before + 1);
    live(true, false);
    step(16, 0, 0, {}, 120);
    EXPECT_EQ(mapper->lookups, before + 3);
    EXPECT_FALSE(fishing());
}

TEST(FishingReel, while_fishing_the_wheel_turns_the_reel_and_makes_no_wheel_keys) {
    struct Row {
        const char* what;
        std::int32_t wheel;
        bool alt;
        float angle;  // after one 16 ms step from 0
    };
    const float casting = PI_F / 6 * 16 / 100, fast = PI_F / 2 * 16 / 100;
    const Row rows[] = {
        {"a notch away, casting", 120, false, -casting},
        {"a notch towards the user", -120, false, casting},
        {"left Alt: fast", -120, true, fast},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FishingRig r;
        ASSERT_TRUE(r.begin());
        r.step(16, 0, 0, {MOUSE2});
        ASSERT_TRUE(r.fishing());
        const StepTrace f = r.step(16, 0, 0, row.alt ? std::initializer_list<std::uint16_t>{LALT} : std::initializer_list<std::uint16_t>{}, row.wheel);
        EXPECT_TRUE(std::none_of(f.down_keys.begin(), f.down_keys.end(),
                                 [](config::KeyCode k) { return k >= config::KEY_WHEEL_UP; }));
        EXPECT_EQ(r.h.state().wheel_pending, 0);
        EXPECT_EQ(r.h.state().wheel_up_until_ms | r.h.state().wheel_down_until_ms, 0u);
        ASSERT_TRUE(f.fishing->reel_on);
        EXPECT_NEAR(r.value(REEL_X).value_or(0), std::cos(row.angle), 1e-4);
        EXPECT_NEAR(r.value(REEL_Y).value_or(0), std::sin(row.angle), 1e-4);
        // The upward reel action takes only the stick's upper half.
        EXPECT_NEAR(r.value(REEL_UP).value_or(0), std::max(std::sin(row.angle), 0.0f), 1e-4);
    }
}

TEST_F(FishingTest, the_phase_lines_follow_the_hook_and_left_fishing_comes_only_after_hooked) {
    step(16, 0, 0, {MOUSE2});
    cast_reads({FISHING_HOOK});
    step(16);
    cast_reads({FISHING_HOOK});
    step(16, 0, 0, {MOUSE1});  // a click after the hook prompt
    cast_reads({FISHING_LEAN_LEFT, FISHING_LEAN_RIGHT});
    step(16);
    cast_reads({FISHING_LEAN_LEFT, FISHING_LEAN_RIGHT});
    step(399);
    EXPECT_TRUE(fishing_lines().empty());
    cast_reads({FISHING_LEAN_LEFT, FISHING_LEAN_RIGHT});
    step(1);
    EXPECT_EQ(fishing_lines(), (Lines{"FISHING phase: hooked, automatic 90 deg/detent"}));
    cast_reads({FISHING_HOOK});
    step(16);
    EXPECT_EQ(fishing_lines(), (Lines{"FISHING phase: cast, automatic 30 deg/detent"}));

    // Leaving in the cast phase writes nothing.
    live(false, false);
    step(80);
    EXPECT_FALSE(fishing());
    EXPECT_TRUE(fishing_lines().empty());
}

TEST_F(FishingTest, leaving_while_hooked_writes_the_line_and_clears_the_reel) {
    step(16, 0, 0, {MOUSE2});
    cast_reads({FISHING_HOOK});
    step(16, 0, 0, {MOUSE1});
    for (int i = 0; i < 2; ++i) {
        cast_reads({FISHING_LEAN_LEFT, FISHING_LEAN_RIGHT});
        step(i == 0 ? 16 : 400, 0, 0, {}, 120);
    }
    ASSERT_EQ(fishing_lines(), (Lines{"FISHING phase: hooked, automatic 90 deg/detent"}));
    h.game.in_vehicle = true;
    const StepTrace f = step(16);
    EXPECT_FALSE(f.fishing->reel_on);
    EXPECT_EQ(fishing_lines(), (Lines{"FISHING phase: left fishing, automatic 30 deg/detent"}));
    const FishingState& s = h.state().fishing;
    EXPECT_EQ(s.reel_angle, 0.0f);
    EXPECT_EQ(s.reel_pending, 0.0f);
    EXPECT_EQ(s.hooked | s.hook_latch | s.hooked_logged, 0);
    EXPECT_EQ(s.cast_seen | s.reel_started, 0u);
}

// ---- talk -----------------------------------------------------------------

// The buttons reach the game's keyboard through [native] (no section of the
// foot chain binds them): what the game's keyboard holds is what the native
// keys stage told it in the steps before.
const std::string TALK_NATIVE = "[native]\nMouse1 = ATTACK\nMouse2 = AIM\nPageUp = NEXT_CAMERA\n";
const std::string TALK_INI = TALK_NATIVE +
                             "[foot]\nE = layer:talk MOVE_UP_ONLY\nR = toggle:layer:talk\n"
                             "[talk]\nMouse1 = ACCURATE_AIM\nPageUp = ACCURATE_AIM\n";
constexpr std::uint16_t KEY_R = 0x52, PAGE_UP = 0x21;
using Events = std::vector<std::string>;

struct TalkRig : testing::PlayRig {
    // A step 16 ms on with exactly these keys down.
    StepTrace press(const std::vector<std::uint16_t>& keys) { return step(16, keys); }
    bool talk_open() {
        const auto& held = h.state().held_layers;
        return std::find(held.begin(), held.end(), "talk") != held.end();
    }
    Lines talk_lines() {
        Lines out;
        for (const std::string& line : h.new_lines())
            if (line.starts_with("TALK")) out.push_back(line);
        return out;
    }
};

struct TalkTest : ::testing::Test, TalkRig {
    void SetUp() override { ASSERT_TRUE(start(TALK_INI)); }
};

TEST_F(TalkTest, a_talk_key_pressed_while_a_talk_button_is_held_waits_for_its_release) {
    press({MOUSE1});
    ASSERT_EQ(key_events(), Events{"down 0x1 on 5"}) << "the game's keyboard holds the button";
    press({KEY_E, MOUSE1});
    EXPECT_EQ(talk_lines(), (Lines{"TALK not opened by E: Mouse1 is already held"}));
    EXPECT_FALSE(talk_open());
    const config::ActionIndex move_up = config::find_action(h.state().action_table, "MOVE_UP_ONLY").value_or(0);
    EXPECT_NE(h.state().outputs.action_values.find(move_up), nullptr) << "its other targets act";
    press({KEY_E});
    EXPECT_FALSE(talk_open());  // still the same press
    EXPECT_TRUE(talk_lines().empty());
    press({});
    EXPECT_TRUE(h.state().must_release_keys.empty());
    press({KEY_E});
    EXPECT_TRUE(talk_open());
}

TEST(Talk, only_a_plain_talk_layer_and_a_held_talk_mouse_button_of_the_games_keyboard_block) {
    struct Row {
        const char* what;
        std::vector<std::uint16_t> before;  // held in the step before
        std::vector<std::uint16_t> keys;
    };
    const Row rows[] = {
        {"the button pressed with the key: the game's keyboard does not hold it yet", {}, {KEY_E, MOUSE1}},
        {"a held button [talk] does not bind", {MOUSE2}, {KEY_E, MOUSE2}},
        {"a held key [talk] binds that is no mouse button", {PAGE_UP}, {KEY_E, PAGE_UP}},
        {"a toggled talk layer", {MOUSE1}, {KEY_R, MOUSE1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TalkRig r;
        ASSERT_TRUE(r.start(TALK_INI));
        if (!row.before.empty()) {
            r.press(row.before);
            EXPECT_EQ(r.key_events().size(), 1u) << "the game's keyboard holds it";
        }
        r.press(row.keys);
        EXPECT_TRUE(r.talk_lines().empty());
        EXPECT_TRUE(r.h.state().must_release_keys.empty());
        r.press(row.keys);
        EXPECT_TRUE(testing::chain_text(r.h.state()).starts_with("talk ")) << "the layer is open";
    }
}

TEST(Talk, without_a_talk_section_nothing_blocks) {
    TalkRig r;
    ASSERT_TRUE(r.start(TALK_NATIVE + "[foot]\nE = layer:talk\n"));
    r.press({MOUSE1});
    ASSERT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    r.press({KEY_E, MOUSE1});
    EXPECT_TRUE(r.talk_lines().empty());
    EXPECT_TRUE(r.talk_open());
}

}  // namespace
}  // namespace mx::controls
