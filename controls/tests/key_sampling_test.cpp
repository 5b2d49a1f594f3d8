// Stages 3 and 4 on the engine harness: focus, wheel pulses and the step's
// down keys, as timelines of steps.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/input/key_sampling.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::HarnessOptions;
namespace rva = testing::game_rva;

constexpr std::uint16_t WHEEL_UP = 0x100;
constexpr std::uint16_t WHEEL_DOWN = 0x101;

// Every key these tests look at, bound in [foot] (the action does not matter).
constexpr const char* KEYS_INI =
    "[foot]\n"
    "Mouse1 = JUMP\nMouse2 = JUMP\nA = JUMP\nB = JUMP\nC = JUMP\nD = JUMP\nE = JUMP\nW = JUMP\n"
    "Left = JUMP\nHome = JUMP\nNum4 = JUMP\nNum5 = JUMP\nF13 = JUMP\nF19 = JUMP\nF20 = JUMP\n"
    "WheelUp = JUMP\nWheelDown = JUMP\n";

std::uint64_t wheel_word(std::int32_t notches, std::int32_t amount) {
    return std::uint64_t{static_cast<std::uint32_t>(amount)} << 32 | static_cast<std::uint32_t>(notches);
}

// A whole step with the player on foot: with the native camera the motion
// the step found waits in the word for the camera's own look.
StepTrace on_foot_at(EngineHarness& h, std::uint64_t ms) {
    h.game.set_player(true);
    h.game.has_control = true;
    return h.frame_at(ms);
}

bool has(const StepTrace& t, std::uint16_t key) { return t.down_keys.has(key); }

std::vector<std::uint16_t> down(const StepTrace& t) { return {t.down_keys.begin(), t.down_keys.end()}; }

struct KeysTest : ::testing::Test {
    explicit KeysTest(HarnessOptions options = {}) : h(options) {}
    void SetUp() override { ASSERT_TRUE(h.start_with(ini())); }
    virtual std::string ini() { return KEYS_INI; }
    EngineHarness h;
};

// ---- wheel ----------------------------------------------------------------

struct WheelStep {
    std::uint64_t ms;
    std::int32_t notches;  // arriving before the step
    bool up, down;         // the wheel keys in that step
    std::int32_t pending;  // wheel_pending after it
};

void run_wheel_timeline(EngineHarness& h, const std::vector<WheelStep>& steps) {
    for (const WheelStep& s : steps) {
        SCOPED_TRACE("step at " + std::to_string(s.ms));
        MOUSE_EXCHANGE.wheel.store(wheel_word(s.notches, 120 * s.notches));
        StepTrace f = h.frame_at(s.ms);
        EXPECT_EQ(has(f, WHEEL_UP), s.up);
        EXPECT_EQ(has(f, WHEEL_DOWN), s.down);
        EXPECT_EQ(h.state().wheel_pending, s.pending);
        EXPECT_EQ(f.pointer->wheel_notches.get(), s.notches);
    }
}

TEST_F(KeysTest, a_notch_the_other_way_drops_the_waiting_ones_and_at_most_two_wait) {
    run_wheel_timeline(h, {
                              {1000, 2, true, false, 1},    // the first pulse at once, one waits
                              {1050, -3, true, false, -2},  // the up notch dropped, -3 held at -2
                              {1120, 0, false, false, -2},  // the up pulse is over
                              {1250, 0, false, true, -1},   // 120 + 130 after the first: down
                              {1500, 0, false, true, 0},
                              {1620, 0, false, false, 0},
                          });
}

TEST_F(KeysTest, four_notches_at_120_and_130_ms_give_two_pulses_250_ms_apart) {
    run_wheel_timeline(h, {
                              {2000, 4, true, false, 1},
                              {2119, 0, true, false, 1},
                              {2120, 0, false, false, 1},
                              {2249, 0, false, false, 1},
                              {2250, 0, true, false, 0},
                              {2370, 0, false, false, 0},
                              {2500, 0, false, false, 0},
                          });
}

TEST_F(KeysTest, notches_one_a_step_while_a_pulse_waits_add_up_to_two) {
    run_wheel_timeline(h, {
                              {3000, 1, true, false, 0},
                              {3016, 1, true, false, 1},
                              {3032, 1, true, false, 2},
                              {3048, 1, true, false, 2},
                              {3064, 0, true, false, 2},
                          });
}

