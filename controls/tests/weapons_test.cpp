// Weapons by number key on the engine harness: the player's weapons laid out
// in the fake image, the game's equip function a recorder that moves the
// equipped weapon into the hand, keys pressed per step; lines, pulses, the
// equip calls and the slot model out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "controls/config/actions.h"
#include "controls/exchange/equip_capture.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/modes/weapons.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/weapon_game.h"

namespace mx::controls {
namespace {

using testing::CarriedItem;
using testing::EngineHarness;
using testing::WeaponGame;

// The arguments are copied while the call runs, since words and descriptor point into memory of
// the caller. equipping_now is the flag's value at that moment.
struct EquipCall {
    std::uint64_t component;
    std::uint64_t words[2];
    std::uint32_t zero;
    std::uint8_t descriptor[64];
    std::uint8_t equipping_now;
};
// Global, because the recorder is a plain function called from the image and has no way to reach
// the fixture. SetUp clears it.
std::vector<EquipCall> CALLS;
// The game whose hand the recorder moves. It must point to a living WeaponGame or be null, so
// SetUp sets it and TearDown clears it before the fixture goes.
WeaponGame* EQUIPPED_GAME = nullptr;
// Appears in the log lines as Some(7), which shows that the value came back from the recorder.
constexpr std::uint32_t EQUIP_RESULT = 7;

__attribute__((ms_abi)) std::uint32_t recording_equip(std::uint64_t component, const std::uint64_t* words,
                                                       std::uint32_t zero, const std::uint8_t* descriptor) {
    // A null words pointer is recorded as {0, 0}, the same as a pair of zeros. The descriptor has
    // to hold 64 readable bytes in every call.
    EquipCall call{component, {0, 0}, zero, {}, EQUIP_CAPTURE.equipping_now.load()};
    if (words != nullptr) call.words[0] = words[0], call.words[1] = words[1];
    std::memcpy(call.descriptor, descriptor, 64);
    CALLS.push_back(call);
    // Only an equip on the player's own block changes the hand; one for another character is
    // recorded and nothing more.
    if (EQUIPPED_GAME && component == EQUIPPED_GAME->equipped_component + 0x10)
        EQUIPPED_GAME->take_in_hand({call.words[0], call.words[1]});
    return EQUIP_RESULT;
}
// The equip function's checked bytes stay; the recorder runs after them.
constexpr std::uint32_t EQUIP_CHECKED_BYTES = 7;

// The game's own equip through one of its call sites.
using EquipSiteCaller = void(__attribute__((ms_abi)) *)(std::uint64_t slot_block, const std::uint64_t* words,
                                                         std::uint32_t zero, const std::uint8_t* descriptor);

constexpr std::uint32_t BINOCULARS = GADGET_HASHES[0];

// Slot 3: 0x30, 0x31, 0x32; slot 5: 0x50; slot 4: the binoculars, not equipped.
const std::vector<CarriedItem> LOADOUT = {
    {.hash = 0x30, .hold_slots = {0, 2}}, {.hash = 0x31, .hold_slots = {0, 2}},
    {.hash = 0x32, .hold_slots = {0, 2}}, {.hash = 0x50, .hold_slots = {0, 4}},
    {.hash = BINOCULARS, .hold_slots = {0}, .equipped = false},
};

// Slot 7 has a key but no weapon in LOADOUT. T is bound only in [native], and R in three layers.
// The aim key is a mouse button, which the tests press through system_keys and not through the key
// buffers.
const std::string KEYS =
    "[options]\naim_key = Mouse2\n"
    "[foot]\nZ = weapon:next\nX = weapon:prev\nB = weapon:1\nC = weapon:3\nN = weapon:4\nV = weapon:5\n"
    "M = weapon:7\nQ = OPEN_WHEEL_MENU\nW = pad:LB\nE = tap:OPEN_WHEEL_MENU\nR = JUMP\n"
    "[aim]\nR = ATTACK\n[wheel]\nR = SPRINT\n[native]\nT = OPEN_WHEEL_MENU\n";

// Runs the controls frame by frame on a game with LOADOUT in its inventory. A test presses keys
// and looks at the log lines, the recorded equip calls, the pulses and the slot model. Derived
// fixtures change the image in before_start and state in equip_hooked what the start should make
// of it.
struct WeaponsTest : ::testing::Test {
    EngineHarness h;
    std::optional<WeaponGame> g;
    std::uint64_t ms = 10'000;  // well past the wheel guard of a clock at 0

