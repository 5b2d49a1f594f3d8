// The raw-input thread: its record reader, its window and set-up, and the
// per-frame step's one start of it (with the game-window hook) a process.

#include <gtest/gtest.h>

#include <climits>

#include "controls/input/raw_input.h"
#include "controls/input/window_hook_install.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_user32.h"
#include "host/native/native_host.h"

namespace mx::controls::testing {
namespace {

// A plain snapshot of the exchange, with fields in the order the case tables list them. `low` and
// `high` are the summed x and y motion. The last error and the time of the last move are left out
// and have tests of their own.
struct Counts {
    std::int32_t low;
    std::int32_t high;
    std::uint32_t movement_total;
    std::uint32_t buttons;
    std::uint32_t moves_read;
    std::uint32_t absolute_ignored;
    std::uint32_t reads_failed;
    std::uint32_t events_seen;
};

Counts counts() {
    // Both axes share one 64-bit word and are taken in one load, so they belong together. Each
    // half is cut to 32 bits first and then read as signed, which turns 0xFFFFFFFE into -2.
    std::uint64_t motion = MOUSE_EXCHANGE.motion.load();
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(motion)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(motion >> 32)),
            MOUSE_EXCHANGE.movement_total.load(),
            MOUSE_EXCHANGE.buttons.load(),
            MOUSE_EXCHANGE.moves_read.load(),
            MOUSE_EXCHANGE.absolute_ignored.load(),
            MOUSE_EXCHANGE.reads_failed.load(),
            MOUSE_EXCHANGE.events_seen.load()};
}

// Compares field by field for `EXPECT_EQ`. A field added to `Counts` has to be added here as well,
// or a difference in it goes unnoticed.
bool operator==(const Counts& a, const Counts& b) {
    return a.low == b.low && a.high == b.high && a.movement_total == b.movement_total && a.buttons == b.buttons &&
           a.moves_read == b.moves_read && a.absolute_ignored == b.absolute_ignored &&
           a.reads_failed == b.reads_failed && a.events_seen == b.events_seen;
}

// Lets a failed comparison print readable counters. `std::hex` stays in force on a stream, so
// `std::dec` is needed before the counts that follow the buttons.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "motion (" << c.low << ", " << c.high << ") total " << c.movement_total << " buttons 0x"
               << std::hex << c.buttons << std::dec << " moves " << c.moves_read << " absolute "
               << c.absolute_ignored << " failed " << c.reads_failed << " seen " << c.events_seen;
}

struct RawInput : ::testing::Test {
    mx::testing::FakeWindows win;
    FakeUser32 user;

    // Stores the record under the handle that is then passed to the reader, which fetches it
    // through the bound function as it would fetch a real raw-input handle. Each call replaces the
    // record before it.
    void read(const RawRecord& record) {
        user.records[0x100] = record;
        read_raw_mouse_input(0x100);
    }
};

