// What one stage of the per-frame step hands a later one, seen where the
// game sees it: keys, mouse and the game's own reads in; the game's reads of
// its actions through the redirected site, the key events on its keyboard
// device, its action records and the run-log lines out. Nothing between the
// stages is set by a test.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/config/actions.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/ui_screens.h"
#include "controls/menus/menu_checks.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/harness_play.h"
#include "controls/tests/harness_pointer_modes.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using testing::PlayRig;
using Events = std::vector<std::string>;

constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, TAB = 0x09, SPACE = 0x20, LEFT = 0x25, D = 0x44, E = 0x45, G = 0x47,
                        Q = 0x51, T = 0x54, W = 0x57, Z = 0x5A, LALT = 0xA4, WHEEL_UP = config::KEY_WHEEL_UP;
constexpr config::ActionIndex JUMP = 0x031, VEH_ACCELERATE = 0x0A5, VEH_CAR_ACCELERATE = 0x125;

const std::string DEFAULT_FILE(config::DEFAULT_INI);

std::vector<std::string> meter_lines(PlayRig& r) {
    std::vector<std::string> out;
    for (const std::string& line : r.h.new_lines())
        if (line.starts_with("PRESSURE")) out.push_back(line);
    return out;
}

TEST(StepHandOffs, w_at_the_wheel_with_the_default_file_reads_the_meters_level_in_the_frame_of_the_press) {
    struct Row {
        const char* name;
        std::int32_t meter_dy;  // counts the mouse moves down while the meter key is held; 500 is the full way
        float level;
    } rows[] = {
        {"the meter as it starts, at 100%", 0, 1.0f},
        {"the meter turned down to 40%", 300, 0.4f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlayRig r;
        r.game_action(VEH_ACCELERATE);
        r.game_action(VEH_CAR_ACCELERATE);
        ASSERT_TRUE(r.start(DEFAULT_FILE));
        r.driving(0);  // a car
        r.step(16, {});
        if (row.meter_dy != 0) {
            r.step(16, {LALT});
            r.step(16, {LALT}, 0, row.meter_dy);
            r.step(16, {});  // a moving hold closes the meter; the level stays
        }
        r.step(16, {W});
        EXPECT_FLOAT_EQ(r.read(VEH_ACCELERATE).value, row.level);
        EXPECT_FLOAT_EQ(r.read(VEH_CAR_ACCELERATE).value, row.level);
        r.step(16, {});
        EXPECT_EQ(r.read(VEH_ACCELERATE).value, 0.0f);
    }
}

TEST(StepHandOffs, a_native_trigger_held_through_zero_is_let_go_for_the_game_and_pressed_again_when_turned_up) {
    PlayRig r;
    ASSERT_TRUE(r.start("[options]\npressure_actions = SCRIPT_LT SCRIPT_RT\npressure_counts = 500\n"
                        "[native]\nMouse1 = SCRIPT_RT\n[foot]\n"));
    r.step(16, {LALT});  // a still tap opens the meter
    r.step(16, {});
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    r.step(16, {MOUSE1}, 0, 500);  // down to 0%, for the next frame's hand-over
    EXPECT_EQ(r.key_events(), Events{});
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"up 0x1 on 5"});
    r.step(16, {MOUSE1}, 0, -250);  // back up to 50%: a new press after the re-press window
    r.step(16, {MOUSE1});
    r.step(100, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{});
    r.step(20, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    EXPECT_EQ(meter_lines(r), (std::vector<std::string>{
                                  "PRESSURE meter open (held): the mouse sets it (100%)",
                                  "PRESSURE trigger buttons let go for the game",
                                  "PRESSURE meter turned back up at 50%: a new press of the held trigger buttons",
                                  "PRESSURE trigger buttons pressed for the game again"}));
}

TEST(StepHandOffs, a_wheel_bound_mouse_button_held_as_the_wheel_closes_reaches_the_game_300_ms_later) {
    PlayRig r;
    ASSERT_TRUE(r.start(DEFAULT_FILE));
    r.step(16, {TAB, MOUSE1});  // Tab holds the weapon wheel open; [wheel] binds Mouse1
    EXPECT_EQ(r.key_events(), Events{"down 0x7c on 5"});  // Tab's F13
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"up 0x7c on 5"});
    r.step(268, {MOUSE1});  // 284 ms after the wheel's last frame
    EXPECT_EQ(r.key_events(), Events{});
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
}

TEST(StepHandOffs, the_meter_key_opens_no_meter_while_talk_is_up) {
    PlayRig r;
    ASSERT_TRUE(r.start(DEFAULT_FILE));
    r.driving(0);
    r.step(16, {E});  // E held at the wheel puts [talk] in front
    r.step(16, {E, LALT});
    r.step(16, {E, LALT}, 0, 100);
    EXPECT_EQ(meter_lines(r), std::vector<std::string>{});
    r.step(16, {});
    r.step(16, {LALT});
    EXPECT_EQ(meter_lines(r), std::vector<std::string>{"PRESSURE meter open (held): the mouse sets it (100%)"});
}

