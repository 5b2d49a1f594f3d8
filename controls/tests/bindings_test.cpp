// Stages 10, 11, 13, 21 and 23 on the engine harness: an ini snippet and the
// keys down per step in; the step's chain, action values, pad outputs,
// pulses, toggle and press records and run-log lines out.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "controls/bindings/evaluation.h"
#include "controls/config/actions.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/menus/menu_checks.h"
#include "controls/game/ui_screens.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/harness_minigames.h"
#include "controls/tests/harness_play.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, TAB = 0x09, LALT = 0xA4, F21 = 0x84, F22 = 0x85;
constexpr config::ActionIndex GAME_MENU_ACCEPT = 425;

// The phone navigates whenever its screen is up.
const std::string KINDS = "[options]\naim_key = Mouse2\nkind.0 = car\nkind.5 = heli\n"
                          "[mouse]\nphone_navigation_sensitivity = 1\n";

enum class Where { Foot, Car, Heli, Menu };

// One harness with the player in the world; one at a time.
struct Rig {
    EngineHarness h;
    testing::FakeInputMapper mapper{*h.image};
    testing::FakeScreens screens{*h.image};
    bool phone_shown = false;

    void start(const std::string& ini) {
        ASSERT_TRUE(h.start_with(KINDS + ini));
        h.game.set_feed(true);
        h.game.set_player(true);
        be(Where::Foot);
        step(900, {});
        h.new_lines();
    }
    void be(Where where) {
        h.game.has_control = where != Where::Menu;
        h.game.in_vehicle = where == Where::Car || where == Where::Heli;
        h.game.driving = true;
        h.game.set_vehicle_kind(where == Where::Heli ? 5 : 0);
    }
    // A step at `ms` with exactly these keys down (mouse buttons as the
    // system reports them, the others in the game's key state).
    StepTrace step(std::uint64_t ms, std::initializer_list<std::uint16_t> keys) {
        return step(ms, std::vector<std::uint16_t>(keys));
    }
    // The same with this mouse motion gathered since the last step.
    StepTrace step(std::uint64_t ms, const std::vector<std::uint16_t>& keys, std::int32_t dy) {
        MOUSE_EXCHANGE.motion.store(std::uint64_t{static_cast<std::uint32_t>(dy)} << 32);
        return step(ms, keys);
    }
    StepTrace step(std::uint64_t ms, const std::vector<std::uint16_t>& keys) {
        std::vector<std::uint16_t> board;
        h.game.system_keys.clear();
        for (std::uint16_t k : keys) {
            if (k == MOUSE1 || k == MOUSE2)
                h.game.system_keys.insert(k);
            else
                board.push_back(k);
        }
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : board) bytes[k & 0xFF] = 0x80;
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS + 256, bytes);
        return h.frame_at(ms);
    }

    // The meter key held while the mouse moves `dy` counts down, then let
    // go: steps at ms, ms + 16 and ms + 32. A moving hold closes the meter
    // and leaves its level.
    void turn_meter(std::uint64_t ms, std::int32_t dy) {
        step(ms, {LALT});
        step(ms + 16, {LALT}, dy);
        step(ms + 32, {});
    }
    // The game's phone screen, seen at the phone's next look (every 50 ms).
    void phone_up() {
        if (!phone_shown) screens.show(PHONE_SCREEN);
        phone_shown = true;
    }
    void phone_down() { screens.hide(PHONE_SCREEN); }
    // The car and radio menu's screen up with its accept live.
    void car_menu_up() {
        if (!screens.hashes().empty()) return;
        screens.show(CAR_MENU_SCREEN);
        mapper.mark(GAME_MENU_ACCEPT, GAME_MENU_ACCEPT + 1);
    }
    // The world map's camera ran in the step at `ms` (the map opens in a menu).
    static void map_camera(std::uint64_t ms) { MAP_CURSOR.map_open_ms.store(ms); }

    const FrameOutputs& out() { return h.state().outputs; }
    // The step's action values by name ("JUMP=1").
    std::map<std::string, float> values() {
        std::map<std::string, float> v;
        for (const auto& e : out().action_values) v[std::string(config::lookup_action_name(e.key).view())] = e.value;
        return v;
    }
    std::string chain() { return testing::chain_text(h.state()); }
    std::uint64_t action(const char* name) {
        return *config::find_action(h.state().action_table, name);
    }
    std::vector<std::string> lines_with(const std::string& word) {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            if (line.rfind(word, 0) == 0) out.push_back(line);
        return out;
    }
};

