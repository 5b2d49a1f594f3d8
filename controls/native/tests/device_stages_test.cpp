// The device stages inside whole slow steps, as the frame driver runs them:
// the lists switched before new bindings are made (so a binding made in pad
// mode holds the game's entries), the keyboard device attached before the
// routing rebuild, and the amount screen's keys chosen before the bindings,
// with the key caps' flags after them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/hooks/replacements.h"
#include "controls/native/amount_keys.h"
#include "controls/native/keyboard_device.h"
#include "controls/tests/harness_devices.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

using testing::DeviceGame;
using testing::EntryTriples;
using testing::FakeMapperRecords;
using testing::triples;
using Lines = std::vector<std::string>;

// Second field of the key entries the runtime writes; the fake game's own entries carry 0x77
// there, so a triple shows at once whose entry a binding holds.
constexpr std::uint32_t F000 = 0xF000;
const std::string ATTACHED = "KEYBIND keyboard device id 5 attached to the player's mapper";

// `bound` counts actions, not [native] lines: W and S on the one axis MOVE_UD give summary(1, 0).
// The line also appears with two zeros, when a step only marks the routing for rebuild.
std::string summary(int bound, int again) {
    return "KEYBIND " + std::to_string(bound) + " actions bound to keys, " + std::to_string(again) +
           " bound again after the game rebuilt them; routing marked for rebuild";
}

struct DeviceStages : ::testing::Test, DeviceGame {
    // Reads through the mapping at the time of the call, so it shows the entries now in force even
    // after the mapping got another binding.
    EntryTriples entries_in(std::uint64_t m) { return triples(FakeMapperRecords::entries(records.binding_in(m))); }
};

TEST_F(DeviceStages, the_lists_follow_the_device_and_the_keyboard_is_attached_again) {
    ASSERT_TRUE(records.start_with("[native]\nE = ENTER\n"));
    const std::uint64_t enter = records.map_action_to_codes(action("ENTER"), {0x1045});

    // The keyboard is attached before the binding is made, and the summary precedes the lines of
    // the single keys. In the entry only the first two fields become the key's; 0x100 is carried
    // over from the game's entry.
    EXPECT_EQ(step(), (Lines{ATTACHED, summary(1, 0), "KEYBIND E = ENTER"}));
    EXPECT_EQ(entries_in(enter), (EntryTriples{{0x45, F000, 0x100}}));
    EXPECT_EQ(device.attached, std::vector<std::uint32_t>{5});
    // The attach and the new binding both need the routing rebuilt, and one rebuild serves them
    // both.
    EXPECT_EQ(records.rebuilds.size(), 1u);

    h.pad_comes_in();
    ASSERT_EQ(state().device_mode, DeviceMode::Controller);
    // The switch rewrites the entries of the binding already in place, so no action counts as
    // bound, yet the routing still has to be rebuilt for the changed sources.
    EXPECT_EQ(step(), (Lines{"DEVICE 1 binding lists hold their controller sources", summary(0, 0)}));
    EXPECT_EQ(entries_in(enter), (EntryTriples{{0x1045, 0x77, 0x100}}));
    EXPECT_EQ(HIDDEN_MAPPINGS.catch_off.load(), 1);
    EXPECT_EQ(state().refresh_countdown, 30);
    EXPECT_EQ(records.rebuilds.size(), 2u);
    // With the mode unchanged and the keyboard still attached, a step has nothing to report.
    EXPECT_EQ(step(), Lines{});

    // The device mode is still Controller here: the keyboard is put back while the pad is in use
    // as well, and that alone asks for another rebuild.
    device.detach(0);
    EXPECT_EQ(step(), (Lines{"KEYBIND keyboard device id 5 attached again (the game had taken it off the player's "
                             "mapper)",
                             summary(0, 0)}));

    h.key_pressed();
    ASSERT_EQ(state().device_mode, DeviceMode::KeyboardMouse);
    EXPECT_EQ(step(), (Lines{"DEVICE 1 binding lists hold their keys again", summary(0, 0)}));
    EXPECT_EQ(entries_in(enter), (EntryTriples{{0x45, F000, 0x100}}));
    EXPECT_EQ(HIDDEN_MAPPINGS.catch_off.load(), 0);
}

