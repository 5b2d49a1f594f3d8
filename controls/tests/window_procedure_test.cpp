// The game-window procedure: messages in, effects on the mouse exchange, the
// cursor and the clip, and the results the game's window sees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/input/raw_input.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_user32.h"

namespace mx::controls::testing {
namespace {

constexpr std::uint32_t WM_ACTIVATE = 0x06, WM_SETFOCUS = 0x07, WM_KILLFOCUS = 0x08, WM_ACTIVATEAPP = 0x1C,
                        WM_SETCURSOR = 0x20, WM_MOUSEACTIVATE = 0x21, WM_NCLBUTTONDOWN = 0xA1,
                        WM_SYSCOMMAND = 0x112, WM_LBUTTONUP = 0x202, WM_RBUTTONUP = 0x205, WM_MBUTTONUP = 0x208,
                        WM_MOUSEWHEEL = 0x20A, WM_XBUTTONUP = 0x20C, WM_ENTERSIZEMOVE = 0x231,
                        WM_EXITSIZEMOVE = 0x232, WM_ENTERMENULOOP = 0x211, WM_EXITMENULOOP = 0x212,
                        WM_KEYDOWN = 0x100, WM_MOUSEMOVE = 0x200, WM_MOVE = 0x03, WM_SIZE = 0x05,
                        WM_WINDOWPOSCHANGED = 0x47, WM_SHOWWINDOW = 0x18, WM_CAPTURECHANGED = 0x215,
                        WM_DISPLAYCHANGE = 0x7E, WM_DPICHANGED = 0x2E0, WM_PAINT = 0x0F, WM_NCHITTEST = 0x84;
constexpr LParam HT_CLIENT = 1, HT_CAPTION = 2;

WParam wheel(std::int16_t delta) { return WParam{static_cast<std::uint16_t>(delta)} << 16; }

std::pair<std::int32_t, std::int32_t> wheel_halves() {
    std::uint64_t w = MOUSE_EXCHANGE.wheel.load();
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(w)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(w >> 32))};
}

struct GameWindow : ::testing::Test {
    mx::testing::FakeWindows win;
    FakeUser32 user;

    void SetUp() override { set_ms(100'000); }
    void set_ms(std::uint64_t ms) { win.performance_counter = static_cast<std::int64_t>(ms) * 10'000; }
    // The controls' pin in place and the cursor hidden, as a hide step leaves them.
    void hidden_and_pinned() {
        MOUSE_EXCHANGE.focus.store(1);
        MOUSE_EXCHANGE.captured.store(1);
        confine_cursor_now.store(1);
        send(0x974B);
        ASSERT_FALSE(user.cursor_shows());
        ASSERT_TRUE(user.clip.has_value() && is_pin(*user.clip));
        user.clip_calls.clear();
        user.previous_calls.clear();
    }
};

TEST_F(GameWindow, the_activation_click_is_eaten_with_confine_on_and_its_buttons_stay_swallowed) {
    confine_cursor_now.store(1);
    send(WM_ACTIVATE, 0);  // focus lost
    user.keys_down = {1, 4};  // left and middle held as the click comes in
    user.previous_result = 1;  // MA_ACTIVATE
    EXPECT_EQ(send(WM_MOUSEACTIVATE, 0, HT_CLIENT), 2);  // MA_ACTIVATEANDEAT
    send(WM_ACTIVATE, 2);  // WA_CLICKACTIVE
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), (1u << 1) | (1u << 4));
    EXPECT_EQ(MOUSE_EXCHANGE.focus.load(), 1);
    EXPECT_EQ(MOUSE_EXCHANGE.focus_lost.load(), 0);
    EXPECT_EQ(MOUSE_EXCHANGE.recentre_pending.load(), 0);  // the gain's policy step used it up

    send(WM_LBUTTONUP);
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 1u << 4);
    send(WM_MBUTTONUP);
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 0u);
}

TEST_F(GameWindow, with_confine_off_the_activation_click_passes_and_nothing_is_swallowed) {
    send(WM_ACTIVATE, 0);
    user.keys_down = {1};
    user.previous_result = 1;
    EXPECT_EQ(send(WM_MOUSEACTIVATE, 0, HT_CLIENT), 1);
    send(WM_ACTIVATE, 2);
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 0u);
    EXPECT_EQ(user.previous_calls, (std::vector<std::uint32_t>{WM_ACTIVATE, WM_MOUSEACTIVATE, WM_ACTIVATE}));
}