TEST_F(RawInput, records_fold_into_the_exchange) {
    struct Case {
        const char* what;
        std::vector<RawRecord> records;
        Counts after;
    };
    // In the first row x is 5 - 7 = -2 and y is -3 + 2 = -1, while the total adds magnitudes: 5 +
    // 3 + 7 + 2 = 17. Button bits are numbered by virtual key, so the down flags 0x1, 0x4, 0x10,
    // 0x40 and 0x100 set bits 1, 2, 4, 5 and 6. For INT32_MIN on both axes the magnitudes sum to
    // 2^32, which is held at 0xFFFFFFFF; adding 3 to that running total wraps it to 2.
    const Case cases[] = {
        {"two moves sum per half before anyone takes them",
         {{.dx = 5, .dy = -3}, {.dx = -7, .dy = 2}},
         {-2, -1, 17, 0, 2, 0, 0, 2}},
        {"an absolute record only counts; its button-down still latches",
         {{.mouse_flags = MOUSE_MOVE_ABSOLUTE, .button_flags = 0x1, .dx = 30000, .dy = 30000}},
         {0, 0, 0, 1u << 1, 0, 1, 0, 1}},
        {"a right-button-down without motion latches bit 2 and counts as a move",
         {{.button_flags = 0x4}},
         {0, 0, 0, 1u << 2, 1, 0, 0, 1}},
        {"every down flag its own virtual key; button-ups are not read",
         {{.button_flags = 0x1 | 0x2 | 0x10 | 0x40 | 0x100 | 0x200 | 0x400}},
         {0, 0, 0, (1u << 1) | (1u << 4) | (1u << 5) | (1u << 6), 1, 0, 0, 1}},
        {"a 24-byte result is a failure and moves nothing",
         {{.result = 24, .dx = 9, .dy = 9}},
         {0, 0, 0, 0, 0, 0, 1, 1}},
        {"the error value is a failure",
         {{.result = 0xFFFFFFFF, .dx = 9}},
         {0, 0, 0, 0, 0, 0, 1, 1}},
        {"a keyboard record is read and left alone",
         {{.type = 1, .button_flags = 0x1, .dx = 4}},
         {0, 0, 0, 0, 0, 0, 0, 1}},
        {"INT32_MIN on both axes: the halves wrap, the total saturates",
         {{.dx = INT32_MIN, .dy = INT32_MIN}},
         {INT32_MIN, INT32_MIN, 0xFFFFFFFF, 0, 1, 0, 0, 1}},
        {"the running total wraps",
         {{.dx = INT32_MIN, .dy = INT32_MIN}, {.dx = 3}},
         {INT32_MIN + 3, INT32_MIN, 2, 0, 2, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        FakeUser32::reset_records();
        // Bound again after the reset in each round, because without a reader the calls below
        // would only raise `events_seen`.
        MOUSE_EXCHANGE.raw_read_fn.store(reinterpret_cast<std::uintptr_t>(&FakeUser32::get_raw_input_data));
        for (const RawRecord& r : c.records) read(r);
        // The whole snapshot is compared, so each row also proves that the counters it does not
        // concern stayed at zero.
        EXPECT_EQ(counts(), c.after) << c.what;
    }
}

// Moves in opposite directions do not cancel here: the second record adds 9 to the 8 of the first,
// while the motion word would fall back to (-2, -1). The total therefore shows activity even when
// the pointer ends near its start.
TEST_F(RawInput, movement_total_grows_by_each_records_sum) {
    read({.dx = 5, .dy = -3});
    EXPECT_EQ(MOUSE_EXCHANGE.movement_total.load(), 8u);
    read({.dx = -7, .dy = 2});
    EXPECT_EQ(MOUSE_EXCHANGE.movement_total.load(), 17u);
}

TEST_F(RawInput, a_failed_read_keeps_its_result_and_the_next_record_reads_normally) {
    read({.result = 24});
    EXPECT_EQ(MOUSE_EXCHANGE.last_read_error.load(), 24u);
    read({.result = 0xFFFFFFFF});
    EXPECT_EQ(MOUSE_EXCHANGE.last_read_error.load(), 0xFFFFFFFFu);
    read({.dx = 1});
    EXPECT_EQ(MOUSE_EXCHANGE.moves_read.load(), 1u);
    // A good read leaves the last error in place, so this value tells what failed last and not
    // whether the latest read failed.
    EXPECT_EQ(MOUSE_EXCHANGE.last_read_error.load(), 0xFFFFFFFFu);
    // The size argument of GetRawInputData is both input and output, so it has to be set again for
    // each call. Three times 64 shows that a failed read does not leave a changed size for the
    // next one.
    EXPECT_EQ(user.read_sizes, (std::vector<std::uint32_t>{64, 64, 64}));
}

TEST_F(RawInput, motion_stamps_the_microsecond_clock_and_a_still_record_does_not) {
    // The counter advances ten ticks per microsecond here, and the fraction is cut off, not
    // rounded: 123,456,789 ticks become 12,345,678.
    win.performance_counter = 123'456'789;  // 12,345,678.9 µs
    read({.dx = 1});
    EXPECT_EQ(MOUSE_EXCHANGE.last_move_us.load(), 12'345'678u);
    win.performance_counter = 999'999'999;
    // A button record without motion raises `moves_read` but must not renew the stamp, although
    // the clock has moved far ahead. Code that asks how long the mouse has been still depends on
    // this.
    read({.button_flags = 0x1});
    EXPECT_EQ(MOUSE_EXCHANGE.last_move_us.load(), 12'345'678u);
}

TEST_F(RawInput, without_a_bound_reader_only_the_call_counts) {
    MOUSE_EXCHANGE.raw_read_fn.store(0);
    read({.button_flags = 0x1, .dx = 5});
    // An unbound reader is not counted as a failed read, and the button in the record is not
    // latched, because the record is never fetched.
    EXPECT_EQ(counts(), (Counts{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(user.read_sizes.empty());
}

// ---- the thread's window ----------------------------------------------------------

TEST_F(RawInput, window_reads_input_only_while_the_game_has_focus) {
    user.records[0x100] = {.dx = 3, .dy = 4};
    // Calls the procedure directly, with the record's handle as the last argument, where WM_INPUT
    // carries it.
    auto proc = [](std::uint32_t message) { return raw_input_window_proc(handle(RAW_WINDOW), message, 0, 0x100); };

    // Without focus the record is not even read, but the message still goes to the default
    // procedure and its result is returned.
    EXPECT_EQ(proc(WM_INPUT), 0x5EF);  // DefWindowProcW's result
    EXPECT_EQ(MOUSE_EXCHANGE.events_seen.load(), 0u);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);

    MOUSE_EXCHANGE.focus.store(1);
    EXPECT_EQ(proc(WM_INPUT), 0x5EF);
    EXPECT_EQ(MOUSE_EXCHANGE.raw_thread_events.load(), 1u);
    // y is 4 in the upper half and x is 3 in the lower, from the one message that arrived with
    // focus.
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), (std::uint64_t{4} << 32) | 3);
    // The system cleans the record up in DefWindowProcW: both went there.
    EXPECT_EQ(user.default_calls, (std::vector<std::uint32_t>{WM_INPUT, WM_INPUT}));

    EXPECT_EQ(proc(0x0113), 0x5EF);  // any other message
    // With DefWindowProcW unbound the procedure answers 0 instead of calling through a null
    // pointer.
    FakeUser32::set(WINDOW_CELLS.def_window_proc, static_cast<void*>(nullptr));
    EXPECT_EQ(proc(0x0113), 0);
}

TEST_F(RawInput, reregistration_makes_the_window_the_sink_again) {
    // The window handles this request itself: it answers 0 and does not pass the message to the
    // default procedure.
    EXPECT_EQ(raw_input_window_proc(handle(RAW_WINDOW), REREGISTER_RAW_INPUT, 0, 0), 0);
    ASSERT_EQ(user.registrations.size(), 1u);
    const RawInputDevice& d = user.registrations[0];
    // Page 1, usage 2 is the HID mouse. RIDEV_INPUTSINK delivers input even when the window is not
    // in front, which is why the procedure has to check the game's focus itself. The flag also
    // requires a target window.
    EXPECT_EQ(d.usage_page, 1);
    EXPECT_EQ(d.usage, 2);
    EXPECT_EQ(d.flags, RIDEV_INPUTSINK);
    EXPECT_EQ(d.target, handle(RAW_WINDOW));
    EXPECT_TRUE(user.default_calls.empty());

    // Without a window there is no target to register, so the request is dropped and the count
    // stays at 1.
    raw_input_window_proc(nullptr, REREGISTER_RAW_INPUT, 0, 0);
    EXPECT_EQ(user.registrations.size(), 1u);
}

TEST_F(RawInput, thread_sets_up_runs_its_loop_and_ends) {
    user.records[0x100] = {.dx = -2, .dy = 1};
    MOUSE_EXCHANGE.focus.store(1);
    // The messages are queued beforehand and the thread function is called on the test's own
    // thread, so the run is deterministic: one input record, one request to register again, then
    // the loop ends.
    user.queue = {{handle(RAW_WINDOW), WM_INPUT, 0, 0x100, 0, 0, 0, 0}, {handle(RAW_WINDOW), REREGISTER_RAW_INPUT, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(run_raw_input_thread(nullptr), RAW_EXIT_LOOP_ENDED);

    EXPECT_EQ(user.priorities, std::vector<std::int32_t>{THREAD_PRIORITY_ABOVE_NORMAL});
    EXPECT_EQ(user.class_names, std::vector<std::u16string>{u"MarlinoxRawMouseInput"});
    // A parent of HWND_MESSAGE makes a message-only window, which is not shown and receives no
    // broadcast messages.
    EXPECT_EQ(user.create_parents, std::vector<win::Handle>{hwnd_message()});
    EXPECT_EQ(user.registrations.size(), 2u);  // the set-up, then the request
    EXPECT_EQ(MOUSE_EXCHANGE.raw_thread_events.load(), 1u);
    // x is -2, so the lower half is 0xFFFFFFFE. The upper half is still exactly 1, which shows
    // that the negative sum does not borrow from or carry into the other axis.
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), (std::uint64_t{1} << 32) | 0xFFFFFFFEu);
    // The published handle is withdrawn when the loop ends, so that nobody keeps posting to a
    // window whose loop no longer runs.
    EXPECT_EQ(MOUSE_EXCHANGE.raw_window.load(), 0u);
    EXPECT_EQ(MOUSE_EXCHANGE.raw_thread_status.load(), static_cast<std::uint8_t>(RawThreadStatus::Ended));
}

// Takes the place of GetMessageW to look at the shared state from inside the loop, since both
// values have changed again by the time the thread function returns. The results are static
// because a bound API function has no object to store them in.
struct LoopWatch {
    static inline std::uint8_t status_seen = 0;
    static inline std::uint64_t window_seen = 0;
    // GetMessageW returns -1 on failure, which is nonzero, so a loop that only tests for zero
    // would spin on it. Returning it here ends the run after one look and covers that case as
    // well.
    static win::Bool MX_WINAPI get_message(Message*, win::Handle, std::uint32_t, std::uint32_t) {
        status_seen = MOUSE_EXCHANGE.raw_thread_status.load();
        window_seen = MOUSE_EXCHANGE.raw_window.load();
        return -1;  // the loop also ends on an error
    }
};

TEST_F(RawInput, the_window_is_published_while_the_loop_runs) {
    FakeUser32::set(WINDOW_CELLS.get_message, &LoopWatch::get_message);
    EXPECT_EQ(run_raw_input_thread(nullptr), RAW_EXIT_LOOP_ENDED);
    EXPECT_EQ(LoopWatch::status_seen, static_cast<std::uint8_t>(RawThreadStatus::Active));
    EXPECT_EQ(LoopWatch::window_seen, RAW_WINDOW);
}

TEST_F(RawInput, each_set_up_failure_ends_the_thread_with_its_code) {
    // `unbound` names an API cell to clear, or is null when the function is present and its call
    // is made to fail through the flags. Both ways of failing at one set-up step must give the
    // same exit code.
    struct Case {
        const char* what;
        bool class_fails;
        win::Dword class_error;
        bool window_fails;
        bool devices_fail;
        LazyWinFn* unbound;
        win::Dword exit;
    };
    // A class that already exists is no failure: registration belongs to the process, so a name
    // registered earlier can still be used to create the window. A missing SetThreadPriority is
    // tolerated too, since it affects only timing.
    const Case cases[] = {
        {"class refused", true, 5, false, false, nullptr, RAW_EXIT_NO_CLASS},
        {"class already registered in this process", true, ERROR_CLASS_ALREADY_EXISTS, false, false, nullptr,
         RAW_EXIT_LOOP_ENDED},
        {"no RegisterClassExW", false, 0, false, false, &WINDOW_CELLS.register_class_ex, RAW_EXIT_NO_CLASS},
        {"window refused", false, 0, true, false, nullptr, RAW_EXIT_NO_WINDOW},
        {"no CreateWindowExW", false, 0, false, false, &WINDOW_CELLS.create_window_ex, RAW_EXIT_NO_WINDOW},
        {"registration refused", false, 0, false, true, nullptr, RAW_EXIT_NOT_REGISTERED},
        {"no RegisterRawInputDevices", false, 0, false, false, &WINDOW_CELLS.register_raw_input_devices,
         RAW_EXIT_NOT_REGISTERED},
        {"no SetThreadPriority: still runs", false, 0, false, false, &WINDOW_CELLS.set_thread_priority,
         RAW_EXIT_LOOP_ENDED},
        {"no GetMessageW: the loop ends at once", false, 0, false, false, &WINDOW_CELLS.get_message,
         RAW_EXIT_LOOP_ENDED},
    };
    for (const Case& c : cases) {
        // A new fake for each row binds the cells again, including the one the row before cleared.
        // It must therefore exist before this row clears its own.
        FakeUser32 fresh;
        fresh.class_fails = c.class_fails;
        fresh.class_error = c.class_error;
        fresh.window_fails = c.window_fails;
        fresh.devices_fail = c.devices_fail;
        if (c.unbound != nullptr) FakeUser32::set(*c.unbound, static_cast<void*>(nullptr));
        // The thread function is called without the step that normally starts it, so the status is
        // set by hand to what that step leaves. Each exit, early or late, has to turn it into
        // `Ended`.
        MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Starting));
        EXPECT_EQ(run_raw_input_thread(nullptr), c.exit) << c.what;
        EXPECT_EQ(MOUSE_EXCHANGE.raw_thread_status.load(), static_cast<std::uint8_t>(RawThreadStatus::Ended))
            << c.what;
        EXPECT_EQ(MOUSE_EXCHANGE.raw_window.load(), 0u) << c.what;
    }
}