TEST_F(DeviceStages, a_binding_made_in_pad_mode_holds_the_games_entries_until_the_keys_come_back) {
    ASSERT_TRUE(records.start_with("[native]\nE = ENTER\n"));
    const std::uint64_t enter = records.map_action_to_codes(action("ENTER"), {0x1045});
    // The pad is in use before the first slow step, so the binding does not exist yet when the
    // lists are switched.
    h.pad_comes_in();
    ASSERT_EQ(state().device_mode, DeviceMode::Controller);

    // The switch comes first and counts no record yet.
    EXPECT_EQ(step(), (Lines{"DEVICE 0 binding lists hold their controller sources", ATTACHED, summary(1, 0),
                             "KEYBIND E = ENTER"}));
    // The KEYBIND line names E, but the binding holds the game's entry; the key's entry waits in
    // the journal record.
    EXPECT_EQ(entries_in(enter), (EntryTriples{{0x1045, 0x77, 0x100}}));

    h.key_pressed();
    ASSERT_EQ(state().device_mode, DeviceMode::KeyboardMouse);
    // The record made in pad mode is counted now, and its key entries go into the binding.
    EXPECT_EQ(step(), (Lines{"DEVICE 1 binding lists hold their keys again", summary(0, 0)}));
    EXPECT_EQ(entries_in(enter), (EntryTriples{{0x45, F000, 0x100}}));
}

TEST_F(DeviceStages, axis_halves_alone_leave_the_keyboard_device_alone) {
    ASSERT_TRUE(records.start_with("[native]\nW = MOVE_UD-\nS = MOVE_UD+\n"));
    records.map_action_to_codes(action("MOVE_UD"), {0x3200, 0x3201});
    // Two lines on one axis are one action, and axis halves get no KEYBIND line of their own.
    EXPECT_EQ(step(), Lines{summary(1, 0)});
    // Not even the device id is looked up when no key is bound to a plain action.
    EXPECT_TRUE(device.index_asked.empty());
    EXPECT_TRUE(device.attached.empty());
}

TEST_F(DeviceStages, on_the_native_host_the_first_attach_puts_the_key_filter_before_the_players_handler) {
    ASSERT_TRUE(records.start_with("[native]\nE = ENTER\n"));
    records.map_action_to_codes(action("ENTER"), {0x1045});
    // Set before the first step, because the filter goes in with the first attach; its line comes
    // ahead of the attach line.
    NATIVE_HOST.active.store(1);
    EXPECT_EQ(step(), (Lines{"KEYBIND the host's mouse keys (F13-F19) are kept from the game", ATTACHED,
                             summary(1, 0), "KEYBIND E = ENTER"}));
    EXPECT_EQ(device.subscribers[1], replacement_address(Replacement::SwallowHostMouseKeys));
    // The handler the filter displaced is kept as its target. Both are process-wide, hence the
    // reset at the end of the test.
    EXPECT_EQ(replacement_target(Replacement::SwallowHostMouseKeys), base() + PLAYER_KEYBOARD_HANDLER_RVA);
    reset_replacements_for_test();
}

TEST_F(DeviceStages, an_unregistered_keyboard_is_named_once_and_attached_once_it_registers) {
    ASSERT_TRUE(records.start_with("[native]\nE = ENTER\n"));
    // 0xFF is the 255 in the message. ENTER is given no mapping in this test, so nothing is bound
    // and no summary appears.
    device.index = 0xFF;
    EXPECT_EQ(step(), (Lines{"KEYBIND keyboard device id 255: not registered yet, not attached (tried again each "
                             "frame)",
                             "KEYBIND ENTER: no mapping (not bound in this control scheme); skipped"}));
    EXPECT_EQ(step(), Lines{});
    EXPECT_EQ(step(), Lines{});
    device.index = 5;
    EXPECT_EQ(step(), (Lines{ATTACHED, summary(0, 0)}));
    // Four steps, four lookups: the silence of the second and third step does not mean that the
    // attempts stopped.
    EXPECT_EQ(device.index_asked.size(), 4u);
}