struct BindingsTest : ::testing::Test, Rig {};

using Values = std::map<std::string, float>;

// ---- the chain ----------------------------------------------------------------

struct ChainRow {
    const char* name;
    std::string ini;
    Where where;
    std::initializer_list<std::uint16_t> keys;  // held in the step the chain is read
    void (*game)(Rig&, std::uint64_t ms);       // what the game shows and reads up to the step at ms
    std::string chain;
};

// The game at the pool table with the cue adjusted, in a lockpick.
void pool_cue_and_lockpick(Rig&, std::uint64_t) {
    testing::game_modes::pool_adjusting();
    testing::game_modes::lockpick();
}
// The world map open (in a menu), in a lockpick.
void map_and_lockpick(Rig&, std::uint64_t ms) {
    Rig::map_camera(ms);
    testing::game_modes::lockpick();
}
// The world map open, the radio's episode list read.
void map_and_episodes(Rig&, std::uint64_t ms) {
    Rig::map_camera(ms);
    testing::game_modes::read(menu_actions::ID_31B, 1);
    testing::game_modes::read(menu_actions::HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT, 1);
}

TEST(StepChain, aim_modes_and_layers_go_in_front) {
    const std::string common = "[common]\nX = JUMP\n[aim : -]\nA = JUMP\n[car : common]\n";
    const std::string foot = common + "[foot : common]\nW = JUMP\n";
    const std::string layers = common + "[foot : common]\nQ = layer:a\n[a : -]\nE = layer:b\n[b : -]\nF = JUMP\n";
    const std::string mouse_layer = common + "[foot : common]\nMouse1 = layer:a\n[a : -]\n";
    const ChainRow rows[] = {
        {"aim held on foot", foot, Where::Foot, {MOUSE2}, nullptr, "aim foot common"},
        {"aim held in a car", foot, Where::Car, {MOUSE2}, nullptr, "car common"},
        {"no [heli]: [vehicle]", "[vehicle]\nW = JUMP\n", Where::Heli, {}, nullptr, "vehicle"},
        {"no [menu]: nothing", foot, Where::Menu, {}, nullptr, ""},
        {"no [foot]: [common]", common, Where::Foot, {}, nullptr, "common"},
        {"the phone keeps the aim key", foot, Where::Foot, {MOUSE2}, [](Rig& r, std::uint64_t) { r.phone_up(); },
         "foot common"},
        {"car as foot under an in-car menu", foot, Where::Car, {MOUSE2},
         [](Rig& r, std::uint64_t) { r.car_menu_up(); }, "aim foot common"},
        {"the weapon wheel drops aim", foot + "[wheel : -]\nW = JUMP\n[native]\nTab = OPEN_WHEEL_MENU\n", Where::Foot,
         {MOUSE2, TAB}, nullptr, "wheel foot common"},
        {"mode sections, the last in front", foot + "[minigame : -]\n[pool_cue : -]\n", Where::Foot, {},
         pool_cue_and_lockpick, "pool_cue minigame foot common"},
        {"the map's section behind a later mode's", foot + "[map : -]\n[minigame : -]\n", Where::Menu, {},
         map_and_lockpick, "minigame map"},
        {"a mode without its section", foot, Where::Foot, {},
         [](Rig&, std::uint64_t) { testing::game_modes::lockpick(); }, "foot common"},
        {"radio episodes in front of everything",
         foot + "[menu : -]\nQ = layer:radio\n[radio : -]\n[radio_episodes : -]\n[map : -]\n", Where::Menu, {'Q'},
         map_and_episodes, "radio_episodes radio map menu"},
        {"a held layer", layers, Where::Foot, {'Q'}, nullptr, "a foot common"},
        {"a held layer's key naming a further layer", layers, Where::Foot, {'Q', 'E'}, nullptr, "b a foot common"},
        {"the further layer's key alone", layers, Where::Foot, {'E'}, nullptr, "foot common"},
        {"a layer naming no section", common + "[foot : common]\nQ = layer:nowhere\n", Where::Foot, {'Q'}, nullptr,
         "foot common"},
        {"the phone takes the mouse buttons from the layer keys", mouse_layer, Where::Foot, {MOUSE1},
         [](Rig& r, std::uint64_t) { r.phone_up(); }, "foot common"},
        {"a mouse button makes its layer", mouse_layer, Where::Foot, {MOUSE1}, nullptr, "a foot common"},
    };
    for (const ChainRow& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.start(r.ini);
        rig.be(r.where);
        // 160 ms of the game's modes: what the step confirms over 120 ms is on.
        std::uint64_t ms = 1000;
        for (; ms < 1160; ms += 16) {
            if (r.game) r.game(rig, ms);
            rig.step(ms, {});
        }
        if (r.game) r.game(rig, ms);
        rig.step(ms, r.keys);
        EXPECT_EQ(rig.chain(), r.chain);
    }
}