    // The game before the controls start.
    virtual void before_start() {}
    virtual bool equip_hooked() const { return true; }

    // The order matters. before_start comes ahead of the start, which decides on the redirect from
    // the bytes it finds. The player is set before build, which takes the player's address from
    // the image. The recorder goes in after the start and behind the checked bytes, leaving those
    // as they were.
    void SetUp() override {
        before_start();
        ASSERT_TRUE(h.start_with(KEYS));
        h.game.set_feed(true);
        h.game.set_player(true);
        h.game.has_control = true;
        g.emplace(*h.image);
        g->build(LOADOUT);
        EQUIPPED_GAME = &*g;
        CALLS.clear();
        h.image->place_function(EQUIP_RVA + EQUIP_CHECKED_BYTES, &recording_equip);
        ASSERT_EQ(h.state().weapons_on, equip_hooked() ? 1 : 0);
        ASSERT_EQ(EQUIP_CAPTURE.hook_installed.load(), equip_hooked() ? 1 : 0);
        MOUSE_EXCHANGE.last_look_object.store(0);
        // One frame without keys, whose lines are then dropped, so a test sees only what it causes
        // itself. The clock stands at 10,100 after it.
        step({});
        h.new_lines();
        file_lines_seen = h.log_messages(1).size();
    }
    // These globals outlive the fixture; left set, they would carry a hook state, a capture or a
    // look object into the next test.
    void TearDown() override {
        EQUIPPED_GAME = nullptr;
        EQUIP_CAPTURE.hook_installed.store(0);
        EQUIP_CAPTURE.captured.store(0);
        MOUSE_EXCHANGE.last_look_object.store(0);
    }
    // One step 100 ms on with exactly these keys down; a key pressed fires once.
    StepTrace step(std::initializer_list<std::uint16_t> keys) {
        // 0x80 marks a key as down. Both 256-byte buffers get the same bytes, so no key differs
        // between them.
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) bytes[k & 0xFF] = 0x80;
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS + 256, bytes);
        ms += 100;
        return h.frame_at(ms);
    }
    // Presses and lets go of `key`; the WEAPON lines of the press.
    std::vector<std::string> press(std::uint16_t key) {
        // The lines are taken before the release, so anything the release logs shows up in the
        // next call. A press moves the clock by 200 ms in all, which counts in the tests with time
        // limits.
        step({key});
        std::vector<std::string> lines = weapon_lines();
        step({});
        return lines;
    }
    std::vector<std::string> weapon_lines() {
        std::vector<std::string> out;
        // new_lines hands out each line once, so lines that do not start with WEAPON are gone
        // after this.
        for (const std::string& line : h.new_lines())
            if (line.rfind("WEAPON", 0) == 0) out.push_back(line);
        return out;
    }
    // A frame at `at`, then the slow step there as the frame driver runs it;
    // the WEAPON and focus-tree lines since the last call, from the run log's file
    // (the slow step hands its lines over).
    std::vector<std::string> slow_step_at(std::uint64_t at) {
        // Leaves ms alone: the caller gives the time, and calls may repeat the same one.
        h.frame_at(at);
        h.slow_step();
        const std::vector<std::string> all = h.log_messages(1);
        std::vector<std::string> out;
        for (std::size_t i = file_lines_seen; i < all.size(); ++i)
            if (all[i].starts_with("WEAPON") || all[i].starts_with("MENU focus trees")) out.push_back(all[i]);
        file_lines_seen = all.size();
        return out;
    }
    // How many lines of the log file were already looked at. SetUp moves it past the lines of the
    // start.
    std::size_t file_lines_seen = 0;
    std::vector<std::string> pulse_names() {
        std::vector<std::string> out;
        for (const ActionPulse& p : h.state().action_pulses)
            out.push_back(std::string(config::lookup_action_name(p.action).view()));
        return out;
    }
    WeaponSlots& w() { return h.state().weapons; }
    // The game equips `key` (none: unarmed) on the slot block `block` (0: the
    // player's) through its call site `site`.
    void game_equips(std::uint32_t site, std::optional<WeaponKey> key, std::uint64_t block = 0) {
        // Unarmed is passed as a null words pointer together with the unarmed descriptor, not as a
        // pair of zeros.
        const std::uint64_t words[2] = {key ? key->key0 : 0, key ? key->key1 : 0};
        const EquipDescriptor descriptor = equip_descriptor(!key);
        // The caller is placed in the image and goes through the call at the given site, so the
        // redirect sees the equip as it would see the game's own.
        const std::uint32_t at = standin::place_site_caller(*h.image, site);
        const auto caller = reinterpret_cast<EquipSiteCaller>(h.image->base() + at);
        caller(block != 0 ? block : g->equipped_component + 0x10, key ? words : nullptr, 0, descriptor.bytes);
    }
};

