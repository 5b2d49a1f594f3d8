// The in-game menu checks of stage 10 and the radio mode, layer hashes and
// first values of stage 11 on the engine harness, with the default
// marlinox.ini unless a case says otherwise: the car menu's screen, the
// menus' marked actions, the dialog screen's objects and the read ticks in;
// down keys, chain, menu word, layer hashes, values and alias keys out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/tests/harness_menus.h"
#include "controls/tests/harness_minigames.h"

namespace mx::controls {
namespace {

using namespace menu_actions;
using testing::DialogScreen;
using testing::has_key;
using testing::MenusRig;

constexpr config::KeyCode Q = 0x51, TAB = 0x09, F13 = 0x7C, F22 = 0x85, LCTRL = 0xA2, LEFT = 0x25, RIGHT = 0x27;

// Whether the step's chain holds the section: the state the chain was built for shows in it.
bool chain_holds(const ControlsState& s, std::string_view name) {
    for (std::uint32_t at : s.chain)
        if (s.config.sections[at].name.view() == name) return true;
    return false;
}

// native_keys holds what the last step left, so this tells about the step just run and not about
// the keys held in the harness.
bool alias_held(ControlsState& s, config::KeyCode key) {
    for (config::KeyCode k : s.outputs.native_keys)
        if (k == key) return true;
    return false;
}

TEST(MenuChecks, q_in_a_car_checks_at_once_and_the_radio_menu_takes_tab_and_holds_f13) {
    MenusRig r;
    r.in_car();
    r.step(1000);  // routine check: no menu yet; the next is due at 1080
    EXPECT_FALSE(r.state().radio_menu_open);
    // The menu comes up just after a check, with the next one due at 1080. The step at 1016 finds
    // it only because the new press of Q brings the check forward.
    r.car_menu_up();
    r.mark(GAME_MENU_TAB_LEFT);
    r.hold({Q, TAB});
    StepTrace f = r.step(1016);
    EXPECT_TRUE(f.menu->radio_menu_open.get());
    // The open radio menu takes Tab out of the down keys and leaves Q. The same step's chain is
    // already built for foot, though the player sits in a car, so the flag has to be settled
    // before the chain is.
    EXPECT_FALSE(has_key(f, TAB));
    EXPECT_TRUE(has_key(f, Q));
    EXPECT_TRUE(chain_holds(r.state(), "foot"));
    EXPECT_FALSE(chain_holds(r.state(), "car"));
    EXPECT_TRUE(alias_held(r.state(), F13));
    EXPECT_EQ(PROMPT_HINTS.menu_hints.load() & 1, 1u);
    f = r.step(1032);
    EXPECT_TRUE(alias_held(r.state(), F13));
    // F13 follows the held keys and not the menu: with nothing held it goes up while the radio
    // menu is still open.
    r.hold({});
    f = r.step(1048);
    EXPECT_TRUE(f.menu->radio_menu_open.get());
    EXPECT_FALSE(alias_held(r.state(), F13));
}

TEST(MenuChecks, without_a_press_the_menus_are_checked_every_80_ms_and_a_closing_gate_clears_at_once) {
    MenusRig r;
    r.in_car();
    r.step(1000);
    r.car_menu_up();
    // Marked after the check at 1000, so the steps at 1040 and 1079 still show the old result and
    // the one at 1080 finds both.
    r.mark({GAME_MENU_TAB_LEFT, GAME_MENU_ACCEPT});
    // The rows run on one rig in order of time, and a row's change is made before its step. The
    // mark taken away at 1100 is noticed at 1160, 80 ms after the check at 1080. Focus coming back
    // at 1186 brings a check at once, where 80 ms from 1160 would be 1240; the radio flag stays
    // off because its mark is gone.
    struct Row {
        std::uint64_t ms;
        void (*change)(MenusRig&);
        bool radio, accept;
    } rows[] = {
        {1040, nullptr, false, false},
        {1079, nullptr, false, false},
        {1080, nullptr, true, true},
        {1100, [](MenusRig& m) { m.mark(GAME_MENU_TAB_LEFT, false); }, true, true},  // kept between checks
        {1160, nullptr, false, true},
        {1170, [](MenusRig& m) { m.h.game.foreground_window = 0; }, false, false},  // no focus: off at once
        {1186, [](MenusRig& m) { m.h.game.foreground_window = 0x5000; }, false, true},  // checked at once
        {1200, [](MenusRig& m) { m.on_foot(); }, false, true},
        {1210, [](MenusRig& m) { m.in_menu(); }, false, false},  // neither foot nor car
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ms);
        if (row.change) row.change(r);
        StepTrace f = r.step(row.ms);
        EXPECT_EQ(f.menu->radio_menu_open.get(), row.radio);
        EXPECT_EQ(f.menu->menu_accept_up.get(), row.accept);
        EXPECT_EQ(f.menu->camera_held.get(), row.accept);
    }
}

// The modes that take the mouse's buttons and the stick keep the checks off:
// the dialog screen on foot, up before, no longer holds the camera.
TEST(MenuChecks, the_phones_navigation_and_a_right_stick_minigame_keep_the_checks_off) {
    struct Case {
        const char* what;
        void (*mode)(MenusRig&);
    } cases[] = {
        {"the phone navigating",
         [](MenusRig& r) {
             r.screens.show(PHONE_SCREEN);
             r.step(1080);
             r.step(1096);
         }},
        {"a lockpick's right stick",
         [](MenusRig& r) {
             testing::game_modes::lockpick();
             r.step(1096);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenusRig r(std::string(config::DEFAULT_INI) + "[mouse]\nphone_navigation_sensitivity = 1\n");
        DialogScreen dialog(r.base());
        dialog.remember(0);
        r.mark(GAME_MENU_ACCEPT);
        // The dialog has to hold the camera before the mode starts. Otherwise the false flags at
        // the end could come from a dialog that was never found.
        ASSERT_TRUE(r.step(1000).menu->camera_held.get());
        c.mode(r);
        const StepTrace f = r.step(1112);
        EXPECT_FALSE(f.menu->foot_prompt_up.get());
        EXPECT_FALSE(f.menu->camera_held.get());
    }
}

TEST(MenuChecks, a_screen_that_is_not_up_clears_the_flags_whatever_the_game_maps) {
    MenusRig r;
    r.in_car();
    r.mark({GAME_MENU_TAB_LEFT, GAME_MENU_ACCEPT, VEH_ACCELERATE});
    r.car_menu_up();
    EXPECT_TRUE(r.step(1000).menu->radio_menu_open.get());
    // Only the screen goes; the marks stay. The next check, due at 1080, clears both flags and
    // extra_option_known though VEH_ACCELERATE is still marked, and the chain goes back from foot
    // to car.
    r.car_menu_up(false);
    StepTrace f = r.step(1080);
    EXPECT_FALSE(f.menu->radio_menu_open.get());
    EXPECT_FALSE(f.menu->menu_accept_up.get());
    EXPECT_EQ(r.state().extra_option_known, 0);
    EXPECT_TRUE(chain_holds(r.state(), "car"));
    EXPECT_FALSE(chain_holds(r.state(), "foot"));
}

TEST(MenuChecks, the_car_menus_extra_option_key_accelerates_at_the_pressure_level) {
    const std::string tap_ini = [] {
        std::string ini(config::DEFAULT_INI);
        // The 11 characters of "Tab = key:Y" are replaced, so the default ini has to contain that
        // text: with no match find() returns npos and replace() throws.
        ini.replace(ini.find("Tab = key:Y"), 11, "Tab = tap:key:Y");
        return ini;
    }();
    // word is the expected menu word: 1 for the radio menu, 2 for the accept menu, plus 4 * 9 = 36
    // when the option is offered, so the first row expects 37 and the second 38. The option needs
    // a car, a menu flag, a marked accelerate action and a plain key alias on Tab; each of the
    // last four rows lacks one of these.
    struct Case {
        const char* what;
        std::string ini;
        bool in_car;
        std::vector<config::ActionIndex> marked;
        std::uint32_t word;
        bool taken;  // Tab left down_keys and the two actions got the level
    } cases[] = {
        {"radio menu, VEH_ACCELERATE live", std::string(config::DEFAULT_INI), true,
         {GAME_MENU_TAB_LEFT, VEH_ACCELERATE}, 1 + 4 * 9, true},
        {"accept menu, VEH_CAR_ACCELERATE live", std::string(config::DEFAULT_INI), true,
         {GAME_MENU_ACCEPT, VEH_CAR_ACCELERATE}, 2 + 4 * 9, true},
        {"neither accelerate action live", std::string(config::DEFAULT_INI), true, {GAME_MENU_ACCEPT}, 2, false},
        {"no menu flag", std::string(config::DEFAULT_INI), true, {VEH_ACCELERATE}, 0, false},
        {"on foot", std::string(config::DEFAULT_INI), false, {GAME_MENU_ACCEPT, VEH_ACCELERATE}, 2, false},
        {"a tap: alias is not the extra option", tap_ini, true, {GAME_MENU_ACCEPT, VEH_ACCELERATE}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // F22 steps the meter's level down to 95% in the step before.
        MenusRig r(c.ini + "[common]\nF22 = level:-0.05\n");
        c.in_car ? r.in_car() : r.on_foot();
        r.car_menu_up();
        for (config::ActionIndex a : c.marked) r.mark(a);
        r.hold({F22});
        r.step(900);
        // hold() replaces the whole set of keys, so F22 is let go as Tab goes down, and the 95% it
        // left carries over to the step at 1000.
        r.hold({TAB});
        StepTrace f = r.step(1000);
        EXPECT_EQ(PROMPT_HINTS.menu_hints.load(), c.word);
        EXPECT_EQ(f.menu->extra_option_held.get(), c.taken);
        if (c.taken) {
            EXPECT_FALSE(has_key(f, TAB));
            // Both accelerate actions get the level, though each of the taken rows marks only one
            // of them.
            EXPECT_EQ(r.state().outputs.action_values.find(VEH_ACCELERATE) != nullptr, true);
            EXPECT_FLOAT_EQ(*r.state().outputs.action_values.find(VEH_ACCELERATE), 0.95f);
            EXPECT_FLOAT_EQ(*r.state().outputs.action_values.find(VEH_CAR_ACCELERATE), 0.95f);
        } else {
            EXPECT_EQ(r.state().outputs.action_values.find(VEH_CAR_ACCELERATE), nullptr);
        }
    }
}

TEST(MenuChecks, an_active_feed_message_accept_rules_out_the_accept_menu_and_the_dialog) {
    // FRONTEND_ACCEPT serves when GAME_MENU_ACCEPT is not marked. A marked FEED_MESSAGE_ACCEPT
    // overrules either of them, and bit 1 of the menu word follows the flag.
    struct Case {
        const char* what;
        std::vector<config::ActionIndex> marked;
        bool accept;
    } cases[] = {
        {"GAME_MENU_ACCEPT", {GAME_MENU_ACCEPT}, true},
        {"FRONTEND_ACCEPT as the fallback", {FRONTEND_ACCEPT}, true},
        {"FEED_MESSAGE_ACCEPT with GAME_MENU_ACCEPT", {FEED_MESSAGE_ACCEPT, GAME_MENU_ACCEPT}, false},
        {"FEED_MESSAGE_ACCEPT with FRONTEND_ACCEPT", {FEED_MESSAGE_ACCEPT, FRONTEND_ACCEPT}, false},
        {"nothing live", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenusRig r;
        r.in_car();
        r.car_menu_up();
        for (config::ActionIndex a : c.marked) r.mark(a);
        EXPECT_EQ(r.step(1000).menu->menu_accept_up.get(), c.accept);
        EXPECT_EQ((PROMPT_HINTS.menu_hints.load() & 2) != 0, c.accept);
    }
    // On foot, with the dialog screen laid out: the feed message vetoes it too.
    MenusRig r;
    DialogScreen dialog(r.base());
    dialog.remember(3);
    // The dialog is complete from the start, so only the feed message's mark keeps it off. Taking
    // that mark away shows at 1080, when the next check is due.
    r.mark({GAME_MENU_ACCEPT, FEED_MESSAGE_ACCEPT});
    EXPECT_FALSE(r.step(1000).menu->foot_prompt_up.get());
    r.mark(FEED_MESSAGE_ACCEPT, false);
    EXPECT_TRUE(r.step(1080).menu->foot_prompt_up.get());
}

// ---- the dialog screen ------------------------------------------------------

TEST(DialogCheck, every_link_of_the_chain_must_hold_and_the_reads_allowed_to_fail_pass) {
    // Each row but the first changes one thing in a complete dialog screen; the number in its
    // label is the step of the chain. The kind byte at 8 and the word at 0x68 may be unreadable
    // and still pass, while a wrong value read from either refuses the dialog.
    struct Case {
        const char* what;
        void (*spoil)(DialogScreen&, MenusRig&);
        bool up;
    } cases[] = {
        {"the whole chain", nullptr, true},
        {"1: not a UI system", [](DialogScreen& d, MenusRig&) { DialogScreen::put(d.s, 0, d.base + 0x619E188); }, false},
        {"2: two stack levels",
         [](DialogScreen& d, MenusRig&) {
             // The second level's entry is valid too, so what refuses the screen is the count of 2
             // and not a bad pointer.
             DialogScreen::put<std::uint32_t>(d.s, 0x5C, 2);
             DialogScreen::put(d.stack, 8, DialogScreen::at(d.level));
         },
         false},
        {"2: two elements", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint32_t>(d.level, 0x2C, 2); }, false},
        {"3: element unaligned", [](DialogScreen& d, MenusRig&) { DialogScreen::put(d.screens, 0, DialogScreen::at(d.a) + 2); }, false},
        {"3: kind byte 1", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint8_t>(d.a, 8, 1); }, false},
        {"3: kind byte unreadable",
         [](DialogScreen& d, MenusRig& r) {
             std::uint64_t at = DialogScreen::at(d.a) + 8;
             r.h.game.unreadable.push_back({at, at + 1});
         },
         true},
        {"4: not a list screen", [](DialogScreen& d, MenusRig&) { DialogScreen::put(d.b, 0, d.base + 0x61B9F18); }, false},
        {"5: part D shown byte 0", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint8_t>(d.d, 0x20, 0); }, false},
        {"5: part D missing", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint64_t>(d.b, 0x48, 0); }, false},
        {"6: word at 0x68 set", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint16_t>(d.b, 0x68, 1); }, false},
        {"6: word at 0x68 unreadable",
         [](DialogScreen& d, MenusRig& r) {
             std::uint64_t at = DialogScreen::at(d.b) + 0x68;
             r.h.game.unreadable.push_back({at, at + 2});
         },
         true},
        {"6: count at 0x1A8 zero", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint32_t>(d.b, 0x1A8, 0); }, false},
        {"7: no part E", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint64_t>(d.b, 0x30, 0); }, false},
        {"7: no panel F", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint64_t>(d.e, 0x10, 0x8000); }, false},
        {"8: panel hidden", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint8_t>(d.f, 0x155, 0); }, false},
        {"8: panel flag bit 2", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint8_t>(d.f, 0x149, 0x04); }, false},
        {"8: panel flag bits 2 and 3", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint8_t>(d.f, 0x149, 0x0C); }, true},
        {"8: panel of another class", [](DialogScreen& d, MenusRig&) { d.visible(d.f, 0x6311FE8); }, false},
        {"8: panel mode 2", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint32_t>(d.f, 0x16C, 2); }, false},
        {"9: no G", [](DialogScreen& d, MenusRig&) { DialogScreen::put<std::uint64_t>(d.f, 0x170, 0); }, false},
        {"9: list of another class", [](DialogScreen& d, MenusRig&) { d.visible(d.h, 0x631B068); }, false},
        {"9: list class past the image",
         [](DialogScreen& d, MenusRig&) { DialogScreen::put(d.h, 0, d.base + 0xC000000); },
         false},
        {"9: H unreadable",
         [](DialogScreen& d, MenusRig& r) {
             // The first 8 bytes of G hold the address of H, so without them the list cannot be
             // reached. This read is not one of those allowed to fail.
             std::uint64_t at = DialogScreen::at(d.g);
             r.h.game.unreadable.push_back({at, at + 8});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenusRig r;
        DialogScreen dialog(r.base());
        dialog.remember(5);
        r.mark(GAME_MENU_ACCEPT);
        // The panel flag rows write byte 0x149, the second byte of the little-endian flags word at
        // 0x148. So 0x04 there reads as 0x400, which disables the panel, and 0x0C as 0xC00, which
        // leaves it enabled.
        if (c.spoil) c.spoil(dialog, r);
        StepTrace f = r.step(1000);
        EXPECT_EQ(f.menu->foot_prompt_up.get(), c.up);
        EXPECT_EQ(f.menu->camera_held.get(), c.up);
    }
}