TEST_F(GameWindow, a_first_gain_swallows_nothing_and_a_second_gain_changes_nothing) {
    confine_cursor_now.store(1);
    user.keys_down = {2};
    send(WM_SETFOCUS);
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 0u);
    send(WM_KILLFOCUS);
    send(WM_SETFOCUS);
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 1u << 2);
    send(WM_RBUTTONUP);
    user.keys_down = {2};
    send(WM_ACTIVATE, 1);  // gained again without a loss
    EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 0u);
}

TEST_F(GameWindow, extra_button_ups_clear_their_own_bit) {
    struct Case {
        std::uint32_t message;
        WParam wparam;
        std::uint8_t left;
    };
    const Case cases[] = {
        {WM_LBUTTONUP, 0, 0x74},
        {WM_RBUTTONUP, 0, 0x72},
        {WM_MBUTTONUP, 0, 0x66},
        {WM_XBUTTONUP, WParam{1} << 16, 0x56},
        {WM_XBUTTONUP, WParam{2} << 16, 0x36},
    };
    for (const Case& c : cases) {
        MOUSE_EXCHANGE.swallowed_buttons.store(0x76);
        send(c.message, c.wparam);
        EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), c.left) << std::hex << c.message << " " << c.wparam;
    }
}

TEST_F(GameWindow, focus_messages_set_focus_and_drop_motion_on_a_loss) {
    struct Case {
        const char* what;
        std::uint32_t message;
        WParam wparam;
        std::uint8_t focus;
        std::uint64_t motion;
        std::uint8_t focus_lost;
    };
    const Case cases[] = {
        {"WA_INACTIVE", WM_ACTIVATE, 0, 0, 0, 1},
        {"WA_ACTIVE", WM_ACTIVATE, 1, 1, 0x500000005, 0},
        {"WA_CLICKACTIVE", WM_ACTIVATE, 2, 1, 0x500000005, 0},
        {"WM_SETFOCUS", WM_SETFOCUS, 0, 1, 0x500000005, 0},
        {"WM_KILLFOCUS", WM_KILLFOCUS, 0, 0, 0, 1},
        {"WM_ACTIVATEAPP 0 leaves focus itself", WM_ACTIVATEAPP, 0, 1, 0x500000005, 1},
        {"WM_ACTIVATEAPP 1", WM_ACTIVATEAPP, 1, 1, 0x500000005, 0},
    };
    for (const Case& c : cases) {
        MOUSE_EXCHANGE.focus.store(1);
        MOUSE_EXCHANGE.focus_lost.store(0);
        MOUSE_EXCHANGE.motion.store(0x500000005);
        user.previous_calls.clear();
        send(c.message, c.wparam);
        EXPECT_EQ(MOUSE_EXCHANGE.focus.load(), c.focus) << c.what;
        EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), c.motion) << c.what;
        EXPECT_EQ(MOUSE_EXCHANGE.focus_lost.load(), c.focus_lost) << c.what;
        EXPECT_EQ(user.previous_calls, std::vector<std::uint32_t>{c.message}) << c.what;
    }
}

TEST_F(GameWindow, losing_focus_gives_the_cursor_and_the_own_clip_back) {
    hidden_and_pinned();
    send(WM_ACTIVATE, 0);
    EXPECT_TRUE(user.cursor_shows());
    EXPECT_EQ(HIDE_COUNT.load(), 0);
    ASSERT_EQ(user.clip_calls.size(), 1u);
    EXPECT_FALSE(user.clip_calls[0].has_value());
    // The policy rests while focus is away.
    send(0x974B);
    EXPECT_TRUE(user.cursor_shows());
    EXPECT_EQ(user.clip_calls.size(), 1u);
}