TEST_F(KeysTest, notches_both_ways_in_one_step_cancel_before_they_wait) {
    // The producers add into one word: +1 and -1 leave no notch.
    run_wheel_timeline(h, {{4000, 0, false, false, 0}});
}

TEST_F(KeysTest, the_wheel_amount_goes_on_with_the_notches) {
    MOUSE_EXCHANGE.wheel.store(wheel_word(-1, -240));
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(f.pointer->wheel_notches.get(), -1);
    EXPECT_EQ(f.pointer->wheel_amount.get(), -240);
    EXPECT_TRUE(f.sampled->kbm_activity);
    EXPECT_EQ(MOUSE_EXCHANGE.wheel.load(), 0u);
}

struct HugeWheelTest : KeysTest {
    std::string ini() override {
        return std::string(KEYS_INI) + "[options]\nwheel_ms = 18446744073709551615\nwheel_gap_ms = 18446744073709551615\n";
    }
};

TEST_F(HugeWheelTest, a_pulse_of_the_largest_length_holds_the_key_instead_of_wrapping) {
    MOUSE_EXCHANGE.wheel.store(wheel_word(2, 240));
    EXPECT_TRUE(has(h.frame_at(5000), WHEEL_UP));
    EXPECT_TRUE(has(h.frame_at(5000 + 1'000'000), WHEEL_UP));
    EXPECT_EQ(h.state().wheel_up_until_ms, ~std::uint64_t{0});
    EXPECT_EQ(h.state().next_wheel_pulse_ms, ~std::uint64_t{0});
    EXPECT_EQ(h.state().wheel_pending, 1);  // the next pulse never comes due
}

TEST_F(KeysTest, a_pulse_while_the_menu_pointer_runs_anchors_the_hover_at_the_pointer) {
    MOUSE_EXCHANGE.wheel.store(wheel_word(1, 120));
    on_foot_at(h, 1000);  // no pointer frame yet, nothing latched: the exchange is left alone
    EXPECT_EQ(MENU_POINTER.anchor_set.load(), 0);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 0);

    // In a menu the pointer runs and latches; the mouse takes it from the
    // centre to (0.25, 0.75).
    h.game.set_player(false);
    add_motion(MOUSE_EXCHANGE.motion, -480, 270);
    h.frame_at(1016);
    MOUSE_EXCHANGE.wheel.store(wheel_word(1, 120));
    h.frame_at(1250);
    EXPECT_EQ(MENU_POINTER.over_item.load(), 1);
    EXPECT_EQ(MENU_POINTER.anchor_set.load(), 1);
    EXPECT_EQ(std::bit_cast<float>(MENU_POINTER.anchor_x.load()), 0.25f);
    EXPECT_EQ(std::bit_cast<float>(MENU_POINTER.anchor_y.load()), 0.75f);
}

// ---- focus ----------------------------------------------------------------

TEST_F(KeysTest, focus_follows_the_process_of_the_window_in_front) {
    struct Row {
        bool bound;
        std::uint64_t window;
        std::uint32_t process;
        bool focus;
    } rows[] = {
        {true, 0x5000, testing::OWN_PROCESS_ID, true},
        {true, 0x5000, 777, false},  // another process's window in front
        {true, 0, testing::OWN_PROCESS_ID, false},
        {false, 0x5000, testing::OWN_PROCESS_ID, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.window) + " " + std::to_string(r.process));
        h.game.bind_window(r.bound);
        h.game.foreground_window = r.window;
        h.game.foreground_process = r.process;
        EXPECT_EQ(h.frame_at(1000).pointer->focus.get(), r.focus);
        EXPECT_EQ(MOUSE_EXCHANGE.focus.load(), r.focus ? 1 : 0);
    }
}

TEST_F(KeysTest, losing_the_focus_drops_the_motion_gathered_meanwhile) {
    on_foot_at(h, 1000);
    MOUSE_EXCHANGE.motion.store(wheel_word(30, -12));
    on_foot_at(h, 1016);
    EXPECT_NE(MOUSE_EXCHANGE.motion.load(), 0u);  // focused: the motion waits for the camera's look
    h.game.foreground_process = 777;
    StepTrace lost = on_foot_at(h, 1032);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);
    EXPECT_EQ(lost.route->dx.get(), 0);  // dropped before any consumer took it
    MOUSE_EXCHANGE.motion.store(wheel_word(5, 5));
    StepTrace still = on_foot_at(h, 1048);  // still unfocused: only the change clears it, the pointer path takes it
    EXPECT_EQ(still.route->dx.get(), 5);
    EXPECT_EQ(still.route->dy.get(), 5);
}