TEST_F(BindingsTest, a_toggled_layer_stays_in_front_behind_the_map_and_is_no_held_layer) {
    // In a menu, where the map opens (a change of state would let the toggle go).
    start("[menu : -]\nQ = toggle:layer:x\n[x : -]\nW = JUMP\n[map : -]\n");
    be(Where::Menu);
    step(984, {});
    step(1000, {'Q'});  // the toggle switches on after the chain is built
    EXPECT_EQ(chain(), "menu");
    EXPECT_TRUE(h.state().held_layers.empty());
    step(1016, {'Q'});
    EXPECT_EQ(chain(), "x menu");
    EXPECT_TRUE(h.state().held_layers.empty());
    map_camera(1032);
    step(1032, {});
    EXPECT_EQ(chain(), "map x menu");
}

TEST(TalkKeys, a_talk_key_waiting_to_be_let_go_makes_no_layer) {
    // Q opens talk, whose Mouse1 the game's keyboard already holds
    // natively: Q waits to be let go, and makes no layer meanwhile.
    testing::PlayRig r;
    ASSERT_TRUE(r.start("[native]\nMouse1 = ATTACK\n[common]\n[foot : common]\nQ = layer:talk layer:a\n"
                        "[talk : -]\nMouse1 = JUMP\n[a : -]\n"));
    r.step(16, {MOUSE1});
    r.step(16, {MOUSE1, 'Q'});
    std::vector<std::string> talk;
    for (const std::string& line : r.h.new_lines())
        if (line.starts_with("TALK")) talk.push_back(line);
    EXPECT_EQ(talk, std::vector<std::string>{"TALK not opened by Q: Mouse1 is already held"});
    EXPECT_EQ(testing::chain_text(r.h.state()), "foot common");
    r.step(16, {'Q'});
    EXPECT_EQ(testing::chain_text(r.h.state()), "foot common");
}

// ---- evaluation ------------------------------------------------------------------

// One scenario: the keys of each step (16 ms apart from 1000) and the action
// values each step asks for.
struct ValueRow {
    const char* name;
    std::string ini;
    std::vector<std::vector<std::uint16_t>> keys;
    std::vector<Values> values;
    std::int32_t meter_dy = 0;  // the meter turned down by these counts first
};