TEST_F(GameWindow, alt_opens_the_system_menu_only_when_it_is_not_the_pressure_key) {
    struct Case {
        std::uint8_t alt_is_pressure_key;
        WParam command;
        LResult result;
        std::size_t passed_on;
    };
    const Case cases[] = {
        {1, 0xF100, 0, 0},    // SC_KEYMENU
        {1, 0xF10F, 0, 0},    // the low four bits are the system's own
        {0, 0xF100, 7, 1},
        {1, 0xF060, 7, 1},    // SC_CLOSE
    };
    user.previous_result = 7;
    for (const Case& c : cases) {
        pressure_key_is_alt.store(c.alt_is_pressure_key);
        user.previous_calls.clear();
        EXPECT_EQ(send(WM_SYSCOMMAND, c.command), c.result) << std::hex << c.command;
        EXPECT_EQ(user.previous_calls.size(), c.passed_on) << std::hex << c.command;
    }
}

TEST_F(GameWindow, a_title_bar_drag_shows_the_cursor_lifts_the_clip_and_the_policy_waits) {
    hidden_and_pinned();
    user.cursor = {50, 50};  // on the title bar, outside the client area
    user.keys_down = {1};
    send(WM_NCLBUTTONDOWN, 2);
    EXPECT_TRUE(user.cursor_shows());
    ASSERT_EQ(user.clip_calls.size(), 1u);
    EXPECT_FALSE(user.clip_calls[0].has_value());
    send(WM_ENTERSIZEMOVE);
    EXPECT_EQ(MOUSE_EXCHANGE.modal_loop.load(), 1);

    send(0x974B);  // inside the loop: nothing
    send(WM_EXITSIZEMOVE);
    EXPECT_EQ(MOUSE_EXCHANGE.modal_loop.load(), 0);
    send(0x974B);  // the button is still down outside
    user.keys_down.clear();
    send(0x974B);  // up, but outside
    EXPECT_TRUE(user.cursor_shows());
    EXPECT_EQ(user.clip_calls.size(), 1u);
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 1);

    user.cursor = {500, 500};  // up inside the client area
    send(0x974B);
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 0);
    EXPECT_FALSE(user.cursor_shows());
    EXPECT_EQ(user.clip_calls.size(), 2u);
}

TEST_F(GameWindow, the_frame_click_is_cleared_by_an_active_activation) {
    send(WM_MOUSEACTIVATE, 0, HT_CAPTION);
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 1);
    send(WM_ACTIVATE, 2);  // a click activation keeps it
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 1);
    send(WM_ACTIVATE, 1);
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 0);
}

TEST_F(GameWindow, modal_loops_bracket_the_menu_and_the_move) {
    const std::pair<std::uint32_t, std::uint32_t> loops[] = {{WM_ENTERMENULOOP, WM_EXITMENULOOP},
                                                             {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}};
    for (auto [enter, exit] : loops) {
        send(enter);
        EXPECT_EQ(MOUSE_EXCHANGE.modal_loop.load(), 1) << enter;
        send(exit);
        EXPECT_EQ(MOUSE_EXCHANGE.modal_loop.load(), 0) << exit;
    }
}

TEST_F(GameWindow, wheel_messages_add_a_notch_and_their_delta) {
    struct Case {
        std::int32_t notches_before, amount_before;
        std::int16_t delta;
        std::int32_t notches, amount;
    };
    const Case cases[] = {
        {0, 0, 240, 1, 240},
        {0, 0, -120, -1, -120},
        {3, 360, 0, 3, 360},
        {0, 0, 1, 1, 1},
        {INT32_MAX, INT32_MAX - 100, 120, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN + 100, -120, INT32_MIN, INT32_MIN},
        {-2, -240, 120, -1, -120},
    };
    for (const Case& c : cases) {
        MOUSE_EXCHANGE.wheel.store((std::uint64_t{static_cast<std::uint32_t>(c.amount_before)} << 32) |
                                   static_cast<std::uint32_t>(c.notches_before));
        user.previous_calls.clear();
        send(WM_MOUSEWHEEL, wheel(c.delta));
        EXPECT_EQ(wheel_halves(), std::make_pair(c.notches, c.amount)) << c.delta;
        EXPECT_EQ(user.previous_calls.size(), 1u);  // the game still sees its wheel
    }
}