TEST(KeysOnTheNativeHost, focus_is_the_native_pointer_focus) {
    EngineHarness h({.native_host = true});
    ASSERT_TRUE(h.start_with(KEYS_INI));
    h.game.foreground_process = 777;  // no window functions there
    NATIVE_POINTER.focus.store(1);
    EXPECT_TRUE(h.frame_at(1000).pointer->focus);
    NATIVE_POINTER.focus.store(0);
    EXPECT_FALSE(h.frame_at(1016).pointer->focus);
}

TEST(KeysOnTheNativeHost, the_pointer_hands_over_whole_counts_and_keeps_the_fraction) {
    EngineHarness h({.native_host = true});
    ASSERT_TRUE(h.start_with(KEYS_INI));
    NATIVE_POINTER.focus.store(1);
    NATIVE_POINTER.x.store(0x2A0);  // 2.625 counts
    NATIVE_POINTER.y.store(-0x2A0);
    NATIVE_POINTER.events.store(7);
    MOUSE_EXCHANGE.last_move_us.store(0);
    EXPECT_EQ(on_foot_at(h, 1000).sampled->movement.get(), 4u);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), wheel_word(2, -2));
    EXPECT_EQ(NATIVE_POINTER.x.load(), 0xA0);
    EXPECT_EQ(NATIVE_POINTER.y.load(), -0xA0);
    EXPECT_EQ(MOUSE_EXCHANGE.events_seen.load(), 7u);
    const std::uint64_t moved_at = MOUSE_EXCHANGE.last_move_us.load();

    // Fractions alone move nothing and leave the last-move time.
    NATIVE_POINTER.x.store(0xFF);
    NATIVE_POINTER.y.store(-0xFF);
    EXPECT_EQ(on_foot_at(h, 1016).sampled->movement.get(), 0u);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), wheel_word(2, -2));
    EXPECT_EQ(MOUSE_EXCHANGE.last_move_us.load(), moved_at);
}

TEST(KeysOnTheNativeHost, the_native_wheel_becomes_one_notch_of_its_sign_with_its_amount) {
    EngineHarness h({.native_host = true});
    ASSERT_TRUE(h.start_with(KEYS_INI));
    NATIVE_POINTER.focus.store(1);
    NATIVE_POINTER.wheel.store(-240);
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(f.pointer->wheel_notches.get(), -1);
    EXPECT_EQ(f.pointer->wheel_amount.get(), -240);
    EXPECT_EQ(NATIVE_POINTER.wheel.load(), 0);
}

TEST(MouseExchangeWords, motion_halves_wrap_and_wheel_halves_saturate) {
    std::atomic<std::uint64_t> motion{wheel_word(INT32_MAX, INT32_MIN)};
    add_motion(motion, 1, -1);
    EXPECT_EQ(motion.load(), wheel_word(INT32_MIN, INT32_MAX));
    std::atomic<std::uint64_t> wheel{wheel_word(INT32_MAX - 1, INT32_MIN + 5)};
    add_wheel(wheel, 3, -120);
    EXPECT_EQ(wheel.load(), wheel_word(INT32_MAX, INT32_MIN));
}

// ---- sampling -------------------------------------------------------------

TEST_F(KeysTest, the_game_key_state_names_the_down_keys_in_ascending_order) {
    h.game.hold_game_keys({'W', 'A', 0x25, 'Q'});  // Q is not bound
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(down(f),
              (std::vector<std::uint16_t>{0x25, 'A', 'W'}));
    EXPECT_TRUE(f.sampled->kbm_activity);
}

TEST_F(KeysTest, the_buffer_the_index_names_is_the_one_copied) {
    h.game.set_key_buffer(0, {'A'});
    h.game.set_key_buffer(1, {'B'});
    h.game.set_key_index(1);
    StepTrace f = h.frame_at(1000);
    EXPECT_FALSE(has(f, 'A'));
    EXPECT_TRUE(has(f, 'B'));
    h.game.set_key_index(2);  // only bit 0 names the buffer
    EXPECT_TRUE(has(h.frame_at(1016), 'A'));
}