using Lines = std::vector<std::string>;

// A key for another slot equips the weapon that slot remembers; the key of the current slot moves
// on by one and wraps, here from 0x32 to 0x30. The first press also brings the slots line, as it
// is the first to fill the model.
TEST_F(WeaponsTest, slot_keys_cycle_in_hand_and_keep_each_slots_weapon) {
    EXPECT_EQ(press('C'), (Lines{"WEAPONS slots: 3=00000030/00000031/00000032 4=316c3f7e 5=00000050",
                                 "WEAPON key 3 -> 00000030 (equip returned Some(7))"}));
    EXPECT_EQ(press('C'), (Lines{"WEAPON key 3 -> 00000031 (equip returned Some(7))"}));
    EXPECT_EQ(press('C'), (Lines{"WEAPON key 3 -> 00000032 (equip returned Some(7))"}));
    EXPECT_EQ(press('C'), (Lines{"WEAPON key 3 -> 00000030 (equip returned Some(7))"}));
    EXPECT_EQ(press('V'), (Lines{"WEAPON key 5 -> 00000050 (equip returned Some(7))"}));
    // Back to slot 3 from slot 5: its remembered weapon, not the next one.
    EXPECT_EQ(press('C'), (Lines{"WEAPON key 3 -> 00000030 (equip returned Some(7))"}));
    // An empty slot makes no equip and leaves the current slot where it was.
    EXPECT_EQ(press('M'), (Lines{"WEAPON key 7: nothing in that slot"}));
    EXPECT_EQ(w().current_slot, 3);
    EXPECT_EQ(press('B'), (Lines{"WEAPON unarmed (equip returned Some(7))"}));
    EXPECT_EQ(w().current_slot, 1);
}

// Compares whole descriptors, so a stray byte outside the named fields fails too. The weapon and
// unarmed forms differ only in the four bytes at 32, which hold UNARMED_HASH.
TEST_F(WeaponsTest, the_equip_call_gets_the_component_words_and_descriptor) {
    press('C');
    press('B');
    ASSERT_EQ(CALLS.size(), 2u);
    const EquipCall& weapon = CALLS[0];
    EXPECT_EQ(weapon.component, g->equipped_component + 0x10);
    EXPECT_EQ(weapon.words[0], g->keys[0].key0);
    EXPECT_EQ(weapon.words[1], g->keys[0].key1);
    EXPECT_EQ(weapon.zero, 0u);
    // The flag is 1 while the call runs and 0 again afterwards; it is how an equip made by the
    // controls differs from one of the game's.
    EXPECT_EQ(weapon.equipping_now, 1);
    EXPECT_EQ(EQUIP_CAPTURE.equipping_now.load(), 0);
    std::uint8_t expected[64] = {2, 0, 0, 0, 3, 0, 0, 0};
    expected[13] = expected[14] = 1;
    EXPECT_EQ(0, std::memcmp(weapon.descriptor, expected, 64));
    const EquipCall& unarmed = CALLS[1];
    EXPECT_EQ(unarmed.words[0] | unarmed.words[1], 0u);
    const std::uint32_t hash = UNARMED_HASH;
    std::memcpy(expected + 32, &hash, 4);
    EXPECT_EQ(0, std::memcmp(unarmed.descriptor, expected, 64));
}