TEST(Evaluation, held_keys_give_action_values_step_by_step) {
    const ValueRow rows[] = {
        {"a held key every step", "[foot]\nW = MOVE_UD*-1\n", {{'W'}, {'W'}, {'W'}, {}},
         {{{"MOVE_UD", -1}}, {{"MOVE_UD", -1}}, {{"MOVE_UD", -1}}, {}}},
        // The step's final values drop a sum of 0.
        {"two keys on one action add up", "[foot]\nW = MOVE_UD*-1\nS = MOVE_UD\n", {{'W', 'S'}, {'S'}},
         {{}, {{"MOVE_UD", 1}}}},
        {"a toggle on, then off, the plain target while held", "[foot]\nE = toggle:DUCK JUMP\n",
         {{'E'}, {}, {'E'}, {}, {'E'}},
         {{{"DUCK", 1}, {"JUMP", 1}}, {{"DUCK", 1}}, {{"JUMP", 1}}, {}, {{"DUCK", 1}, {"JUMP", 1}}}},
        {"a toggle's value with a held key's", "[foot]\nE = toggle:MOVE_UD*0.5\nW = MOVE_UD*0.25\n",
         {{'E'}, {}, {'W'}}, {{{"MOVE_UD", 0.5}}, {{"MOVE_UD", 0.5}}, {{"MOVE_UD", 0.75}}}},
        {"Key = in [aim] hides [foot] while aiming", "[options]\naim_key = Mouse2\n[foot]\nE = JUMP\n[aim : foot]\nE =\n",
         {{'E'}, {MOUSE2, 'E'}, {'E'}}, {{{"JUMP", 1}}, {}, {{"JUMP", 1}}}},
        {"the first section along the chain decides", "[common]\nE = DUCK\n[foot : common]\nE = JUMP\nR = DUCK\n",
         {{'E', 'R'}}, {{{"DUCK", 1}, {"JUMP", 1}}}},
        {"*level takes the meter's level", "[options]\npressure_counts = 400\n[foot]\nW = MOVE_UD*level\n", {{'W'}},
         {{{"MOVE_UD", 0.625f}}}, 150},
        {"*level at the meter's start is full", "[foot]\nW = MOVE_UD*level\n", {{'W'}}, {{{"MOVE_UD", 1.0f}}}},
        {"an action the game lacks does nothing", "[foot]\nW = NOT_AN_ACTION JUMP\n", {{'W'}}, {{{"JUMP", 1}}}},
        // Its value comes from its pulse, for tap_ms from the press.
        {"a tap: target acts through its pulse", "[foot]\nE = tap:JUMP\n", {{'E'}, {'E'}},
         {{{"JUMP", 1}}, {{"JUMP", 1}}}},
    };
    for (const ValueRow& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.start(r.ini);
        if (r.meter_dy != 0) rig.turn_meter(940, r.meter_dy);
        std::uint64_t ms = 1000;
        for (std::size_t i = 0; i < r.keys.size(); ++i, ms += 16) {
            rig.step(ms, r.keys[i]);
            EXPECT_EQ(rig.values(), r.values[i]) << "step " << i;
        }
    }
}

TEST_F(BindingsTest, a_toggle_writes_its_lines_and_a_state_change_lets_it_go) {
    start("[foot]\nE = toggle:DUCK\n[car]\nW = JUMP\n");
    step(1000, {'E'});
    step(1016, {});
    EXPECT_EQ(lines_with("TOGGLE"), (std::vector<std::string>{"TOGGLE E on"}));
    step(1032, {'E'});
    EXPECT_EQ(lines_with("TOGGLE"), (std::vector<std::string>{"TOGGLE E off"}));
    step(1048, {});
    step(1064, {'E'});
    be(Where::Car);
    step(1080, {});
    EXPECT_EQ(lines_with("TOGGLE"), (std::vector<std::string>{"TOGGLE E on", "TOGGLE all off (state changed)"}));
    EXPECT_TRUE(h.state().toggles.empty());
    EXPECT_EQ(values(), Values{});
}

TEST_F(BindingsTest, the_switch_to_the_controller_lets_every_toggle_go_without_a_line) {
    start("[foot]\nE = toggle:DUCK\nQ = toggle:JUMP\n");
    step(1000, {'E', 'Q'});
    step(1016, {});
    EXPECT_EQ(h.state().toggles.size(), 2u);
    h.new_lines();
    PAD_OVERRIDES.pad_seen.store(1);
    step(1416, {});  // pad input 400 ms after the last key
    ASSERT_EQ(h.state().device_mode, DeviceMode::Controller);
    EXPECT_TRUE(h.state().toggles.empty());
    EXPECT_TRUE(lines_with("TOGGLE").empty());
    EXPECT_EQ(values(), Values{});
}