TEST(DialogCheck, checked_every_80_ms_on_foot_and_cleared_while_left_ctrl_is_held) {
    MenusRig r;
    DialogScreen dialog(r.base());
    // The accept action is marked from the start, so what is lacking at 1000 is the dialog, which
    // is found only after remember().
    r.mark(GAME_MENU_ACCEPT);
    // Remembered at 1040, the dialog waits for the check due at 1080. Left Ctrl clears the flag at
    // 1096 with no check due, and letting it go at 1112 does not wait for 1160. The last two rows
    // have no player, then a player in a car.
    struct Row {
        std::uint64_t ms;
        void (*change)(MenusRig&, DialogScreen&);
        bool up;
    } rows[] = {
        {1000, nullptr, false},
        {1040, [](MenusRig&, DialogScreen& d) { d.remember(0); }, false},
        {1080, nullptr, true},
        {1096, [](MenusRig& m, DialogScreen&) { m.hold({LCTRL}); }, false},
        {1112, [](MenusRig& m, DialogScreen&) { m.hold({}); }, true},  // checked again at once
        {1128, [](MenusRig& m, DialogScreen&) { m.h.game.set_player(false); }, false},
        {1144, [](MenusRig& m, DialogScreen&) { m.h.game.set_player(true); m.in_car(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ms);
        if (row.change) row.change(r, dialog);
        EXPECT_EQ(r.step(row.ms).menu->foot_prompt_up.get(), row.up);
    }
}

// ---- stage 11 -----------------------------------------------------------------

TEST(RadioMode, the_radio_layer_ending_cuts_a_running_wheel_pulse) {
    MenusRig r;  // on foot, Left held opens [radio]
    r.hold({LEFT});
    r.step(1000);
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), READ_WATCH_RADIO);
    // Three notches up: the first pulse runs, two wait behind it.
    add_wheel(MOUSE_EXCHANGE.wheel, 3, 360);
    EXPECT_TRUE(has_key(r.step(1016), config::KEY_WHEEL_UP));
    // Letting go of Left ends the layer one step after the pulse began. The wheel key has to go up
    // in that same step, not when the pulse would have run out.
    r.hold({});
    const StepTrace f = r.step(1032);
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), 0u);
    EXPECT_FALSE(has_key(f, config::KEY_WHEEL_UP));
    // The notches that waited went with it.
    for (std::uint64_t t = 1048; t < 1600; t += 16) EXPECT_FALSE(has_key(r.step(t), config::KEY_WHEEL_UP)) << t;
}