// The weapon in hand is compared with the selected one before the call. A skip still moves the
// current slot. The binoculars are in no equipped entry and are equipped all the same, so the one
// recorded call is theirs.
TEST_F(WeaponsTest, equips_are_skipped_for_the_weapon_in_hand_and_made_for_exempt_gadgets) {
    g->take_in_hand(g->keys[0]);  // the game put 0x30 in hand without a capture
    EXPECT_EQ(press('C'), (Lines{"WEAPONS slots: 3=00000030/00000031/00000032 4=316c3f7e 5=00000050",
                                 "WEAPON key 3 skipped 00000030 (already in hand or unavailable)"}));
    EXPECT_EQ(w().current_slot, 3);  // moved all the same
    EXPECT_EQ(press('N'), (Lines{"WEAPON key 4 -> 316c3f7e (equip returned Some(7))"}));  // in no entry
    EXPECT_EQ(CALLS.size(), 1u);
}

TEST_F(WeaponsTest, a_component_that_cannot_be_read_is_never_handed_to_the_equip) {
    const std::uint64_t block_word = g->equipped_component + 0x10;
    // Covers the 8 bytes at the block's start, the address the equip would be given. With them
    // unreadable the result is None and the recorder is not reached.
    h.game.unreadable.push_back({block_word, block_word + 8});
    EXPECT_EQ(press('B'), (Lines{"WEAPON unarmed (equip returned None)"}));
    EXPECT_TRUE(CALLS.empty());
}

// The ring is unarmed, 0x30, 0x31, 0x32, 0x50 and back to unarmed; slot 4 with the binoculars is
// left out. The first check uses back() because that press also logs the slots line.
TEST_F(WeaponsTest, next_and_prev_step_through_the_ring_without_the_gadgets) {
    EXPECT_EQ(press('X').back(), "WEAPON key 5 -> 00000050 (equip returned Some(7))");  // prev from unarmed
    EXPECT_EQ(press('Z'), (Lines{"WEAPON unarmed (equip returned Some(7))"}));        // wraps
    EXPECT_EQ(press('Z'), (Lines{"WEAPON key 3 -> 00000030 (equip returned Some(7))"}));
    EXPECT_EQ(press('Z'), (Lines{"WEAPON key 3 -> 00000031 (equip returned Some(7))"}));
}

TEST_F(WeaponsTest, the_players_own_switches_set_where_the_next_request_starts) {
    press('C');  // 0x30 in slot 3
    // keys[3] is the 0x50 of slot 5. The next step has to start there: from slot 3 it would give
    // 0x31, from slot 5 it gives unarmed.
    game_equips(0xA4AB54, g->keys[3]);  // the long gun, through the game
    ASSERT_EQ(g->in_hand(), (standin::GameWeaponKey{g->keys[3].key0, g->keys[3].key1}));
    // Another character's equip through another site does not count.
    game_equips(0x532BBD, g->keys[1], g->alloc(0x40) + 0x10);
    EXPECT_EQ(press('Z'), (Lines{"WEAPON unarmed (equip returned Some(7))"}));  // after slot 5 comes unarmed
    // The capture is used up by the request that reads it, so it cannot steer a later one.
    EXPECT_EQ(EQUIP_CAPTURE.captured.load(), 0);

    press('C');
    press('C');  // 0x31 in hand
    game_equips(0x1463C01, std::nullopt);  // unarmed, through the game
    ASSERT_EQ(g->in_hand(), standin::GameWeaponKey{});
    // Unarmed now: slot 3's key equips its remembered weapon, not the next.
    EXPECT_EQ(press('C'), (Lines{"WEAPON key 3 -> 00000031 (equip returned Some(7))"}));
    // Five presses, C, Z, C, C and C, and the three equips through the game's call sites make 8.
    EXPECT_EQ(CALLS.size(), 8u) << "each of the game's own equips reached its function";
}