TEST_F(BindingsTest, pad_targets_set_buttons_triggers_and_clamped_sticks) {
    start("[foot]\nA = pad:A\nL = pad:LT\nR = pad:RT\nW = pad:LS_UP\nQ = pad:LS_UP\nD = pad:RS_RIGHT\n");
    step(1000, {'A', 'L', 'W', 'Q', 'D'});
    const FrameOutputs& o = out();
    EXPECT_EQ(o.pad_buttons, 1u << 6);
    EXPECT_EQ(o.left_trigger, 1.0f);
    EXPECT_EQ(o.right_trigger, 0.0f);
    EXPECT_EQ(o.left_stick.x, 0.0f);
    EXPECT_EQ(o.left_stick.y, -1.0f);  // two keys up: still one stick's full way
    EXPECT_EQ(o.left_stick.set, 1);
    EXPECT_EQ(o.right_stick.x, 1.0f);
    EXPECT_EQ(o.right_stick.set, 1);
}

TEST_F(BindingsTest, key_targets_hold_native_keys_and_tap_pulses_outlive_the_press) {
    start("[foot]\nE = tap:JUMP key:F21\nT = tap(100-250):JUMP\nK = tap:key:F22 tap:pad:A\n");
    step(1000, {'E', 'T', 'K'});
    // The frame's native keys: the key: target's, then the live key pulse's.
    EXPECT_EQ(std::vector<std::uint16_t>(out().native_keys.begin(), out().native_keys.end()),
              (std::vector<std::uint16_t>{F21, F22}));
    const auto& pulses = h.state().action_pulses;
    ASSERT_EQ(pulses.size(), 2u);
    EXPECT_EQ(pulses[0].action, action("JUMP"));
    EXPECT_EQ(pulses[0].start_ms, 1000u);
    EXPECT_EQ(pulses[0].until_ms, 1120u);  // tap_ms
    EXPECT_EQ(pulses[0].value, 1.0f);
    EXPECT_EQ(pulses[1].start_ms, 1100u);
    EXPECT_EQ(pulses[1].until_ms, 1250u);
    ASSERT_EQ(h.state().key_pulses.size(), 1u);
    EXPECT_EQ(h.state().key_pulses[0].key, F22);
    EXPECT_EQ(h.state().key_pulses[0].until_ms, 1120u);
    ASSERT_EQ(h.state().pad_pulses.size(), 1u);
    EXPECT_EQ(h.state().pad_pulses[0].input.value, 6u);
    // Held for two seconds: no new pulse, and the first ones ran out.
    for (std::uint64_t ms = 1016; ms < 3000; ms += 16) step(ms, {'E', 'T', 'K'});
    EXPECT_TRUE(h.state().action_pulses.empty());
    EXPECT_TRUE(h.state().key_pulses.empty());
}

TEST_F(BindingsTest, a_pulse_takes_the_meter_level_at_the_press) {
    start("[options]\npressure_counts = 400\n[foot]\nE = tap:JUMP*level\n");
    turn_meter(940, 300);  // 25%
    step(1000, {'E'});
    ASSERT_EQ(h.state().action_pulses.size(), 1u);
    EXPECT_EQ(h.state().action_pulses[0].value, 0.25f);
}

// The level the meter was left at is what every kind of *level target
// takes: the evaluation's plain and toggle targets, the press records'
// short and hold ones.
TEST(Evaluation, every_kind_of_target_takes_the_meter_level_for_level) {
    struct Row {
        const char* ini;
        std::vector<std::uint64_t> e_down;  // the steps with E held, then one without
        bool pulse;                         // the value is a pulse's, else the step's
    } rows[] = {
        {"[foot]\nE = JUMP*level\n", {1000}, false},
        {"[foot]\nE = toggle:JUMP*level\n", {1000}, false},
        {"[foot]\nE = short:JUMP*level\n", {1000}, true},
        {"[foot]\nE = hold:JUMP*level\n", {1000, 1300}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ini);
        Rig r;
        r.start(std::string("[options]\npressure_counts = 400\n") + row.ini);
        r.turn_meter(940, 300);  // 25%
        for (std::uint64_t ms : row.e_down) r.step(ms, {'E'});
        if (row.pulse) {
            r.step(row.e_down.back() + 16, {});
            ASSERT_EQ(r.h.state().action_pulses.size(), 1u);
            EXPECT_EQ(r.h.state().action_pulses[0].value, 0.25f);
        } else {
            EXPECT_EQ(r.values(), (Values{{"JUMP", 0.25f}}));
        }
    }
}