TEST(StepHandOffs, a_direct_write_carries_the_source_the_games_own_read_saw) {
    PlayRig r;
    testing::FakeInputMapper::ValueBlock& jump = r.game_action(JUMP);
    ASSERT_TRUE(r.start("[options]\nwrite_actions = JUMP\n[foot]\nSpace = JUMP\n"));
    jump.source = 0x301;  // the game's own pad presses jump, and the game reads it
    jump.value = 1.0f;
    EXPECT_EQ(r.read(JUMP).source, 0x301u);
    jump.value = 0.0f;
    r.step(16, {});
    r.step(16, {SPACE});
    EXPECT_EQ(jump.source, 0x301u);
    EXPECT_EQ(jump.value, 1.0f);
    r.step(16, {});
    EXPECT_EQ(jump.source, RUNTIME_SOURCE_ID);
    EXPECT_EQ(jump.value, 0.0f);
}

TEST(StepHandOffs, a_keyboard_the_game_put_on_the_players_mapper_itself_gets_the_native_keys) {
    PlayRig r;
    r.device.attach_by_game(2);
    ASSERT_TRUE(r.start("[native]\nMouse1 = ATTACK\n[foot]\n"));
    EXPECT_TRUE(r.device.attached.empty());  // nothing to attach
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    r.step(16, {});
    EXPECT_EQ(r.key_events(), Events{"up 0x1 on 5"});
}

std::vector<std::string> lines_with(PlayRig& r, std::string_view word) {
    std::vector<std::string> out;
    for (const std::string& line : r.h.new_lines())
        if (line.starts_with(word)) out.push_back(line);
    return out;
}

// The key caps' hashes of the step's layers as the game reads them, up to the first 0.
std::vector<std::uint32_t> layer_hashes() {
    std::vector<std::uint32_t> out;
    for (const auto& slot : PROMPT_HINTS.layer_hashes) {
        if (slot.load() == 0) break;
        out.push_back(slot.load());
    }
    return out;
}

// FNV-1a with bit 0 set, written out on its own.
std::uint32_t hash_of(const char* name) {
    std::uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h | 1;
}

bool radio_watched() { return (ACTION_READ_WATCH.flags.load() & READ_WATCH_RADIO) != 0; }

// The default file at the wheel of a car: Q toggles [radio], Mouse2 held in
// it puts [radio_tabs] in front, and the game reading the episode list's two
// actions while the radio is watched puts [radio_episodes] in front of all.
TEST(StepHandOffs, the_toggled_radio_layer_is_watched_and_hashed_before_the_held_layers) {
    PlayRig r;
    r.game_action(menu_actions::ID_31B);
    r.game_action(menu_actions::HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT);
    ASSERT_TRUE(r.start(DEFAULT_FILE));
    r.driving(0);
    r.step(16, {});
    EXPECT_FALSE(radio_watched());
    r.step(16, {Q});  // the toggle turns on at the end of this step
    r.step(16, {});
    EXPECT_TRUE(radio_watched());
    EXPECT_EQ(layer_hashes(), std::vector<std::uint32_t>{hash_of("radio")});
    r.step(16, {MOUSE2});
    EXPECT_EQ(layer_hashes(), (std::vector<std::uint32_t>{hash_of("radio"), hash_of("radio_tabs")}));

    // The game reads the episode list's actions: it goes in front, hashed last.
    r.read(menu_actions::ID_31B);
    r.read(menu_actions::HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT);
    r.step(16, {MOUSE2});
    EXPECT_EQ(testing::chain_text(r.h.state()), "radio_episodes radio_tabs radio car vehicle common");
    EXPECT_EQ(layer_hashes(),
              (std::vector<std::uint32_t>{hash_of("radio"), hash_of("radio_tabs"), hash_of("radio_episodes")}));

    r.step(16, {Q});  // toggled off
    r.step(16, {});
    EXPECT_FALSE(radio_watched());
    EXPECT_EQ(layer_hashes(), std::vector<std::uint32_t>{});
}