TEST_F(WeaponsTest, with_only_gadgets_next_falls_back_to_the_games_cycling) {
    // Replaces the inventory from SetUp before the first key, so the slots are filled from this
    // one only.
    g.emplace(*h.image);
    g->build({{.hash = BINOCULARS, .hold_slots = {0}, .equipped = false}});
    EQUIPPED_GAME = &*g;
    // A single step and no release, so the pulse is still there to be looked at in the frame that
    // made it.
    step({'Z'});
    EXPECT_EQ(weapon_lines(), (Lines{"WEAPONS slots: 4=316c3f7e",
                                     "WEAPON no weapons found in the inventory: the game's own cycling instead"}));
    ASSERT_EQ(pulse_names(), (std::vector<std::string>{"SELECT_NEXT_WEAPON"}));
    const ActionPulse& p = h.state().action_pulses[0];
    EXPECT_EQ(p.start_ms, ms);
    EXPECT_EQ(p.until_ms, ms + h.state().config.options.tap_ms);
    EXPECT_EQ(p.value, 1.0f);
    // The game picks the weapon here, so the slot model does not move.
    EXPECT_EQ(w().current_slot, 1);
}

// The start leaves the equip redirect out: the equip function is not the
// supported build's, or one of its call sites holds no call to redirect.
struct Unhooking {
    // One byte written into the image before the start is enough to keep the redirect out.
    const char* what;
    std::uint32_t rva;
    std::uint8_t byte;
};
// Offset 6 is the last of the 7 checked bytes, so the check has to cover them all. In the second
// case the function is intact and a single call site decides.
const Unhooking UNHOOKINGS[] = {
    {"the_equip_function_differs", EQUIP_RVA + 6, 0xCC},
    {"an_equip_site_holds_no_call", 0xA4AB54, 0x90},
};
// googletest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Unhooking& u, std::ostream* os) { *os << u.what; }

// SetUp calls both overrides, so its own asserts already check that the weapons are off and the
// hook is not installed.
struct WeaponsUnhooked : WeaponsTest, ::testing::WithParamInterface<Unhooking> {
    void before_start() override { h.image->place<std::uint8_t>(GetParam().rva, GetParam().byte); }
    bool equip_hooked() const override { return false; }
};
// googletest allows only letters, digits and underscores in these suffixes, hence the spelling of
// the names in the table.
INSTANTIATE_TEST_SUITE_P(Unhooked, WeaponsUnhooked, ::testing::ValuesIn(UNHOOKINGS),
                         [](const ::testing::TestParamInfo<Unhooking>& info) { return info.param.what; });

// Next and prev still work as pulses of the game's own actions. A slot key has no such action to
// fall back on and does nothing, not even log. The slots stay empty although LOADOUT has three
// weapons for slot 3.
TEST_P(WeaponsUnhooked, without_the_redirect_steps_cycle_the_games_way_and_slot_keys_stay_silent) {
    step({'X'});
    EXPECT_EQ(pulse_names(), (std::vector<std::string>{"SELECT_PREV_WEAPON"}));
    step({});
    step({'Z'});
    EXPECT_EQ(pulse_names().back(), "SELECT_NEXT_WEAPON");
    step({});
    EXPECT_EQ(press('C'), Lines{});
    EXPECT_TRUE(CALLS.empty());
    EXPECT_TRUE(w().slots[1].empty());  // no scan either
}