TEST_F(GameWindow, raw_input_on_the_game_window_is_read_and_the_thread_asked_back_at_most_four_times) {
    MOUSE_EXCHANGE.focus.store(1);
    MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Active));
    MOUSE_EXCHANGE.raw_window.store(RAW_WINDOW);
    user.records[0x100] = {.dx = 2, .dy = 0};
    user.previous_result = 0x1A;
    std::vector<std::uint64_t> posted_at;
    for (std::uint64_t ms = 100'000; ms < 110'000; ms += 250) {
        set_ms(ms);
        std::size_t before = user.posted.size();
        EXPECT_EQ(send(WM_INPUT, 0, 0x100), 0x1A);
        if (user.posted.size() != before) posted_at.push_back(ms);
    }
    EXPECT_EQ(posted_at, (std::vector<std::uint64_t>{100'000, 101'000, 102'000, 103'000}));
    for (auto [window, message] : user.posted) {
        EXPECT_EQ(window, RAW_WINDOW);
        EXPECT_EQ(message, REREGISTER_RAW_INPUT);
    }
    EXPECT_EQ(MOUSE_EXCHANGE.reregister_count.load(), 4u);
    EXPECT_EQ(MOUSE_EXCHANGE.moves_read.load(), 40u);
    EXPECT_EQ(static_cast<std::uint32_t>(MOUSE_EXCHANGE.motion.load()), 80u);
    EXPECT_EQ(MOUSE_EXCHANGE.last_input_ms.load(), 109'750u);
}

TEST_F(GameWindow, raw_input_asks_for_nothing_unless_the_thread_is_active_and_the_game_focused) {
    struct Case {
        RawThreadStatus status;
        std::uint8_t focus;
    };
    const Case cases[] = {{RawThreadStatus::Ended, 1}, {RawThreadStatus::Starting, 1}, {RawThreadStatus::Active, 0}};
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        MOUSE_EXCHANGE.raw_read_fn.store(reinterpret_cast<std::uintptr_t>(&FakeUser32::get_raw_input_data));
        MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(c.status));
        MOUSE_EXCHANGE.focus.store(c.focus);
        MOUSE_EXCHANGE.raw_window.store(RAW_WINDOW);
        send(WM_INPUT, 0, 0x100);
        EXPECT_TRUE(user.posted.empty()) << static_cast<int>(c.status);
        EXPECT_EQ(MOUSE_EXCHANGE.events_seen.load(), 1u);  // read all the same
    }
}

TEST_F(GameWindow, messages_answered_here_and_messages_passed_on) {
    struct Case {
        const char* what;
        std::uint8_t captured, menu_cursor;
        std::uint32_t message;
        LParam lparam;
        LResult result;
        bool passed_on;
    };
    const Case cases[] = {
        {"the policy request", 0, 0, 0x974B, 0, 0, false},
        {"set-cursor in the client area while hidden", 1, 0, WM_SETCURSOR, HT_CLIENT, 1, false},
        {"set-cursor in the client area in a menu", 0, 1, WM_SETCURSOR, HT_CLIENT, 1, false},
        {"set-cursor in the client area, nothing wanted", 0, 0, WM_SETCURSOR, HT_CLIENT, 9, true},
        {"set-cursor on the frame while hidden", 1, 0, WM_SETCURSOR, HT_CAPTION, 9, true},
        {"any other message", 1, 0, WM_KEYDOWN, 0, 9, true},
    };
    user.previous_result = 9;
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        MOUSE_EXCHANGE.captured.store(c.captured);
        MOUSE_EXCHANGE.menu_cursor_on.store(c.menu_cursor);
        send(WM_ACTIVATE, 1);  // the window comes to the front
        user.previous_calls.clear();
        EXPECT_EQ(send(c.message, 0, c.lparam), c.result) << c.what;
        EXPECT_EQ(user.previous_calls.size(), c.passed_on ? 1u : 0u) << c.what;
    }
}

TEST_F(GameWindow, set_cursor_while_hidden_hides_and_in_a_menu_shows_the_arrow) {
    send(WM_ACTIVATE, 1);
    MOUSE_EXCHANGE.captured.store(1);
    send(WM_SETCURSOR, 0, HT_CLIENT);
    EXPECT_EQ(MOUSE_EXCHANGE.cursor_hidden.load(), 1);
    EXPECT_FALSE(user.cursor_shows());
    EXPECT_EQ(user.image, 0u);

    // The step asks for the policy when the menu wants the arrow.
    MOUSE_EXCHANGE.menu_cursor_on.store(1);
    send(0x974B);
    send(WM_SETCURSOR, 0, HT_CLIENT);
    EXPECT_TRUE(user.cursor_shows());
    EXPECT_EQ(user.image, 0xA000u + 0x7F00u);
}