TEST_F(KeysTest, an_index_that_flips_on_every_read_gives_four_copies_and_the_fourth_is_used) {
    std::uint64_t index_word = h.game.base() + rva::KEY_INDEX;
    int reads = 0;
    h.game.after_read = [&](std::uint64_t address, std::size_t size) {
        if (address > index_word || address + size < index_word + 4) return;
        // After read n the game has moved on: the other buffer, and key 0x40 + n.
        ++reads;
        std::uint32_t index = h.image->read<std::uint32_t>(rva::KEY_INDEX);
        h.game.set_key_index(index ^ 1);
        const std::uint16_t key = static_cast<std::uint16_t>(0x40 + reads);
        h.game.set_key_buffer(0, {key});
        h.game.set_key_buffer(1, {key});
    };
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(reads, 5);  // the index, then four copies
    EXPECT_EQ(down(f), (std::vector<std::uint16_t>{'D'}));
}

TEST_F(KeysTest, a_steady_index_costs_two_reads) {
    std::uint64_t index_word = h.game.base() + rva::KEY_INDEX;
    int reads = 0;
    h.game.after_read = [&](std::uint64_t address, std::size_t size) {
        if (address <= index_word && address + size >= index_word + 4) ++reads;
    };
    h.game.hold_game_keys({'A'});
    EXPECT_TRUE(has(h.frame_at(1000), 'A'));
    EXPECT_EQ(reads, 2);
}

TEST_F(KeysTest, a_failed_buffer_read_leaves_only_the_mouse_and_wheel_keys) {
    h.game.hold_game_keys({'W', 0x25});
    std::uint64_t buffers = h.game.base() + rva::KEY_BUFFERS;
    h.game.unreadable.push_back({buffers, buffers + 1});
    MOUSE_EXCHANGE.buttons.store(1u << 1);
    MOUSE_EXCHANGE.wheel.store(wheel_word(1, 120));
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(down(f),
              (std::vector<std::uint16_t>{1, WHEEL_UP}));
}

TEST_F(KeysTest, a_button_pressed_and_released_between_steps_is_down_for_one_step) {
    MOUSE_EXCHANGE.buttons.store(1u << 1);
    EXPECT_TRUE(has(h.frame_at(1000), 1));
    EXPECT_FALSE(has(h.frame_at(1016), 1));
    MOUSE_EXCHANGE.buttons.store(1u << 1);
    h.game.foreground_process = 777;  // unfocused: the latch is dropped
    EXPECT_FALSE(has(h.frame_at(1032), 1));
    h.game.foreground_process = testing::OWN_PROCESS_ID;
    EXPECT_FALSE(has(h.frame_at(1048), 1));
}

TEST_F(KeysTest, a_click_that_activated_the_window_stays_up_until_released_once) {
    MOUSE_EXCHANGE.swallowed_buttons.store(1u << 1);
    h.game.system_keys = {1};
    EXPECT_FALSE(has(h.frame_at(1000), 1));
    EXPECT_FALSE(has(h.frame_at(1016), 1));
    h.game.system_keys = {};
    EXPECT_FALSE(has(h.frame_at(1032), 1));
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 0);
    h.game.system_keys = {1};
    EXPECT_TRUE(has(h.frame_at(1048), 1));
}

TEST_F(KeysTest, every_button_is_up_while_the_focus_is_lost) {
    MOUSE_EXCHANGE.focus_lost.store(1);
    h.game.system_keys = {1, 2};
    StepTrace f = h.frame_at(1000);
    EXPECT_FALSE(has(f, 1));
    EXPECT_FALSE(has(f, 2));
    MOUSE_EXCHANGE.focus_lost.store(0);
    f = h.frame_at(1016);
    EXPECT_TRUE(has(f, 1));
    EXPECT_TRUE(has(f, 2));
}