// The float at +0x20 of the look object counts as a zoomed scope strictly between 0.02 and 0.95. A
// bad address and a failed read stand for values outside that range, so in doubt the key changes
// weapons.
TEST_F(WeaponsTest, a_zoomed_scope_takes_next_and_prev_as_zoom) {
    const std::uint64_t look = g->alloc(0x40);
    struct Case {
        const char* name;
        float value;
        std::uint64_t look;
        bool fail;
        bool zooms;
    } cases[] = {
        {"zoomed", 0.5f, look, false, true},
        {"0.95 is not zoomed", 0.95f, look, false, false},
        {"0.02 is not zoomed", 0.02f, look, false, false},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), look, false, false},
        {"a bad address counts as 1.0", 0.5f, look + 2, false, false},
        {"a failed read counts as 0.0", 0.5f, look, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Always written to the real object, so in the case with the shifted address only the
        // address can be the reason for the result.
        g->put<float>(look + 0x20, c.value);
        MOUSE_EXCHANGE.last_look_object.store(c.look);
        if (c.fail) h.game.unreadable.push_back({look + 0x20, look + 0x24});
        // Unzoomed cases each equip one more weapon, so the count is compared with the one before
        // the step.
        const std::size_t calls = CALLS.size();
        step({'Z'});
        if (c.zooms)
            EXPECT_EQ(pulse_names(), (std::vector<std::string>{"SNIPER_ZOOM_OUT_SECONDARY", "SNIPER_ZOOM_OUT_ONLY"}));
        else
            EXPECT_EQ(CALLS.size(), calls + 1);
        step({});
        // Without this the failing read of one case would carry over to what follows.
        h.game.unreadable.clear();
        h.new_lines();
    }
    MOUSE_EXCHANGE.last_look_object.store(look);
    g->put<float>(look + 0x20, 0.5f);
    step({'X'});
    EXPECT_EQ(pulse_names(), (std::vector<std::string>{"SNIPER_ZOOM_IN_SECONDARY", "SNIPER_ZOOM_IN_ONLY"}));
}

// The wheel is seen at 10,200. Z at 10,400 and X at 10,600 both fall within the 500 ms, and only
// the first of them logs.
TEST_F(WeaponsTest, the_wheel_guard_drops_steps_for_500_ms_with_one_line_per_run) {
    step({'Q'});  // the wheel open
    EXPECT_EQ(w().wheel_seen_ms, ms);
    step({});
    EXPECT_EQ(press('Z'), (Lines{"WEAPON wheel step skipped: the weapon wheel was open a moment ago"}));
    EXPECT_EQ(press('X'), Lines{});  // the same run: silent
    EXPECT_EQ(press('V').back(), "WEAPON key 5 -> 00000050 (equip returned Some(7))");
    // Puts the next Z at 11,500, well past the guard. It steps on from slot 5 to unarmed.
    ms += 500;
    EXPECT_EQ(press('Z'), (Lines{"WEAPON unarmed (equip returned Some(7))"}));
    // Opening the wheel again starts a new run, which gets a line of its own.
    step({'Q'});
    step({});
    EXPECT_EQ(press('Z'), (Lines{"WEAPON wheel step skipped: the weapon wheel was open a moment ago"}));
}

// The chain holds indexes into config.sections, not names.
bool chain_has(const ControlsState& s, std::string_view name) {
    for (std::uint32_t at : s.chain)
        if (s.config.sections[at].name.view() == name) return true;
    return false;
}

// The wheel layer opens for a key bound to the wheel action or to pad:LB, also when only [native]
// binds it, but not for a tap: binding. An open wheel goes to the front of the chain and takes aim
// out, even with the aim key held.
TEST_F(WeaponsTest, held_keys_open_the_wheel_layer_in_front_without_aim) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keys;
        bool aim_held;
        bool wheel;
    } cases[] = {
        {"OPEN_WHEEL_MENU", {'Q'}, false, true},
        {"pad:LB", {'W'}, false, true},
        {"a [native]-only binding", {'T'}, false, true},
        {"tap:OPEN_WHEEL_MENU", {'E'}, false, false},
        {"nothing", {}, false, false},
        {"the aim key alone", {}, true, false},
        {"the aim key and the wheel's", {'Q'}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : c.keys) bytes[k] = 0x80;
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS + 256, bytes);
        // The set keeps its keys from one frame to the next, so each case starts by emptying it.
        h.game.system_keys.clear();
        if (c.aim_held) h.game.system_keys.insert(2);  // Mouse2
        ms += 100;
        const StepTrace f = h.frame_at(ms);
        EXPECT_EQ(f.chain->wheel_layer.get(), c.wheel);
        EXPECT_EQ(f.chain->aim.get(), c.aim_held && !c.wheel);
        EXPECT_EQ(PROMPT_HINTS.scroll_prompt.load(), c.wheel ? 1 : 0);
        const auto& sections = h.state().config.sections;
        // Fatal, because the next line reads the first element of the chain.
        ASSERT_FALSE(h.state().chain.empty());
        EXPECT_EQ(sections[h.state().chain[0]].name.view() == "wheel", c.wheel);
        EXPECT_EQ(chain_has(h.state(), "aim"), c.aim_held && !c.wheel);
    }
    h.game.system_keys.clear();
}