// ---- stage 3c: one window hooked, one thread started, a process -----------------

struct WindowHooks : ::testing::Test {
    EngineHarness h;
    std::unique_ptr<FakeUser32> user;

    void SetUp() override {
        h.put_file("marlinox.ini", "[mouse]\ncamera = native\n");
        ASSERT_TRUE(h.start().started);
        user = std::make_unique<FakeUser32>();
        // The hook is global and keeps its state from one test to the next. Its atomics cannot be
        // assigned as a whole, so a new object is built in the same place.
        new (&WINDOW_HOOK) WindowHook{};  // nothing subclassed yet
        MOUSE_EXCHANGE.raw_read_fn.store(reinterpret_cast<std::uintptr_t>(&FakeUser32::get_raw_input_data));
    }
    // One whole step with this window in front, of the game's process or another's.
    void step(bool focus, std::uintptr_t foreground = GAME_WINDOW) {
        // Set through `current` and not through `user`, because some tests put a fake of their own
        // in place of the fixture's.
        FakeUser32::current->foreground = foreground;
        // Focus is decided by the process that owns the foreground window, so any other process
        // id, here 777, means the game is not in front.
        h.game.foreground_process = focus ? OWN_PROCESS_ID : 777;
        h.frame_at(ms += 16);
    }
    std::uint64_t ms = 1000;
    std::uint8_t status() { return MOUSE_EXCHANGE.raw_thread_status.load(); }
    // The step's line of each window it hooked, since the last call.
    std::vector<std::string> hook_lines() {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            if (line.starts_with("MOUSE window hook")) out.push_back(line);
        return out;
    }
};