// The amount screen over a whole slow step: Left / Right of its two
// actions become A / D while it is up, the key caps are told once the
// bindings hold, and leaving it binds Left / Right again.
TEST_F(DeviceStages, the_amount_screen_swaps_left_and_right_for_a_and_d_and_leaving_it_puts_them_back) {
    ASSERT_TRUE(records.start_with(
        "[native]\nLeft = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n"));
    const std::vector<std::uint64_t> m = live_amount_actions();
    const std::uint64_t decrease = m[1], increase = m[2];
    amount_screen.show(true);

    // The screen is up before the first step, so Left and Right were never bound and no line puts
    // a binding back first. On leaving, the swapped bindings are undone before the new ones are
    // made.
    EXPECT_EQ(step(), (Lines{ATTACHED, summary(2, 0), "KEYBIND A = GAME_MENU_DECREASE_AMOUNT",
                             "KEYBIND D = GAME_MENU_INCREASE_AMOUNT"}));
    EXPECT_EQ(entries_in(decrease)[0][0], 0x41u);
    EXPECT_EQ(entries_in(increase)[0][0], 0x44u);
    // Bit 1 stands for the decrease action and bit 2 for the increase action, so 3 means that both
    // follow the movement keys.
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 3);
    EXPECT_EQ(step(), Lines{});
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 3);

    amount_screen.show(false);
    EXPECT_EQ(step(), (Lines{"KEYBIND GAME_MENU_INCREASE_AMOUNT back to its controller binding",
                             "KEYBIND GAME_MENU_DECREASE_AMOUNT back to its controller binding", summary(2, 0),
                             "KEYBIND Left = GAME_MENU_DECREASE_AMOUNT", "KEYBIND Right = GAME_MENU_INCREASE_AMOUNT"}));
    EXPECT_EQ(entries_in(decrease)[0][0], 0x25u);
    EXPECT_EQ(entries_in(increase)[0][0], 0x27u);
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 0);
    EXPECT_EQ(step(), Lines{});
}

// One of an amount action's [native] lines on its movement key is enough
// for its swap, and the action's first line is the one that counts.
TEST(AmountScreenKeys, the_first_native_line_of_an_action_decides_its_swap) {
    struct Case {
        const char* native;
        // 0x1000 plus the action's index is the code of the fake game's own entry: an action
        // without a [native] line keeps it, and its flag stays clear.
        std::uint32_t decrease_key, increase_key;  // the first entry of each binding while the screen is up
        std::uint8_t follow;                       // the key caps' flags
    } cases[] = {
        {"Up = GAME_MENU_DECREASE_AMOUNT\nLeft = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n", 0x26,
         0x44, 2},
        {"Left = GAME_MENU_DECREASE_AMOUNT\nUp = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n", 0x41,
         0x44, 3},
        {"Up = GAME_MENU_DECREASE_AMOUNT\nLeft = GAME_MENU_DECREASE_AMOUNT\n", 0x26, 0x1000 + GAME_MENU_INCREASE_AMOUNT,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native);
        DeviceGame g;
        ASSERT_TRUE(g.records.start_with(std::string("[native]\n") + c.native));
        const std::vector<std::uint64_t> m = g.live_amount_actions();
        g.amount_screen.show(true);
        g.step();
        EXPECT_EQ(triples(FakeMapperRecords::entries(g.records.binding_in(m[1])))[0][0], c.decrease_key);
        EXPECT_EQ(triples(FakeMapperRecords::entries(g.records.binding_in(m[2])))[0][0], c.increase_key);
        EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), c.follow);
        // The flags outlive the DeviceGame, so they are cleared here to keep one case's value from
        // reaching the next.
        PROMPT_HINTS.amount_follow_move.store(0);
    }
}

TEST_F(DeviceStages, the_key_caps_flag_waits_for_a_binding_that_holds) {
    ASSERT_TRUE(records.start_with(
        "[native]\nLeft = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n"));
    live_amount_actions();
    amount_screen.show(true);
    records.failing_allocations = 1;  // the increase action's binding (456, bound first) is not made yet
    step();
    // Only the decrease action holds its key after this step. The next step tries the failed
    // allocation again and completes the flags.
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 1);
    step();
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 3);
}

}  // namespace
}  // namespace mx::controls