TEST_F(KeysTest, navigation_keys_and_numpad_twins) {
    constexpr std::uint16_t NUM4 = 0x64, LEFT = 0x25, HOME = 0x24, NUM5 = 0x65;
    struct Row {
        std::vector<std::uint16_t> game;    // the game's key state
        std::vector<std::uint16_t> system;  // GetAsyncKeyState
        bool focus;
        std::vector<std::uint16_t> down;
        // GetAsyncKeyState calls in the step, each key asked at most once:
        // focused, the two mouse buttons, Left and Home unless the game's
        // state has them, Num4's twin and own state, and the pressure key.
        std::uint32_t queries;
    } rows[] = {
        {{LEFT}, {}, true, {LEFT}, 4},
        {{}, {LEFT}, true, {LEFT}, 5},  // the system state helps a navigation key
        {{}, {LEFT}, false, {}, 0},     // not without the focus
        {{NUM4}, {}, true, {NUM4}, 5},  // NumLock on: the game's state decides; Left asked once
        {{NUM4}, {LEFT}, true, {LEFT}, 6},  // the system sends Left: Num4 needs both
        {{NUM4}, {LEFT, NUM4}, true, {LEFT, NUM4}, 6},
        {{}, {LEFT, NUM4}, true, {LEFT}, 5},  // Num4 not in the game's state: its own state is not asked
        {{NUM4}, {LEFT}, false, {NUM4}, 0},   // unfocused: the game's state alone
        {{NUM5}, {}, true, {NUM5}, 5},        // no twin
        {{}, {HOME}, true, {HOME}, 5},
    };
    std::uint64_t ms = 1000;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.game) + " " + ::testing::PrintToString(r.system));
        h.game.set_key_buffer(0, {});
        for (std::uint16_t k : r.game) {
            std::uint8_t down = 0x80;
            h.image->place(rva::KEY_BUFFERS + k, down);
        }
        h.game.system_keys = {r.system.begin(), r.system.end()};
        h.game.foreground_process = r.focus ? testing::OWN_PROCESS_ID : 777;
        const std::uint32_t before = h.game.async_key_queries;
        StepTrace f = h.frame_at(ms += 16);
        EXPECT_EQ(down(f), r.down);
        EXPECT_EQ(h.game.async_key_queries - before, r.queries);
    }
}

TEST_F(KeysTest, keys_f13_to_f24_are_no_keyboard_activity) {
    h.game.hold_game_keys({0x7C, 0x87});  // F13 bound, F24 not
    StepTrace f = h.frame_at(1000);
    EXPECT_TRUE(has(f, 0x7C));
    EXPECT_FALSE(f.sampled->kbm_activity);
    h.game.hold_game_keys({0x7C, 'Q'});  // Q is not bound but is a key of the player
    EXPECT_TRUE(h.frame_at(1016).sampled->kbm_activity);
}

TEST_F(KeysTest, pad_and_movement_evidence_is_taken_once) {
    PAD_OVERRIDES.pad_seen.store(3);
    MOUSE_EXCHANGE.movement_total.store(55);
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(f.sampled->pad_seen.get(), 3u);
    EXPECT_EQ(f.sampled->movement.get(), 55u);
    EXPECT_FALSE(f.sampled->kbm_activity);  // movement counts in the device mode, not here
    f = h.frame_at(1016);
    EXPECT_EQ(f.sampled->pad_seen.get(), 0u);
    EXPECT_EQ(f.sampled->movement.get(), 0u);
}

TEST(KeysOnTheNativeHost, f13_to_f19_never_come_from_the_game_key_state) {
    EngineHarness h({.native_host = true});
    ASSERT_TRUE(h.start_with(KEYS_INI));
    NATIVE_POINTER.focus.store(1);
    h.game.hold_game_keys({0x7C, 0x82, 0x83, 'A'});
    StepTrace f = h.frame_at(1000);
    EXPECT_EQ(down(f),
              (std::vector<std::uint16_t>{'A', 0x83}));
}

TEST(KeysOnTheNativeHost, buttons_come_from_the_held_bits_while_focused) {
    EngineHarness h({.native_host = true});
    ASSERT_TRUE(h.start_with(KEYS_INI));
    NATIVE_POINTER.held_buttons.store(2);  // right
    NATIVE_POINTER.focus.store(1);
    StepTrace f = h.frame_at(1000);
    EXPECT_FALSE(has(f, 1));
    EXPECT_TRUE(has(f, 2));
    NATIVE_POINTER.focus.store(0);
    EXPECT_FALSE(has(h.frame_at(1016), 2));
}

}  // namespace
}  // namespace mx::controls