TEST_F(WindowHooks, the_first_focused_step_hooks_the_foreground_window_and_starts_the_thread) {
    // Without focus the foreground window belongs to another process, so it must be neither hooked
    // nor taken as a reason to start the thread.
    step(false);
    EXPECT_TRUE(user->procedure_sets.empty());
    EXPECT_TRUE(user->thread_bodies.empty());

    step(true);
    ASSERT_EQ(user->procedure_sets.size(), 1u);
    EXPECT_EQ(user->procedure_sets[0].first, GAME_WINDOW);
    EXPECT_EQ(user->procedure_sets[0].second, reinterpret_cast<std::int64_t>(&game_window_proc));
    // The former procedure has to be kept, because `game_window_proc` passes the game's messages
    // on to it.
    EXPECT_EQ(WINDOW_HOOK.previous_window_proc.load(), 0x140001000u);
    EXPECT_EQ(WINDOW_HOOK.game_window.load(), GAME_WINDOW);
    EXPECT_EQ(hook_lines(),
              std::vector<std::string>{"MOUSE window hook on window 0x6a3e (previous procedure 0x140001000)"});
    EXPECT_EQ(user->thread_bodies, std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(&run_raw_input_thread)});
    // The step itself goes no further than `Starting`; `Active` is set by the thread once its
    // window exists.
    EXPECT_EQ(status(), static_cast<std::uint8_t>(RawThreadStatus::Starting));

    // Another window in front later: still the one hook, still the one thread.
    user->window_procs[OTHER_WINDOW] = 0x150000000;
    step(true, OTHER_WINDOW);
    // An ended thread is not started again, so even with the window back in front the count stays
    // at 1.
    MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Ended));
    step(true);
    EXPECT_EQ(user->procedure_sets.size(), 1u);
    EXPECT_EQ(user->thread_bodies.size(), 1u);
}