TEST(RadioMode, the_episode_list_is_its_actions_read_within_21_ticks_and_the_others_not) {
    // The list opens only when ID_31B and HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT were both read at
    // most 20 ticks ago and neither of the other two was. A read 21 ticks old no longer counts,
    // which is also why QUICK_USE_PRIMARY at 30 does not rule the list out.
    struct Case {
        const char* what;
        std::uint32_t episode_age, selection_age, primary_age, skip_age;  // 0: never read
        bool open;
    } cases[] = {
        {"both read 20 ticks ago", 20, 20, 0, 0, true},
        {"read this tick", 1, 1, 0, 0, true},
        {"one read 21 ticks ago", 21, 20, 0, 0, false},
        {"QUICK_USE_PRIMARY read too", 20, 20, 20, 0, false},
        {"AUDIO_TRACK_SKIP read too", 5, 5, 0, 5, false},
        {"QUICK_USE_PRIMARY read long ago", 20, 20, 30, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenusRig r;
        r.hold({LEFT});
        FRAME_DRIVER.tick.store(5000);
        r.read_ago(ID_31B, c.episode_age);
        r.read_ago(HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT, c.selection_age);
        r.read_ago(HUD_QUICK_SELECT_QUICK_USE_PRIMARY, c.primary_age);
        r.read_ago(HUD_QUICK_SELECT_AUDIO_TRACK_SKIP, c.skip_age);
        r.step(1000);
        const auto& sections = r.state().config.sections;
        // The chain has the newest layer first, while the layer hashes go the other way: [radio]
        // fills slot 0, so the episode list shows in slot 1.
        EXPECT_EQ(sections[r.state().chain[0]].name.view() == "radio_episodes", c.open);
        EXPECT_EQ(PROMPT_HINTS.layer_hashes[1].load() != 0, c.open);
    }
}

// FNV-1a as the key caps match it, written out on its own.
std::uint32_t fnv1a_odd(const char* text) {
    std::uint32_t h = 2166136261u;
    // Each byte goes in by xor before the multiplication, modulo 2^32. The cast keeps bytes above
    // 0x7F from being sign-extended.
    for (const char* p = text; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    // The low bit is forced on so that no name hashes to 0, the value of an empty slot.
    return h | 1;
}

TEST(LayerHashes, the_steps_layers_in_order_then_zero_slots) {
    // Right opens radio_tabs only from inside [radio], so with both keys held a single step has to
    // open the first layer and then the second within it.
    MenusRig r("[foot]\nLeft = layer:radio\n[radio : -]\nRight = layer:radio_tabs\n[radio_tabs : -]\n");
    r.hold({LEFT, RIGHT});
    r.step(1000);
    std::uint32_t expected[8] = {fnv1a_odd("radio"), fnv1a_odd("radio_tabs")};
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(PROMPT_HINTS.layer_hashes[i].load(), expected[i]) << i;
    r.hold({});
    r.step(1016);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(PROMPT_HINTS.layer_hashes[i].load(), 0u) << i;
}

// The meter key is held while it is among the down keys or, with the focus,
// while the system reports it down: the radio menu taking Tab from the down
// keys leaves the system's answer, asked once in the step.
TEST(MenuChecks, a_pressure_key_the_radio_menu_takes_still_opens_the_meter) {
    std::string ini(config::DEFAULT_INI);
    const std::string key = "pressure_key = LAlt";
    ini.replace(ini.find(key), key.size(), "pressure_key = Tab");
    MenusRig r(ini);
    r.in_car();
    r.step(1000);  // routine check: no menu yet; the next is due at 1080
    r.car_menu_up();
    r.mark(GAME_MENU_TAB_LEFT);
    r.hold({TAB});
    // Tab is given twice: hold() puts it among the down keys, from which the radio menu takes it,
    // and system_keys makes the system report it down, which the menu does not change.
    r.h.game.system_keys.insert(TAB);
    // Called to drop the lines logged so far, so that the later comparison sees only those of the
    // step at 1080.
    r.h.new_lines();
    const std::uint32_t tab_queries = r.h.game.async_key_queries_of[TAB];
    StepTrace f = r.step(1080);
    // Both conditions have to hold first: with Tab still among the down keys the meter could open
    // without the system's answer.
    ASSERT_TRUE(f.menu->radio_menu_open.get());
    ASSERT_FALSE(has_key(f, TAB)) << "the radio menu's";
    EXPECT_TRUE(f.meter->mouse.get().open.get());
    EXPECT_EQ(r.h.new_lines(), std::vector<std::string>{"PRESSURE meter open (held): the mouse sets it (100%)"});
    EXPECT_EQ(r.h.game.async_key_queries_of[TAB] - tab_queries, 1u);
}

}  // namespace
}  // namespace mx::controls