TEST_F(BindingsTest, a_huge_tap_ms_gives_a_pulse_that_lasts_instead_of_one_that_never_acts) {
    start("[options]\ntap_ms = 18446744073709551615\n[foot]\nE = tap:JUMP\nS = short:DUCK\n");
    step(1000, {'E', 'S'});
    step(1016, {});
    const auto& pulses = h.state().action_pulses;
    ASSERT_EQ(pulses.size(), 2u);
    for (const ActionPulse& p : pulses) {
        EXPECT_LT(p.start_ms, p.until_ms);
        EXPECT_EQ(p.until_ms, std::numeric_limits<std::uint64_t>::max());
    }
}

TEST_F(BindingsTest, level_and_weapon_steps_fire_once_per_press) {
    start("[foot]\nL = level:+0.05\nN = weapon:2\nM = weapon:next\n");
    step(1000, {'L', 'N'});
    EXPECT_EQ(out().level_step, 0.05f);
    ASSERT_EQ(out().weapon_requests.size(), 1u);
    EXPECT_EQ(out().weapon_requests[0].slot, 2);
    step(1016, {'L', 'N', 'M'});
    EXPECT_EQ(out().level_step, 0.0f);
    ASSERT_EQ(out().weapon_requests.size(), 1u);
    EXPECT_EQ(out().weapon_requests[0].mode, config::WeaponMode::Next);
    step(1032, {});
    step(1048, {'L'});
    EXPECT_EQ(out().level_step, 0.05f);
}

TEST_F(BindingsTest, a_mouse_button_under_the_phone_is_no_press_when_the_phone_lets_go) {
    start("[foot]\nMouse1 = tap:JUMP DUCK\nW = JUMP\n");
    phone_up();
    step(1000, {MOUSE1, 'W'});  // the phone's look finds it up
    EXPECT_EQ(values(), (Values{{"JUMP", 1}}));
    EXPECT_EQ(out().new_presses.size(), 1u);  // W only
    phone_down();
    step(1050, {MOUSE1, 'W'});  // and down: the button held through it stays the phone's
    EXPECT_EQ(values(), (Values{{"JUMP", 1}}));
    EXPECT_TRUE(out().new_presses.empty());
    EXPECT_TRUE(h.state().action_pulses.empty());
}

TEST(PressTiming, the_phone_takes_a_mouse_buttons_hold_from_the_press_records) {
    for (bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "under the phone" : "without the phone");
        Rig r;
        r.start("[foot]\nMouse1 = hold:DUCK\n");
        if (phone) r.phone_up();
        r.step(1000, {MOUSE1});
        r.step(1300, {MOUSE1});
        EXPECT_EQ(r.values(), phone ? Values{} : (Values{{"DUCK", 1}}));
        EXPECT_EQ(r.h.state().presses.size(), phone ? 0u : 1u);
    }
}