TEST_F(WindowHooks, a_destroyed_window_lets_the_next_focused_step_hook_the_one_that_replaces_it) {
    step(true);
    ASSERT_EQ(WINDOW_HOOK.game_window.load(), GAME_WINDOW);
    // Discards the line of the first hook, so that the check at the end sees only the second.
    hook_lines();
    // Another window's end leaves the hook alone.
    game_window_proc(handle(OTHER_WINDOW), 0x82, 0, 0);
    EXPECT_EQ(WINDOW_HOOK.game_window.load(), GAME_WINDOW);

    send(0x82);  // WM_NCDESTROY
    EXPECT_EQ(user->previous_calls.back(), 0x82u) << "the game's procedure still gets the message";
    // WM_NCDESTROY is the last message a window receives. Clearing the handle marks the hook as
    // free, which is what lets the next focused step take another window.
    EXPECT_EQ(WINDOW_HOOK.game_window.load(), 0u);
    user->window_procs[OTHER_WINDOW] = 0x150000000;
    step(true, OTHER_WINDOW);
    ASSERT_EQ(user->procedure_sets.size(), 2u);
    EXPECT_EQ(user->procedure_sets[1].first, OTHER_WINDOW);
    EXPECT_EQ(WINDOW_HOOK.game_window.load(), OTHER_WINDOW);
    // The stored procedure has to change along with the window, or messages of the new window
    // would go to the old window's procedure.
    EXPECT_EQ(WINDOW_HOOK.previous_window_proc.load(), 0x150000000u);
    EXPECT_EQ(hook_lines(),
              std::vector<std::string>{"MOUSE window hook on window 0x7e4 (previous procedure 0x150000000)"});
    EXPECT_EQ(user->thread_bodies.size(), 1u);  // the raw-input thread stays the one
}