// A passenger of a kind 5 vehicle zooms with the select wheel only while no
// layer is in front: the game's zoom reads are watched (bit 8) and the wheel
// holds F17 only then. A held layer refuses it, with or without a section of
// its name, as a toggled one does.
TEST(StepHandOffs, a_held_or_toggled_layer_refuses_passenger_zoom) {
    const std::string ini = "[native]\nF17 = SNIPER_ZOOM_IN_SECONDARY\nF18 = SNIPER_ZOOM_OUT_SECONDARY\n"
                            "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n"
                            "[passenger : vehicle]\nW = MOVE_UP_ONLY\nG = layer:chat\nZ = layer:nowhere\n"
                            "T = toggle:layer:chat\n[chat : -]\nW = MOVE_DOWN_ONLY\n";
    struct Row {
        const char* what;
        std::uint16_t tapped;  // pressed and let go first, 0 for none
        std::vector<std::uint16_t> keys;
        bool zooms;
    } rows[] = {
        {"no layer", 0, {}, true},
        {"a key that binds no layer", 0, {W}, true},
        {"a held layer with its section", 0, {G}, false},
        {"a held layer that names no section", 0, {Z}, false},
        {"a toggled layer", T, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PlayRig r;
        for (config::ActionIndex a : ZOOM_WATCHED) r.game_action(a);
        ASSERT_TRUE(r.start(ini));
        r.h.game.in_vehicle = true;
        r.h.game.driving = false;
        r.h.game.set_vehicle_kind(5);
        if (row.tapped != 0) {
            r.step(16, {row.tapped});
            r.step(16, {});
        }
        r.step(16, row.keys);
        EXPECT_EQ((ACTION_READ_WATCH.flags.load() & READ_WATCH_ZOOM_KEYS) != 0, row.zooms);
        for (config::ActionIndex a : ZOOM_WATCHED) r.read(a);  // the game's camera reads its zoom and tag
        add_wheel(MOUSE_EXCHANGE.wheel, 1, 120);
        r.step(16, row.keys);
        EXPECT_EQ(r.key_events(), row.zooms ? Events{"down 0x80 on 5"} : Events{});
        EXPECT_EQ((ACTION_READ_WATCH.flags.load() & READ_WATCH_ZOOM_KEYS) != 0, row.zooms);
    }
}

// A key with a native action that the chain binds as well is a press of
// the chain: its one DOWN line names the binding, and no learn probe asks
// what the native key did.
TEST(StepHandOffs, a_native_key_the_chain_binds_makes_only_its_chain_down_line) {
    struct Row {
        const char* what;
        std::vector<std::uint16_t> keys;
        std::vector<std::string> down, learn;
    } rows[] = {
        {"native only", {Z}, {"DOWN Z in foot: native"}, {"LEARN Z in foot via native: nothing read"}},
        {"native and along the chain", {G}, {"DOWN G in foot: JUMP"}, {}},
        {"both at once", {G, Z}, {"DOWN Z in foot: native", "DOWN G in foot: JUMP"},
         {"LEARN Z in foot via native: nothing read"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PlayRig r;
        ASSERT_TRUE(r.start("[native]\nZ = ATTACK\nG = ATTACK\n[foot]\nG = JUMP\n"));
        r.step(16, row.keys);
        EXPECT_EQ(lines_with(r, "DOWN"), row.down);
        r.step(16, {});
        r.step(200, {});
        EXPECT_EQ(lines_with(r, "LEARN"), row.learn);
    }
}

// The keys of a set, ascending, for readable comparisons.
std::vector<std::uint16_t> codes(const KeySet& set) {
    std::vector<std::uint16_t> out;
    for (std::uint16_t k = 0; k < KEY_CODE_LIMIT; ++k)
        if (set.has(k)) out.push_back(k);
    return out;
}

std::vector<std::uint16_t> codes(const DownKeys& keys) {
    KeySet set;
    for (config::KeyCode k : keys) set.add(k);
    return codes(set);
}

// The player at the game with the mouse's wheel, the game's screens and its
// mapper's live marks.
struct TakingRig : testing::PointerModesRig {
    testing::FakeInputMapper mapper{*h.image};
};

// Each stage that takes keys from the down keys says which in its result:
// exactly the keys it took, the other stages none, and every stage after
// it (to the step's end) goes on without them.
TEST(StepHandOffs, a_stage_that_takes_keys_says_which_and_the_later_stages_go_on_without_them) {
    using Taken = std::function<const KeySet&(const StepTrace&)>;
    const struct {
        const char* name;
        Taken taken;
    } stages[] = {
        {"map", [](const StepTrace& f) -> const KeySet& { return f.map->taken; }},
        {"menu pointer keys", [](const StepTrace& f) -> const KeySet& { return f.menu_keys->taken; }},
        {"phone", [](const StepTrace& f) -> const KeySet& { return f.phone->taken; }},
        {"menu checks", [](const StepTrace& f) -> const KeySet& { return f.menu->taken; }},
        {"fishing", [](const StepTrace& f) -> const KeySet& { return f.fishing->taken; }},
        {"radio", [](const StepTrace& f) -> const KeySet& { return f.radio->taken; }},
        {"zoom", [](const StepTrace& f) -> const KeySet& { return f.zoom->taken; }},
    };
    const std::string phone_ini = [] {
        std::string ini = DEFAULT_FILE;
        const std::string off = "phone_navigation_sensitivity = 0";
        ini.replace(ini.find(off), off.size(), "phone_navigation_sensitivity = 1");
        return ini;
    }();
    struct Row {
        const char* what;
        std::string ini;
        std::function<StepTrace(TakingRig&)> play;  // up to the step looked at, which it returns
        const char* stage;                          // the one stage that takes keys, or none
        std::vector<std::uint16_t> taken, left;
    };
    const Row rows[] = {
        {"nothing to take: the wheel steps the weapons", DEFAULT_FILE,
         [](TakingRig& r) { return r.step(16, {W}, 0, 0, 120); }, nullptr, {}, {W, WHEEL_UP}},
        {"the world map open: its pan keys and the left button",
         "[foot]\nW = MOVE_UP_ONLY\nD = MOVE_RIGHT_ONLY\n[menu : -]\nW = key:Up\nMouse1 = key:Space\n"
         "Space = key:Space\n[map : -]\n",
         [](TakingRig& r) {
             r.in_menu(true);
             r.step(16, {});
             MAP_CURSOR.map_open_ms.store(r.t + 16);  // the map's camera runs
             return r.step(16, {W, D, MOUSE1, SPACE});
         },
         "map", {MOUSE1, D, W}, {SPACE}},
        {"the phone: the buttons held as its navigation ends", phone_ini,
         [](TakingRig& r) {
             r.screens.show(PHONE_SCREEN);
             r.step(60, {});
             r.step(16, {});
             r.step(16, {MOUSE1, MOUSE2});
             r.screens.hide(PHONE_SCREEN);
             r.step(60, {MOUSE1, MOUSE2});  // the phone is down
             return r.step(16, {MOUSE1, MOUSE2, W});
         },
         "phone", {MOUSE1, MOUSE2}, {W}},
        {"the radio menu up in a car: Tab", DEFAULT_FILE,
         [](TakingRig& r) {
             r.h.game.in_vehicle = true;
             r.h.game.driving = true;
             r.h.game.set_vehicle_kind(0);
             r.step(16, {});
             r.screens.show(CAR_MENU_SCREEN);
             r.mapper.mark(menu_actions::GAME_MENU_TAB_LEFT, menu_actions::GAME_MENU_TAB_LEFT + 1);
             return r.step(16, {Q, TAB});  // a press has the menus checked at once
         },
         "menu checks", {TAB}, {Q}},
        {"fishing: the wheel turns the reel",
         "[foot]\nW = MOVE_UP_ONLY\nWheelUp = weapon:prev\nWheelDown = weapon:next\n",
         [](TakingRig& r) {
             r.mapper.mark(658, 40);  // the reel's two axes live
             r.mapper.mark(659, 41);
             return r.step(80, {W}, 0, 0, 120);
         },
         "fishing", {WHEEL_UP}, {W}},
        {"the radio layer ending while the wheel steps the station",
         "[foot]\nW = MOVE_UP_ONLY\nLeft = layer:radio\nWheelUp = weapon:prev\nWheelDown = weapon:next\n"
         "[radio : -]\nWheelUp = HUD_QUICK_SELECT_AUDIO_SELECTION_PREV\n",
         [](TakingRig& r) {
             r.step(16, {LEFT});
             r.step(16, {LEFT}, 0, 0, 360);  // three notches: one pulse runs, two wait
             return r.step(16, {W});
         },
         "radio", {WHEEL_UP}, {W}},
        {"the aim zoom",
         "[options]\naim_key = Mouse2\n[native]\nF17 = SNIPER_ZOOM_IN_SECONDARY\nF18 = SNIPER_ZOOM_OUT_SECONDARY\n"
         "[foot]\nW = MOVE_UP_ONLY\n[aim : -]\nWheelUp = key:F17\nWheelDown = key:F18\n",
         [](TakingRig& r) {
             r.step(16, {MOUSE2});
             return r.step(16, {MOUSE2, W}, 0, 0, 120);
         },
         "zoom", {WHEEL_UP}, {MOUSE2, W}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TakingRig r;
        r.start(row.ini);
        const StepTrace f = row.play(r);
        for (const auto& stage : stages) {
            SCOPED_TRACE(stage.name);
            const bool takes = row.stage != nullptr && std::string_view(row.stage) == stage.name;
            EXPECT_EQ(codes(stage.taken(f)), takes ? row.taken : std::vector<std::uint16_t>{});
        }
        EXPECT_EQ(codes(f.down_keys), row.left);
    }
}

}  // namespace
}  // namespace mx::controls