// Without a [wheel] section the chain is still rebuilt without [aim].
TEST(WeaponWheel, an_open_wheel_drops_aim_also_without_a_wheel_section) {
    // A harness of its own, since the fixture's bindings have a [wheel] section. No weapons are
    // laid out, and the time the wheel was seen is recorded even so.
    EngineHarness h;
    ASSERT_TRUE(h.start_with("[options]\naim_key = Mouse2\n[foot]\nQ = OPEN_WHEEL_MENU\n[aim]\nR = ATTACK\n"));
    h.game.set_player(true);
    h.game.hold_game_keys({'Q'});
    h.game.system_keys.insert(2);
    const StepTrace f = h.frame_at(10'000);
    EXPECT_TRUE(f.chain->wheel_layer.get());
    EXPECT_FALSE(f.chain->aim.get());
    EXPECT_FALSE(chain_has(h.state(), "aim"));
    EXPECT_TRUE(chain_has(h.state(), "foot"));
    EXPECT_EQ(h.state().weapons.wheel_seen_ms, 10'000u);
}

TEST_F(WeaponsTest, the_slow_step_rescans_on_foot_every_2_s_and_reports_focus_trees) {
    EXPECT_EQ(slow_step_at(ms), (Lines{"WEAPONS slots: 3=00000030/00000031/00000032 4=316c3f7e 5=00000050"}));
    // A count of 3 is refused, so any scan from here on would empty the slots and log it. Silence
    // therefore means that no scan ran.
    g->put<std::uint32_t>(g->header + 0x60, 3);  // the inventory unreadable from now on
    EXPECT_EQ(slow_step_at(ms + 1999), Lines{});
    h.game.has_control = false;  // in a menu
    EXPECT_EQ(slow_step_at(ms + 2000), Lines{});
    h.game.has_control = true;  // on foot again
    // The same time as the call in the menu: the menu held the scan back without using up its
    // turn, so it runs as soon as the player has control.
    EXPECT_EQ(slow_step_at(ms + 2000), (Lines{"WEAPONS slots:"}));

    // The menu pointer has written three focus trees since.
    const std::uint32_t before = MENU_POINTER.trees_written.load();
    // The line names the files from one past the last reported count up to the new one, and the
    // call after it has nothing left to report.
    MENU_POINTER.trees_written.store(before + 3);
    EXPECT_EQ(slow_step_at(ms + 2100), (Lines{"MENU focus trees written: marlinox-menu-tree-" +
                                              std::to_string(before + 1) + ".." + std::to_string(before + 3) +
                                              ".txt"}));
    EXPECT_EQ(slow_step_at(ms + 2200), Lines{});
    // The counter is global, so it is put back for the tests that follow.
    MENU_POINTER.trees_written.store(before);
}

// With the redirect in place the first slow step logs the slots at once. Here both calls stay
// silent, the second of them 2 s on, when a scan would be due.
TEST_P(WeaponsUnhooked, the_slow_step_never_scans_without_the_redirect) {
    EXPECT_EQ(slow_step_at(ms), Lines{});
    EXPECT_EQ(slow_step_at(ms + 2000), Lines{});
}

}  // namespace
}  // namespace mx::controls