TEST_F(WindowHooks, the_thread_starts_only_when_it_can_serve) {
    // `before` and `after` are the thread status around two focused steps, and `threads` is how
    // many threads were created by them.
    struct Case {
        const char* what;
        const char* ini;
        bool reader;
        RawThreadStatus before;
        bool thread_fails;
        std::size_t threads;
        RawThreadStatus after;
    };
    // An empty ini leaves the camera at its default, which permits the thread, as the row with the
    // failing CreateThread shows by reaching `Ended`. That status also rules out a new attempt in
    // later frames. The row with `look` is the one that gets a thread.
    const Case cases[] = {
        {"camera = off", "[mouse]\ncamera = off\n", true, RawThreadStatus::NotStarted, false, 0,
         RawThreadStatus::NotStarted},
        {"no reader", "", false, RawThreadStatus::NotStarted, false, 0, RawThreadStatus::NotStarted},
        {"after Ended", "", true, RawThreadStatus::Ended, false, 0, RawThreadStatus::Ended},
        {"CreateThread fails", "", true, RawThreadStatus::NotStarted, true, 0, RawThreadStatus::Ended},
        {"camera = look", "[mouse]\ncamera = look\n", true, RawThreadStatus::NotStarted, false, 1,
         RawThreadStatus::Starting},
    };
    for (const Case& c : cases) {
        h.put_file("marlinox.ini", c.ini);
        load_config(h.state(), true);
        // The fake is shared by all rows, so its list is emptied before each one.
        user->thread_bodies.clear();
        user->thread_fails = c.thread_fails;
        MOUSE_EXCHANGE.raw_read_fn.store(c.reader ? reinterpret_cast<std::uintptr_t>(&FakeUser32::get_raw_input_data)
                                                  : 0);
        MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(c.before));
        step(true);
        // The second step would reveal a second start: with `look` the count must still be 1
        // afterwards.
        step(true);
        EXPECT_EQ(user->thread_bodies.size(), c.threads) << c.what;
        EXPECT_EQ(status(), static_cast<std::uint8_t>(c.after)) << c.what;
    }
}