// A fast mouse sends the window a set-cursor and a move for each step of the
// cursor, where the cursor can move: hidden but not held (confine_cursor
// off), or the menu's arrow within the client area. A cursor pinned 1 x 1
// brings none (under Wine 8, 40,000 motion events into the controls' pin
// brought 2 and 3 moves in the motion-flood check, and the foreign-pin check
// counts none into another program's). Between the policy's runs neither
// message asks the system anything, and the set-cursor costs the one call
// that sets the cursor.
TEST_F(GameWindow, moves_and_set_cursors_ask_the_system_nothing_between_the_policys_runs) {
    struct Case {
        const char* what;
        std::uint8_t captured, menu_cursor, confine;
        bool shows;
    };
    const Case cases[] = {
        {"hidden, confine_cursor off", 1, 0, 0, false},
        {"the menu's arrow, confined", 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        MOUSE_EXCHANGE.focus.store(1);
        MOUSE_EXCHANGE.captured.store(c.captured);
        MOUSE_EXCHANGE.menu_cursor_on.store(c.menu_cursor);
        confine_cursor_now.store(c.confine);
        send(WM_ACTIVATE, 1);
        send(0x974B);
        ASSERT_EQ(user.cursor_shows(), c.shows) << c.what;
        user.queries = 0;
        user.set_cursor_calls = 0;
        user.show_calls.clear();
        user.clip_calls.clear();
        user.previous_calls.clear();
        for (int i = 0; i < 100; ++i) {
            set_ms(100'000 + static_cast<std::uint64_t>(i));  // within 100 ms of the last run
            EXPECT_EQ(send(WM_SETCURSOR, GAME_WINDOW, HT_CLIENT | LParam{WM_MOUSEMOVE} << 16), 1) << c.what;
            send(WM_MOUSEMOVE, 0, 0x00100010);
        }
        EXPECT_EQ(user.queries, 0u) << c.what;
        EXPECT_EQ(user.set_cursor_calls, 100u) << c.what;
        EXPECT_TRUE(user.show_calls.empty()) << c.what;
        EXPECT_TRUE(user.clip_calls.empty()) << c.what;
        EXPECT_EQ(user.previous_calls, std::vector<std::uint32_t>(100, WM_MOUSEMOVE)) << c.what;
        EXPECT_EQ(user.cursor_shows(), c.shows) << c.what;
    }
}

// The messages after which the policy's inputs can differ run it once (here:
// the pin somebody lifted is put back; each run reads the client area once),
// a gain of focus too, after the game's own procedure; the others leave it
// alone.
TEST_F(GameWindow, the_policy_runs_once_after_the_messages_that_can_change_its_inputs) {
    struct Case {
        const char* what;
        std::uint32_t message;
        WParam wparam;
        bool runs;
        bool focus_lost_before = false;
    };
    const Case cases[] = {
        {"moved", WM_MOVE, 0, true},
        {"resized", WM_SIZE, 0, true},
        {"its position changed", WM_WINDOWPOSCHANGED, 0, true},
        {"shown", WM_SHOWWINDOW, 1, true},
        {"the capture changed", WM_CAPTURECHANGED, 0, true},
        {"the display changed", WM_DISPLAYCHANGE, 0, true},
        {"the DPI changed", WM_DPICHANGED, 0, true},
        {"the move loop ended", WM_EXITSIZEMOVE, 0, true},
        {"the menu loop ended", WM_EXITMENULOOP, 0, true},
        {"activated", WM_ACTIVATE, 1, true},
        {"click-activated", WM_ACTIVATE, 2, true},
        {"focused", WM_SETFOCUS, 0, true},
        {"activated after a loss", WM_ACTIVATE, 1, true, true},
        {"click-activated after a loss", WM_ACTIVATE, 2, true, true},
        {"focused after a loss", WM_SETFOCUS, 0, true, true},
        {"the policy request", 0x974B, 0, true},
        {"a mouse move", WM_MOUSEMOVE, 0, false},
        {"a key", WM_KEYDOWN, 0, false},
        {"a paint", WM_PAINT, 0, false},
        {"a hit test", WM_NCHITTEST, 0, false},
        {"a button up", WM_LBUTTONUP, 0, false},
    };
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        hidden_and_pinned();
        if (c.focus_lost_before) send(WM_KILLFOCUS);
        user.clip = SCREEN;  // somebody lifted the pin
        user.clip_calls.clear();
        user.client_queries = 0;
        send(c.message, c.wparam);
        EXPECT_EQ(!user.clip_calls.empty(), c.runs) << c.what;
        EXPECT_EQ(user.client_queries, c.runs ? 1u : 0u) << c.what;
    }
}

TEST_F(GameWindow, after_a_frame_click_any_message_may_end_the_wait) {
    hidden_and_pinned();
    user.cursor = {50, 50};  // the title bar
    user.keys_down = {1};
    send(WM_NCLBUTTONDOWN, 2);
    send(WM_MOUSEMOVE);
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 1);
    user.keys_down.clear();
    user.cursor = {500, 500};  // released inside the client area: the next move ends it
    send(WM_MOUSEMOVE);
    EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), 0);
    EXPECT_FALSE(user.cursor_shows());
}