TEST_F(BindingsTest, the_phone_takes_both_mouse_buttons_and_the_wheel_from_bindings_and_layers) {
    start("[options]\naim_key = Q\n[common]\n[foot : common]\nMouse1 = JUMP\nMouse2 = layer:a\n"
          "WheelUp = layer:b\nWheelDown = DUCK\nW = layer:c\n[a : -]\n[b : -]\n[c : -]\n");
    phone_up();
    // The wheel turned up, then down: each turn a wheel key down for a while.
    add_wheel(MOUSE_EXCHANGE.wheel, 1, 120);
    const StepTrace up = step(1000, {MOUSE1, MOUSE2, 'W'});
    EXPECT_EQ(up.down_keys.size(), 4u);
    EXPECT_EQ(chain(), "c foot common");
    EXPECT_EQ(values(), Values{});
    add_wheel(MOUSE_EXCHANGE.wheel, -1, -120);
    const StepTrace down = step(1300, {MOUSE1, MOUSE2, 'W'});
    EXPECT_EQ(down.down_keys.size(), 4u);
    EXPECT_EQ(chain(), "c foot common");
    EXPECT_EQ(values(), Values{});
    // The phone down, the buttons let go and pressed again: all of them act.
    phone_down();
    step(1350, {'W'});
    add_wheel(MOUSE_EXCHANGE.wheel, 1, 120);
    step(1600, {MOUSE1, MOUSE2, 'W'});
    EXPECT_EQ(chain(), "b c a foot common");  // appended in key order, each moved to the front
    EXPECT_EQ(values(), (Values{{"JUMP", 1}}));
    add_wheel(MOUSE_EXCHANGE.wheel, -1, -120);
    step(1900, {MOUSE1, MOUSE2, 'W'});
    EXPECT_EQ(values(), (Values{{"DUCK", 1}, {"JUMP", 1}}));
}

// ---- DOWN lines ---------------------------------------------------------------------

TEST_F(BindingsTest, each_new_press_writes_its_down_line) {
    start("[options]\naim_key = Mouse2\n[native]\nTab = OPEN_WHEEL_MENU\n[foot]\nE = tap:JUMP LOOT*0.5\nF = DUCK\n"
          "[aim : foot]\nF =\n[wheel : -]\nG = JUMP\n");
    step(1000, {'E'});
    step(1016, {'E'});
    step(1032, {MOUSE2, 'F'});
    step(1048, {MOUSE2, 'G', TAB});  // Tab holds the weapon wheel open
    EXPECT_EQ(lines_with("DOWN"),
              (std::vector<std::string>{"DOWN E in foot: tap:JUMP LOOT*0.5", "DOWN F in foot+aim: ",
                                        "DOWN Tab in foot+wheel: native", "DOWN G in foot+wheel: JUMP"}));
}

// ---- press timing ---------------------------------------------------------------

// A press at 1000 held down through `last_down` (steps every `step_ms`, the
// last one exactly there), then let go.
struct PressRow {
    const char* name;
    std::string ini;
    std::uint64_t last_down;
    std::vector<std::pair<std::uint64_t, Values>> values_at;  // a step's values while down
    std::vector<std::tuple<std::uint16_t, std::uint64_t, std::uint64_t>> key_pulses;  // key, start, until
    std::vector<std::tuple<const char*, std::uint64_t, std::uint64_t>> action_pulses;
    std::vector<std::uint16_t> native_keys_at_220;  // native keys in the step at 1220, when still down
};