TEST_F(WindowHooks, no_hook_without_a_way_to_pass_messages_on_or_without_a_procedure) {
    // `unbound` removes one function the hook needs, and `procedure` is what the window reports as
    // its current one. A value of 0 means there is nothing to pass messages on to, so the window
    // must be left as it is.
    struct Case {
        const char* what;
        LazyWinFn* unbound;
        std::int64_t procedure;
    };
    const Case cases[] = {
        {"no CallWindowProcW: every message would be swallowed", &WINDOW_CELLS.call_window_proc, 0x140001000},
        {"no SetWindowLongPtrW", &WINDOW_CELLS.set_window_long_ptr, 0x140001000},
        {"no GetWindowLongPtrW", &WINDOW_CELLS.get_window_long_ptr, 0x140001000},
        {"the procedure reads as 0", nullptr, 0},
    };
    for (const Case& c : cases) {
        FakeUser32 fresh;
        new (&WINDOW_HOOK) WindowHook{};
        fresh.window_procs[GAME_WINDOW] = c.procedure;
        if (c.unbound != nullptr) FakeUser32::set(*c.unbound, static_cast<void*>(nullptr));
        step(true);
        EXPECT_TRUE(fresh.procedure_sets.empty()) << c.what;
        // The handle stays 0 after a refusal, so the hook does not count as taken and a later step
        // may try again.
        EXPECT_EQ(WINDOW_HOOK.game_window.load(), 0u) << c.what;
    }
    // A later step with everything in place hooks.
    FakeUser32 fresh;
    new (&WINDOW_HOOK) WindowHook{};
    step(true);
    EXPECT_EQ(fresh.procedure_sets.size(), 1u);
}

TEST_F(WindowHooks, nothing_under_the_native_host) {
    // This step has focus and would otherwise hook the window and start the thread, so the flag
    // alone accounts for the empty lists. It is global and is put back right after the step,
    // before anything else can run under it.
    NATIVE_HOST.active.store(1);
    step(true);
    NATIVE_HOST.active.store(0);
    EXPECT_TRUE(user->procedure_sets.empty());
    EXPECT_TRUE(user->thread_bodies.empty());
}

}  // namespace
}  // namespace mx::controls::testing