// Set-cursor knows the window's place in front from the messages that change
// it: behind another window, or minimised, the cursor is the game's own.
TEST_F(GameWindow, set_cursor_passes_on_once_the_window_left_the_front) {
    struct Case {
        const char* what;
        std::uint32_t message;
        WParam wparam;
        void (*leave)(FakeUser32&);
    };
    const Case cases[] = {
        {"another window in front", WM_ACTIVATE, 0, [](FakeUser32& u) { u.foreground = OTHER_WINDOW; }},
        {"minimised", WM_SIZE, 1, [](FakeUser32& u) { u.iconic = true; }},
    };
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        user.foreground = GAME_WINDOW;
        user.iconic = false;
        hidden_and_pinned();
        c.leave(user);
        send(c.message, c.wparam);
        user.previous_calls.clear();
        user.previous_result = 9;
        EXPECT_EQ(send(WM_SETCURSOR, 0, HT_CLIENT), 9) << c.what;
        EXPECT_EQ(user.previous_calls, std::vector<std::uint32_t>{WM_SETCURSOR}) << c.what;
    }
}

TEST_F(GameWindow, without_call_window_proc_passing_on_answers_0) {
    FakeUser32::set(WINDOW_CELLS.call_window_proc, static_cast<void*>(nullptr));
    user.previous_result = 5;
    EXPECT_EQ(send(WM_KEYDOWN), 0);
    EXPECT_TRUE(user.previous_calls.empty());
}