TEST(PressTiming, short_targets_on_a_quick_release_hold_targets_past_hold_ms) {
    const std::string e_short_hold = "[foot]\nE = short(0-80):key:F21 hold:key:F22\n";
    const PressRow rows[] = {
        {"let go 219 ms in: the short target pulses from the release", "[foot]\nE = short:JUMP\n", 1219, {}, {},
         {{"JUMP", 1235, 1355}}, {}},
        {"down at 220 ms: the hold begins, no short target", "[foot]\nE = short:JUMP hold:DUCK\n", 1220,
         {{1219, {}}, {1220, {{"DUCK", 1}}}}, {}, {}, {}},
        {"a quick press pulses F21 for 80 ms", e_short_hold, 1050, {}, {{F21, 1066, 1146}}, {}, {}},
        {"a long press holds F22 and never pulses F21", e_short_hold, 1400, {}, {}, {}, {F22}},
        {"JUMP from the press, DUCK joins at 220 ms", "[foot]\nE = JUMP hold:DUCK\n", 1300,
         {{1000, {{"JUMP", 1}}}, {1219, {{"JUMP", 1}}}, {1220, {{"DUCK", 1}, {"JUMP", 1}}}}, {}, {}, {}},
        {"short pulses with *level", "[foot]\nE = short:MOVE_UD*level\n", 1100, {}, {}, {{"MOVE_UD", 1116, 1236}},
         {}},
    };
    for (const PressRow& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.start(r.ini);
        std::set<std::uint64_t> times = {r.last_down};
        for (std::uint64_t t = 1000; t < r.last_down; t += 16) times.insert(t);
        for (std::uint64_t t : {1219, 1220})
            if (t < r.last_down) times.insert(t);
        std::vector<std::uint16_t> native_at_220;
        for (std::uint64_t t : times) {
            rig.step(t, {'E'});
            for (const auto& [at, values] : r.values_at)
                if (at == t) { EXPECT_EQ(rig.values(), values) << "at " << t; }
            if (t == 1220) native_at_220.assign(rig.out().native_keys.begin(), rig.out().native_keys.end());
        }
        const std::uint64_t ms = r.last_down;
        rig.step(ms + 16, {});
        rig.step(ms + 32, {});
        EXPECT_TRUE(rig.h.state().presses.empty());
        std::vector<std::tuple<std::uint16_t, std::uint64_t, std::uint64_t>> keys;
        for (const KeyPulse& p : rig.h.state().key_pulses) keys.emplace_back(p.key, p.start_ms, p.until_ms);
        EXPECT_EQ(keys, r.key_pulses);
        std::vector<std::tuple<const char*, std::uint64_t, std::uint64_t>> expected = r.action_pulses;
        ASSERT_EQ(rig.h.state().action_pulses.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ActionPulse& p = rig.h.state().action_pulses[i];
            EXPECT_EQ(p.action, rig.action(std::get<0>(expected[i])));
            EXPECT_EQ(p.start_ms, std::get<1>(expected[i]));
            EXPECT_EQ(p.until_ms, std::get<2>(expected[i]));
        }
        if (r.last_down >= 1220) { EXPECT_EQ(native_at_220, r.native_keys_at_220); }
    }
}

TEST_F(BindingsTest, a_change_of_state_drops_a_pending_press) {
    start("[foot]\nE = short:JUMP\n[car]\nW = JUMP\n");
    step(1000, {'E'});
    ASSERT_EQ(h.state().presses.size(), 1u);
    be(Where::Car);
    step(1016, {'E'});
    EXPECT_TRUE(h.state().presses.empty());
    be(Where::Foot);
    step(1032, {'E'});  // still the same press: no new record
    step(1048, {});
    EXPECT_TRUE(h.state().action_pulses.empty());
}

TEST_F(BindingsTest, losing_the_focus_ends_a_hold_at_once) {
    start("[foot]\nE = hold:DUCK short:JUMP\n");
    step(1000, {'E'});
    step(1300, {'E'});
    EXPECT_EQ(values(), (Values{{"DUCK", 1}}));
    h.game.foreground_window = 0;
    step(1316, {'E'});
    EXPECT_EQ(values(), Values{});
    EXPECT_TRUE(h.state().presses.empty());
    h.game.foreground_window = 0x5000;
    step(1332, {'E'});
    step(1348, {});
    EXPECT_EQ(values(), Values{});
    EXPECT_TRUE(h.state().action_pulses.empty());
}

// A load forgets the presses in progress: a key held across a reload of the
// file is neither a quick press nor a hold until it is pressed again.
TEST(PressTiming, a_reload_during_a_press_drops_it) {
    struct Case {
        const char* what;
        std::string ini;
        std::uint64_t last_down;
    } cases[] = {
        {"let go before hold_ms: no short pulse", "[foot]\nE = short:JUMP\n", 1016},
        {"held past hold_ms: no hold", "[foot]\nE = hold:DUCK\n", 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.start(c.ini);
        rig.step(1000, {'E'});
        rig.h.put_file("marlinox.ini", KINDS + c.ini);  // saved again
        rig.h.set_ms(1008);  // the reload is due a second after the start's load
        rig.h.slow_step();
        for (std::uint64_t t = 1016; t <= c.last_down; t += 16) {
            rig.step(t, {'E'});
            EXPECT_EQ(rig.values(), Values{}) << "at " << t;
        }
        for (std::uint64_t t = c.last_down + 16; t <= c.last_down + 200; t += 16) {
            rig.step(t, {});
            EXPECT_EQ(rig.values(), Values{}) << "at " << t;
        }
    }
}

}  // namespace
}  // namespace mx::controls