// Another program pins the cursor 1 x 1 under the menu's arrow and hides it.
// Under Wine 8 a pinned cursor brings the window no mouse message however the
// mouse moves (400 moves into the pin brought one WM_MOUSEMOVE; the
// foreign-pin check, controls/input/tests_win/foreign_pin, counts them on
// every run), so the rows bring none: only what the window gets besides
// motion. The first of those once 100 ms have passed since the policy's last
// run gives the arrow back; the ones before ask the system nothing.
TEST_F(GameWindow, a_foreign_pin_and_hide_under_the_arrow_is_undone_by_the_next_message_once_100_ms_passed) {
    constexpr std::uint32_t WM_KEYUP = 0x101, WM_SYSKEYDOWN = 0x104, WM_TIMER = 0x113;
    struct Arrival {
        std::uint64_t after_pin_ms;
        std::uint32_t message;
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        std::uint64_t undone_after_pin_ms;
    };
    // The policy last ran when the menu asked for the arrow, 10 ms before the pin.
    const Case cases[] = {
        {"a key pressed and let go", {{70, WM_KEYDOWN}, {150, WM_KEYUP}}, 150},
        {"Alt pressed", {{95, WM_SYSKEYDOWN}}, 95},
        {"the game's timer every 50 ms", {{40, WM_TIMER}, {90, WM_TIMER}, {140, WM_TIMER}}, 90},
        {"a paint", {{200, WM_PAINT}}, 200},
    };
    const win::Rect client{100, 200, 900, 800};
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        set_ms(100'000);
        MOUSE_EXCHANGE.focus.store(1);
        confine_cursor_now.store(1);
        send(WM_ACTIVATE, 1);
        MOUSE_EXCHANGE.menu_cursor_on.store(1);  // the step wants the arrow
        send(0x974B);                            // and asks for the policy
        ASSERT_TRUE(user.cursor_shows()) << c.what;
        ASSERT_TRUE(user.clip.has_value() && same_rect(*user.clip, client)) << c.what;

        user.cursor = {300, 650};
        user.clip = win::Rect{300, 650, 301, 651};         // the other program's pin
        while (user.cursor_shows()) --user.display_count;  // and its hide
        std::uint64_t undone_after = 0;
        for (const Arrival& a : c.arrivals) {
            set_ms(100'010 + a.after_pin_ms);
            user.queries = 0;
            send(a.message);
            if (user.cursor_shows() && user.clip.has_value() && same_rect(*user.clip, client)) {
                undone_after = a.after_pin_ms;
                break;
            }
            EXPECT_EQ(user.queries, 0u) << c.what << ": between runs, at " << a.after_pin_ms << " ms";
        }
        EXPECT_EQ(undone_after, c.undone_after_pin_ms) << c.what << " (0: the pin and hide stayed over the menu)";
        EXPECT_EQ(user.image, 0xA000u + 0x7F00u) << c.what << ": the arrow";
        EXPECT_EQ(user.previous_calls.back(), c.arrivals.back().message) << c.what << ": the game still gets it";
    }
}

// The same pin and hide when the window gets nothing at all: the step's
// check, every 250 ms, finds the pin under the arrow and posts the request
// that the window's thread takes at its next look at its queue (here after
// each step). Before the pin, and once the arrow is free again, the menu
// asks for nothing.
TEST(ForeignPin, under_the_arrow_with_no_message_to_the_window_is_undone_within_300_ms) {
    struct Case {
        const char* what;
        bool confine;
        std::uint64_t pin_after_ms;  // into a settled menu
    };
    const Case cases[] = {
        {"confined, pinned at once", true, 0},       {"confined, pinned after 48 ms", true, 48},
        {"confined, pinned after 112 ms", true, 112}, {"confined, pinned after 176 ms", true, 176},
        {"confined, pinned after 240 ms", true, 240}, {"not confined", false, 96},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        FakeUser32 user;
        ASSERT_TRUE(h.start_with(std::string("[mouse]\nmenu_cursor = true\nmenu_hover = true\nconfine_cursor = ") +
                                 (c.confine ? "true" : "false") + "\n"));
        h.game.set_player(true);
        h.game.has_control = false;  // a menu: every step a menu pointer frame
        user.cursor = {300, 650};
        std::uint64_t t = 1000;
        std::size_t requests = 0;
        auto frame = [&] {
            t += 16;
            h.frame_at(t);
            requests += user.deliver_posted();
        };
        const win::Rect client = user.client_on_screen();
        auto arrow_free = [&] {
            return user.cursor_shows() && user.clip.has_value() &&
                   (c.confine ? same_rect(*user.clip, client) : !is_pin(*user.clip));
        };
        for (int i = 0; i < 40; ++i) frame();
        ASSERT_TRUE(arrow_free()) << c.what << ": the menu shows the arrow";
        ASSERT_EQ(user.image, 0xA000u + 0x7F00u) << c.what;
        requests = 0;
        for (std::uint64_t waited = 0; waited < c.pin_after_ms; waited += 16) frame();
        EXPECT_EQ(requests, 0u) << c.what << ": a settled menu asks for nothing";

        user.clip = win::Rect{300, 650, 301, 651};
        while (user.cursor_shows()) --user.display_count;
        const std::uint64_t pinned_at = t;
        std::uint64_t undone_after = 0;
        while (undone_after == 0 && t - pinned_at < 1000) {
            frame();
            if (arrow_free()) undone_after = t - pinned_at;
        }
        EXPECT_NE(undone_after, 0u) << c.what << ": the pin and hide stayed over the menu";
        EXPECT_LE(undone_after, 300u) << c.what;
        EXPECT_TRUE(user.previous_calls.empty()) << c.what << ": the window got only the step's requests";

        requests = 0;
        for (int i = 0; i < 60; ++i) frame();
        EXPECT_EQ(requests, 0u) << c.what << ": once the arrow is free, nothing more";
        EXPECT_TRUE(arrow_free()) << c.what;
    }
}

}  // namespace
}  // namespace mx::controls::testing
