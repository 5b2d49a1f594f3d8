#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/input/cursor.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/input/keys_state.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/input/raw_input_thread.h"
#include "host/tests/fake_win.h"
#include "host/input/window.h"
#include "standin/host/fake_image.h"

namespace mx {
namespace {

// DPI awareness contexts are pseudo-handles with small negative values, so the tests keep them as
// integers and cast only where a fake takes or returns one.
constexpr std::intptr_t SYSTEM_AWARE = -2;
constexpr std::intptr_t PER_MONITOR_V2 = -4;

// Handles here are bare numbers: the fakes record or compare them and never dereference them.
win::Handle handle(std::uintptr_t v) { return reinterpret_cast<win::Handle>(v); }

// The user32 side: a cursor with a display count, a window, a clip
// rectangle and the thread's DPI awareness. Every call that deals in screen
// coordinates records the awareness it ran under.
struct FakeUser {
    // The fakes carry no context argument, so they reach their state through this pointer. It
    // allows one live FakeUser at a time.
    static inline FakeUser* current = nullptr;

    int display_count = 0;  // the cursor shows while >= 0
    // Fails get_cursor_info alone, apart from calls_fail, so that the fallback to the plain cursor
    // position can be tested.
    bool cursor_info_ok = true;
    int show_false_calls = 0;
    int show_true_calls = 0;
    // Kept as integers, so a null cursor, which clears the image, is recorded as 0.
    std::vector<std::uintptr_t> set_cursor_args;
    std::vector<std::uintptr_t> load_cursor_ids;

    std::intptr_t dpi = SYSTEM_AWARE;
    // Makes set_thread_dpi return null even though it has switched the awareness.
    bool previous_is_null = false;
    int dpi_sets = 0;
    std::vector<std::intptr_t> dpi_during;

    // Fails the position, client and clip calls. The DPI switch and get_cursor_info ignore it.
    bool calls_fail = false;
    win::Point cursor{500, 500};
    int cursor_pos_calls = 0;
    int cursor_info_calls = 0;
    win::Rect client{0, 0, 800, 600};
    win::Point origin{100, 200};
    // An empty value makes get_clip_cursor fail.
    std::optional<win::Rect> clip = win::Rect{0, 0, 1920, 1080};
    std::vector<std::optional<win::Rect>> clip_calls;
    std::vector<win::Point> set_positions;

    win::Handle foreground = nullptr;
    bool iconic = false;

    // Runs ahead of the failure test in each fake that calls it, so a failing call leaves its
    // awareness on record too.
    static void during() { current->dpi_during.push_back(current->dpi); }

    static win::Handle MX_WINAPI set_thread_dpi(win::Handle context) {
        ++current->dpi_sets;
        std::intptr_t previous = current->dpi;
        current->dpi = reinterpret_cast<std::intptr_t>(context);
        return current->previous_is_null ? nullptr : reinterpret_cast<win::Handle>(previous);
    }
    // Returns the count after the change, as ShowCursor does: from 3, four hides return 2, 1, 0
    // and -1.
    static std::int32_t MX_WINAPI show_cursor(win::Bool show) {
        if (show) {
            ++current->show_true_calls;
            return ++current->display_count;
        }
        ++current->show_false_calls;
        return --current->display_count;
    }
    static win::Bool MX_WINAPI get_cursor_info(win::CursorInfo* info) {
        ++current->cursor_info_calls;
        during();
        // 24 is the size of the 64-bit cursor record. The caller has to fill in `size` before the
        // call, or it fails.
        if (!current->cursor_info_ok || info->size != 24) return 0;
        // Visibility follows from the count, so a wrapper that hides or shows sees the effect of
        // its own calls at the next query.
        info->flags = current->display_count >= 0 ? win::CURSOR_SHOWING : 0;
        info->position = current->cursor;
        return 1;
    }
    static win::Handle MX_WINAPI set_cursor(win::Handle cursor) {
        current->set_cursor_args.push_back(reinterpret_cast<std::uintptr_t>(cursor));
        return nullptr;
    }
    static win::Handle MX_WINAPI load_cursor(win::Handle instance, const char16_t* id) {
        if (instance != nullptr) return nullptr;
        // The id is a resource number passed in a pointer's place, so it is recorded without being
        // read as text.
        current->load_cursor_ids.push_back(reinterpret_cast<std::uintptr_t>(id));
        return handle(0xC0C0);
    }
    static win::Bool MX_WINAPI get_cursor_pos(win::Point* p) {
        during();
        ++current->cursor_pos_calls;
        if (current->calls_fail) return 0;
        *p = current->cursor;
        return 1;
    }
    static win::Bool MX_WINAPI set_cursor_pos(std::int32_t x, std::int32_t y) {
        during();
        // Recorded before the result is chosen, so a rejected move is listed as well.
        current->set_positions.push_back({x, y});
        return current->calls_fail ? 0 : 1;
    }
    static win::Bool MX_WINAPI get_client_rect(win::Handle, win::Rect* r) {
        during();
        if (current->calls_fail) return 0;
        *r = current->client;
        return 1;
    }
    static win::Bool MX_WINAPI client_to_screen(win::Handle, win::Point* p) {
        during();
        if (current->calls_fail) return 0;
        p->x += current->origin.x;
        p->y += current->origin.y;
        return 1;
    }
    static win::Bool MX_WINAPI get_clip_cursor(win::Rect* r) {
        during();
        if (current->calls_fail || !current->clip) return 0;
        *r = *current->clip;
        return 1;
    }
    static win::Bool MX_WINAPI clip_cursor(const win::Rect* r) {
        during();
        // A null rectangle releases the clip and is stored as an empty optional. Otherwise the
        // rectangle is copied, since the pointer need not outlive the call.
        current->clip_calls.push_back(r ? std::optional<win::Rect>(*r) : std::nullopt);
        return current->calls_fail ? 0 : 1;
    }
    static win::Handle MX_WINAPI get_foreground_window() { return current->foreground; }
    static win::Bool MX_WINAPI is_iconic(win::Handle) { return current->iconic ? 1 : 0; }

    FakeUser() {
        // Set before any cell is filled, because every fake dereferences it.
        current = this;
        set(USER_CELLS.set_thread_dpi_awareness_context, &set_thread_dpi);
        set(USER_CELLS.show_cursor, &show_cursor);
        set(USER_CELLS.get_cursor_info, &get_cursor_info);
        set(USER_CELLS.set_cursor, &set_cursor);
        set(USER_CELLS.load_cursor, &load_cursor);
        set(USER_CELLS.get_cursor_pos, &get_cursor_pos);
        set(USER_CELLS.set_cursor_pos, &set_cursor_pos);
        set(USER_CELLS.get_client_rect, &get_client_rect);
        set(USER_CELLS.client_to_screen, &client_to_screen);
        set(USER_CELLS.get_clip_cursor, &get_clip_cursor);
        set(USER_CELLS.clip_cursor, &clip_cursor);
        set(USER_CELLS.get_foreground_window, &get_foreground_window);
        set(USER_CELLS.is_iconic, &is_iconic);
        // Both counters are process-wide. A count left by an earlier test would make
        // undo_cursor_hides show the cursor too often.
        HIDE_COUNT.store(0);
        SHOW_COUNT.store(0);
    }
    ~FakeUser() {
        // The cells are reset first, so no wrapper can reach a fake once `current` is null.
        reset_wrapper_cells_for_test();
        current = nullptr;
    }
    // Stores the function as a bare address, so the compiler can't check it against the cell: the
    // fake's signature and calling convention must match what the wrapper calls. It needs no
    // FakeUser object, and other fixtures use it too.
    template <class Fn>
    static void set(LazyWinFn& cell, Fn fn) {
        cell.address.store(reinterpret_cast<std::uintptr_t>(fn));
    }
};

// Members are built in order and destroyed in reverse: FakeWindows exists before FakeUser installs
// its fakes, and FakeUser resets the cells before FakeWindows goes.
struct Cursor : ::testing::Test {
    testing::FakeWindows win;
    FakeUser user;
};

TEST_F(Cursor, hiding_drives_the_display_count_below_zero_and_the_undo_shows_as_often) {
    // From 3, four hides reach -1 and four shows return to 3. From 100 the limit stops at 36, with
    // the cursor still visible, and the undo makes the same 64 calls back to 100.
    struct Case {
        int display_count;
        int hides;
    } cases[] = {
        {3, 4},
        {0, 1},
        {-1, 0},    // already hidden: only the cursor image is cleared
        {100, 64},  // at most 64 calls
    };
    // HIDE_COUNT isn't reset here: each case relies on the undo of the one before having brought
    // it to 0.
    for (const Case& c : cases) {
        user.display_count = c.display_count;
        user.show_false_calls = user.show_true_calls = 0;
        user.set_cursor_args.clear();
        hide_cursor();
        // Exactly one null cursor is set, whatever the display count was.
        EXPECT_EQ(user.set_cursor_args, std::vector<std::uintptr_t>{0}) << c.display_count;
        EXPECT_EQ(user.show_false_calls, c.hides) << c.display_count;
        EXPECT_EQ(HIDE_COUNT.load(), c.hides) << c.display_count;
        undo_cursor_hides();
        EXPECT_EQ(user.show_true_calls, c.hides) << c.display_count;
        EXPECT_EQ(HIDE_COUNT.load(), 0);
        EXPECT_EQ(user.display_count, c.display_count);
    }
}

TEST_F(Cursor, hides_add_up_until_undone) {
    user.display_count = 3;
    hide_cursor();  // 4 calls, count -1
    // Stands for other code that showed the cursor again between the two hides. The second hide
    // adds 1 to -1, that is 2 calls, to the 4 already owed.
    user.display_count = 1;
    hide_cursor();  // 2 calls
    EXPECT_EQ(HIDE_COUNT.load(), 6);
    undo_cursor_hides();
    EXPECT_EQ(user.show_true_calls, 6);
    // The first undo brought the counter to 0, so a second has nothing to give back.
    undo_cursor_hides();
    EXPECT_EQ(user.show_true_calls, 6);
}

TEST_F(Cursor, hiding_without_cursor_info_only_clears_the_image) {
    user.display_count = 2;
    // First the query fails, then the function is missing altogether. In both cases visibility is
    // unknown, so the display count is left alone while the image is still cleared, which gives
    // the two set_cursor calls.
    user.cursor_info_ok = false;
    hide_cursor();
    EXPECT_EQ(user.show_false_calls, 0);
    win.unset(USER_CELLS.get_cursor_info);
    user.cursor_info_ok = true;
    hide_cursor();
    EXPECT_EQ(user.show_false_calls, 0);
    EXPECT_EQ(user.set_cursor_args.size(), 2u);
}

TEST_F(Cursor, showing_drives_the_display_count_to_zero_or_more) {
    // A cursor that already shows still gets one call, as 5 does. From -3 three calls reach 0;
    // from -100 the limit of 64 stops at -36.
    struct Case {
        int display_count;
        int shows;
    } cases[] = {{-3, 3}, {-1, 1}, {5, 1}, {-100, 64}};
    for (const Case& c : cases) {
        user.display_count = c.display_count;
        // No undo runs in this test, so the counter has to be cleared by hand for each case.
        SHOW_COUNT.store(0);
        user.show_true_calls = 0;
        show_cursor();
        EXPECT_EQ(user.show_true_calls, c.shows) << c.display_count;
        EXPECT_EQ(SHOW_COUNT.load(), c.shows) << c.display_count;
    }
}

TEST_F(Cursor, arrow_cursor_is_loaded_and_set) {
    set_arrow_cursor();
    // 0x7F00 is the system's arrow cursor, IDC_ARROW.
    EXPECT_EQ(user.load_cursor_ids, std::vector<std::uintptr_t>{0x7F00});
    EXPECT_EQ(user.set_cursor_args, std::vector<std::uintptr_t>{0xC0C0});
    // With no way to load the arrow, set_cursor must not run at all: passing it a null handle
    // would clear the image instead.
    win.unset(USER_CELLS.load_cursor);
    set_arrow_cursor();
    EXPECT_EQ(user.set_cursor_args.size(), 1u);
}

// Every screen-coordinate call runs per-monitor aware, and the thread's own
// awareness comes back whether the calls succeed or fail.
TEST_F(Cursor, dpi_awareness_is_per_monitor_during_each_call_and_restored_on_every_path) {
    // The results are thrown away because only the awareness matters here, and in the second pass
    // these calls are meant to fail.
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"get_cursor_pos", [] { (void)get_cursor_pos(); }},
        {"set_cursor_pos", [] { set_cursor_pos(1, 2); }},
        {"get_client_screen_rect", [] { (void)get_client_screen_rect(handle(0x10)); }},
        {"get_cursor_in_client", [] { (void)get_cursor_in_client(handle(0x10)); }},
        {"get_clip_rect", [] { (void)get_clip_rect(); }},
        {"clip_cursor", [] { clip_cursor(win::Rect{0, 0, 10, 10}); }},
        {"is_cursor_pinned", [] { (void)is_cursor_pinned(); }},
    };
    for (bool fail : {false, true}) {
        for (const Case& c : cases) {
            user.calls_fail = fail;
            user.dpi_during.clear();
            c.call();
            EXPECT_EQ(user.dpi, SYSTEM_AWARE) << c.name << (fail ? " failing" : "");
            // Without this, a wrapper that made no recorded call would pass the loop below with
            // nothing checked.
            ASSERT_FALSE(user.dpi_during.empty()) << c.name;
            for (std::intptr_t during : user.dpi_during) EXPECT_EQ(during, PER_MONITOR_V2) << c.name;
        }
    }
}

TEST_F(Cursor, a_null_previous_awareness_is_not_put_back_and_no_dpi_function_runs_the_call_unwrapped) {
    // SetThreadDpiAwarenessContext returns null when it fails, so there is no earlier value to
    // restore. One recorded switch shows that the wrapper didn't pass the null back.
    user.previous_is_null = true;
    (void)get_cursor_pos();
    EXPECT_EQ(user.dpi_sets, 1);
    win.unset(USER_CELLS.set_thread_dpi_awareness_context);
    // The first half left the fake per-monitor aware, since nothing was put back. It is reset so
    // that the next record shows the thread's own awareness.
    user.dpi = SYSTEM_AWARE;
    user.dpi_during.clear();
    EXPECT_TRUE(get_cursor_pos().has_value());
    EXPECT_EQ(user.dpi_during, std::vector<std::intptr_t>{SYSTEM_AWARE});
    EXPECT_EQ(user.dpi_sets, 1);
}

TEST_F(Cursor, client_rect_is_the_client_area_moved_to_its_screen_origin) {
    // The client area 0..800 by 0..600 moved by (100, 200) gives 100..900 by 200..800.
    std::optional<win::Rect> rect = get_client_screen_rect(handle(0x10));
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->left, 100);
    EXPECT_EQ(rect->top, 200);
    EXPECT_EQ(rect->right, 900);
    EXPECT_EQ(rect->bottom, 800);
    // A client area with no width or no height counts as no rectangle, and it leaves nothing to
    // scale a cursor position by.
    for (win::Rect empty : {win::Rect{0, 0, 800, 0}, win::Rect{0, 0, 0, 600}}) {
        user.client = empty;
        EXPECT_FALSE(get_client_screen_rect(handle(0x10)).has_value());
        EXPECT_EQ(get_cursor_in_client(handle(0x10)).state, CursorInClient::Unavailable);
    }
}

TEST_F(Cursor, cursor_in_client_is_clamped_to_the_unit_square_with_its_visibility) {
    // The client covers 100..900 by 200..800 on the screen. (500, 500) gives 400/800 and 300/600,
    // so 0.5 each. (-50, 2000) gives -150/800 and 1800/600, clamped to 0 and 1. (1000, 100) gives
    // 900/800 and -100/600, clamped to 1 and 0.
    struct Case {
        win::Point cursor;
        int display_count;
        float x, y;
        CursorInClient state;
    } cases[] = {
        {{500, 500}, 0, 0.5f, 0.5f, CursorInClient::Showing},
        {{100, 800}, -1, 0.0f, 1.0f, CursorInClient::Hidden},
        {{-50, 2000}, 0, 0.0f, 1.0f, CursorInClient::Showing},
        {{1000, 100}, 0, 1.0f, 0.0f, CursorInClient::Showing},
    };
    for (const Case& c : cases) {
        user.cursor = c.cursor;
        user.display_count = c.display_count;
        ClientCursor got = get_cursor_in_client(handle(0x10));
        EXPECT_FLOAT_EQ(got.x, c.x);
        EXPECT_FLOAT_EQ(got.y, c.y);
        EXPECT_EQ(got.state, c.state);
    }
    // The cursor record still succeeds here. It is the client rectangle that can't be had, and
    // without it there is no position to report.
    user.calls_fail = true;
    EXPECT_EQ(get_cursor_in_client(handle(0x10)).state, CursorInClient::Unavailable);
}

// Taking position and visibility from one record spares a second query. The fallback reports
// Hidden although the fake's count of 0 would mean showing, because a bare position says nothing
// about visibility.
TEST_F(Cursor, cursor_in_client_asks_the_system_once_unless_the_cursor_record_is_unavailable) {
    struct Case {
        const char* name;
        bool info_ok;
        int pos_calls, info_calls;
        CursorInClient state;
    } cases[] = {
        {"the record gives position and visibility", true, 0, 1, CursorInClient::Showing},
        {"a failed record falls back to the position, hidden", false, 1, 1, CursorInClient::Hidden},
    };
    for (const Case& c : cases) {
        user.cursor_info_ok = c.info_ok;
        user.cursor = {500, 500};
        // Cleared for each case, so the expected numbers count one wrapper call.
        user.cursor_pos_calls = user.cursor_info_calls = 0;
        ClientCursor got = get_cursor_in_client(handle(0x10));
        EXPECT_EQ(user.cursor_pos_calls, c.pos_calls) << c.name;
        EXPECT_EQ(user.cursor_info_calls, c.info_calls) << c.name;
        EXPECT_EQ(got.state, c.state) << c.name;
        EXPECT_FLOAT_EQ(got.x, 0.5f) << c.name;
        EXPECT_FLOAT_EQ(got.y, 0.5f) << c.name;
    }
}

TEST_F(Cursor, clip_rectangles_and_pinning) {
    clip_cursor(win::Rect{1, 2, 3, 4});
    clip_cursor(std::nullopt);
    ASSERT_EQ(user.clip_calls.size(), 2u);
    EXPECT_EQ(user.clip_calls[0]->right, 3);
    EXPECT_FALSE(user.clip_calls[1].has_value());
    // A clip 4 units across in either direction counts as pinned, and one of 5 by 5 doesn't. When
    // the clip can't be read, the cursor counts as free.
    struct Case {
        std::optional<win::Rect> clip;
        bool pinned;
    } cases[] = {
        {win::Rect{0, 0, 1920, 1080}, false},
        {win::Rect{500, 500, 504, 900}, true},
        {win::Rect{500, 500, 900, 504}, true},
        {win::Rect{500, 500, 505, 505}, false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        user.clip = c.clip;
        EXPECT_EQ(is_cursor_pinned(), c.pinned);
    }
}

TEST_F(Cursor, a_minimised_foreground_window_is_not_foreground) {
    win::Handle game = handle(0x10);
    // In the fourth case both handles are null and so equal, yet a null window must not pass for
    // the foreground one.
    struct Case {
        win::Handle window;
        win::Handle foreground;
        bool iconic;
        bool iconic_bound;
        bool expected;
    } cases[] = {
        {game, game, false, true, true},
        {game, game, true, true, false},
        {game, handle(0x20), false, true, false},
        {nullptr, nullptr, false, true, false},
        {game, game, true, false, true},  // without IsIconic it counts as not minimised
    };
    for (const Case& c : cases) {
        user.foreground = c.foreground;
        user.iconic = c.iconic;
        // Bound again in every case, because the case before may have removed it.
        if (c.iconic_bound) FakeUser::set(USER_CELLS.is_iconic, &FakeUser::is_iconic);
        else win.unset(USER_CELLS.is_iconic);
        EXPECT_EQ(is_foreground_window(c.window), c.expected);
    }
    // A missing IsIconic is tolerated, but without GetForegroundWindow no window counts as
    // foreground.
    win.unset(USER_CELLS.get_foreground_window);
    EXPECT_FALSE(is_foreground_window(game));
}

// ReadProcessMemory as the system does it: the kernel copies, so an address
// that is not mapped fails instead of faulting.
struct GameMemory : ::testing::Test {
    // Counts entries into the fake, which tells a read refused by the range test from one the
    // system call failed.
    static inline int reads = 0;
    // Takes one byte off the reported count while the call still returns success.
    static inline bool report_short = false;

    // The current process is a pseudo-handle with all bits set, that is -1.
    static win::Handle MX_WINAPI current_process() { return handle(~std::uintptr_t{0}); }
    static win::Bool MX_WINAPI read_process_memory(win::Handle, const void* address, void* buffer, std::size_t n,
                                                   std::size_t* done) {
        ++reads;
        // Both sides lie in this process. The cast is needed because iovec has no const form; the
        // remote side is only read.
        iovec local{buffer, n};
        iovec remote{const_cast<void*>(address), n};
        ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        *done = got < 0 ? 0 : static_cast<std::size_t>(got) - (report_short ? 1 : 0);
        // A short count is still reported as success, so the wrapper has to compare the count
        // itself.
        return got >= 0 ? 1 : 0;
    }

    void SetUp() override {
        // Static members keep their values from test to test, so they start afresh here.
        reads = 0;
        report_short = false;
        FakeUser::set(MEMORY_READ_CELLS.get_current_process, &current_process);
        FakeUser::set(MEMORY_READ_CELLS.read_process_memory, &read_process_memory);
    }
    void TearDown() override { reset_wrapper_cells_for_test(); }
};

TEST_F(GameMemory, addresses_outside_the_user_range_fail_without_a_system_call) {
    // The accepted start addresses run from 0x10000 to 0x7FFFFFFFFFFF, both included. A length of
    // zero is turned away before the system call even at a good address.
    struct Case {
        std::uint64_t address;
        std::size_t length;
        bool calls;
    } cases[] = {
        {0xFFFF, 8, false},
        {0x10000, 8, true},
        {0x7FFFFFFFFFFF, 8, true},  // the end is not tested against the length
        {0x800000000000, 8, false},
        {0xFFFFFFFFFFFFFFFF, 8, false},
        {0x10000, 0, false},
    };
    char buffer[8];
    for (const Case& c : cases) {
        reads = 0;
        (void)read_game_memory(c.address, buffer, c.length);
        // Only the number of calls is checked: whether an accepted address can really be read
        // depends on what is mapped there.
        EXPECT_EQ(reads, c.calls ? 1 : 0) << std::hex << c.address;
    }
}

TEST_F(GameMemory, a_read_succeeds_only_when_every_byte_came) {
    std::uint64_t value = 0x0123456789ABCDEF;
    EXPECT_EQ(read_game<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value)), value);
    // The system now reports 7 of 8 bytes with a success code, which must give no value rather
    // than a partly filled one.
    report_short = true;
    EXPECT_FALSE(read_game<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value)).has_value());
}

TEST_F(GameMemory, a_read_of_unmapped_memory_fails) {
    // Mapping a page and releasing it gives an address that lies in the user range but has nothing
    // behind it.
    long page = sysconf(_SC_PAGESIZE);
    void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    munmap(p, page);
    char buffer[16];
    EXPECT_FALSE(read_game_memory(reinterpret_cast<std::uintptr_t>(p), buffer, sizeof buffer));
    // One call shows that the failure came from the system, not from the range test.
    EXPECT_EQ(reads, 1);
}

TEST_F(GameMemory, without_the_system_functions_nothing_is_read) {
    std::uint64_t value = 1;
    char buffer[8];
    // SetUp has filled both cells. They are emptied, then only the read function is put back,
    // since reading needs the process handle as well.
    reset_wrapper_cells_for_test();
    EXPECT_FALSE(read_game_memory(reinterpret_cast<std::uintptr_t>(&value), buffer, 8));
    FakeUser::set(MEMORY_READ_CELLS.read_process_memory, &read_process_memory);
    EXPECT_FALSE(read_game_memory(reinterpret_cast<std::uintptr_t>(&value), buffer, 8));
    EXPECT_EQ(reads, 0);
}

struct KeyState : ::testing::Test {
    // Looking up a key that isn't there inserts 0, so keys a test doesn't mention are up.
    static inline std::map<std::int32_t, std::uint16_t> async_state;
    static inline int async_calls = 0;
    static std::int16_t MX_WINAPI get_async_key_state(std::int32_t key) {
        ++async_calls;
        // The stored word becomes signed, so 0x8000 comes back as a negative number, as from
        // GetAsyncKeyState.
        return static_cast<std::int16_t>(async_state[key]);
    }
    void SetUp() override {
        async_state.clear();
        async_calls = 0;
        FakeUser::set(USER_CELLS.get_async_key_state, &get_async_key_state);
    }
    // The native state is process-wide: left active, it would send later tests down the native
    // path, and GAME_IMAGE would keep the base of an image that test no longer holds.
    void TearDown() override {
        NATIVE_HOST.active.store(0);
        NATIVE_POINTER.focus.store(0);
        NATIVE_POINTER.held_buttons.store(0);
        GAME_IMAGE.store(0);
        reset_wrapper_cells_for_test();
    }
};

TEST_F(KeyState, on_windows_a_key_is_down_when_the_top_bit_of_its_async_state_is_set) {
    async_state[0x41] = 0x8000;
    async_state[0x42] = 0x0001;  // pressed since the last query, not held
    async_state[0x43] = 0x8001;
    EXPECT_TRUE(is_key_down(0x41));
    EXPECT_FALSE(is_key_down(0x42));
    EXPECT_TRUE(is_key_down(0x43));
    EXPECT_FALSE(is_key_down(0x44));
    // The fake still holds 0x41 as down, so the false answer comes from the missing function
    // alone.
    reset_wrapper_cells_for_test();
    EXPECT_FALSE(is_key_down(0x41));
}

// The game keeps two key-state arrays and flips between them; mouse buttons
// come from the native pointer, and only while it has the focus.
TEST_F(KeyState, on_the_native_host_keys_come_from_the_games_arrays_and_buttons_from_the_pointer) {
    std::optional<standin::FakeImage> image = standin::FakeImage::map();
    ASSERT_TRUE(image.has_value());
    image->place<std::uint8_t>(GAME_KEY_STATE_RVA + 3, 0x80);          // VK_CANCEL, first array
    image->place<std::uint8_t>(GAME_KEY_STATE_RVA + 0x41, 0x7F);       // every bit but the down bit
    image->place<std::uint8_t>(GAME_KEY_STATE_RVA + 256 + 0x41, 0x80); // 'A', second array
    image->place<std::uint8_t>(GAME_KEY_STATE_RVA + 1, 0x80);          // VK_LBUTTON in the array: not used
    NATIVE_HOST.active.store(1);
    GAME_IMAGE.store(image->base());
    // Key 3 is also down on the Windows side, so the case that expects it up fails if the native
    // path asks there.
    async_state[3] = 0x8000;

    // 0x141 mod 256 is 0x41. With flip 0 that entry holds 0x7F, so the key is up; used unreduced,
    // it would land on the 0x80 in the second array and read as down. A flip of 2 has bit 0 clear
    // and picks the first array again.
    struct Case {
        std::uint32_t flip;
        std::uint16_t key;
        bool down;
    } cases[] = {
        {0, 3, true}, {0, 0x41, false}, {0, 0x141, false},
        {1, 3, false}, {1, 0x41, true}, {1, 0x141, true},  // the key is taken mod 256
        {2, 3, true},  // only bit 0 of the flip word counts
    };
    for (const Case& c : cases) {
        image->place<std::uint32_t>(GAME_KEY_STATE_FLIP_RVA, c.flip);
        EXPECT_EQ(is_key_down(c.key), c.down) << c.flip << " " << c.key;
    }

    NATIVE_POINTER.held_buttons.store(1 | 8);  // left and X1
    // Both the pointer and the array have the left button down, so false shows that neither is
    // used without focus.
    EXPECT_FALSE(is_key_down(1));                // no focus
    NATIVE_POINTER.focus.store(1);
    EXPECT_TRUE(is_key_down(1));
    EXPECT_FALSE(is_key_down(2));
    EXPECT_FALSE(is_key_down(4));
    // Bit 3 answers for key 5, not key 4: the button keys are 1, 2, 4, 5 and 6, because 3 is
    // VK_CANCEL and comes from the arrays.
    EXPECT_TRUE(is_key_down(5));
    EXPECT_FALSE(is_key_down(6));
    EXPECT_EQ(async_calls, 0);

    GAME_IMAGE.store(0);
    // With flip 0 key 3 is down in the first array, so only the missing image address can make the
    // next answer false.
    image->place<std::uint32_t>(GAME_KEY_STATE_FLIP_RVA, 0);
    EXPECT_FALSE(is_key_down(3));
}

struct RawInputStart : ::testing::Test {
    testing::FakeWindows win;
    static inline std::vector<std::uintptr_t> created;  // body, argument, stack, flags, id pointer
    // SetUp doesn't reset this, so each test sets it before it starts a thread.
    static inline win::Handle result = nullptr;

    // Never runs, since the fake starts no thread. Only its address matters.
    static win::Dword MX_WINAPI body(void*) { return 0; }
    static win::Handle MX_WINAPI create_thread(void* attributes, std::size_t stack, win::ThreadProc proc,
                                               void* argument, win::Dword flags, win::Dword* id) {
        // Kept in parameter order: attributes, stack size, body, argument, flags, id pointer.
        created = {reinterpret_cast<std::uintptr_t>(attributes), stack, reinterpret_cast<std::uintptr_t>(proc),
                   reinterpret_cast<std::uintptr_t>(argument), flags, reinterpret_cast<std::uintptr_t>(id)};
        return result;
    }
    void SetUp() override {
        created.clear();
        win.set(THREAD_CELLS.create_thread, &create_thread);
    }
};

TEST_F(RawInputStart, starts_the_body_on_a_default_thread_and_closes_its_handle) {
    result = handle(0x777);
    EXPECT_TRUE(start_raw_input_thread(&body));
    // Everything but the body is zero: default security and stack size, no argument, an immediate
    // start, and no thread id asked for.
    EXPECT_EQ(created, (std::vector<std::uintptr_t>{0, 0, reinterpret_cast<std::uintptr_t>(&body), 0, 0, 0}));
    // Closing the handle doesn't stop the thread; it only gives up a reference that would
    // otherwise leak.
    EXPECT_EQ(win.closed, std::vector<std::uintptr_t>{0x777});
}

TEST_F(RawInputStart, a_failed_or_missing_create_thread_gives_false) {
    result = nullptr;
    EXPECT_FALSE(start_raw_input_thread(&body));
    // A null result is no handle, so there must be nothing to close.
    EXPECT_TRUE(win.closed.empty());
    win.unset(THREAD_CELLS.create_thread);
    // Emptied because the first half recorded a call. It has to stay empty now that the function
    // is gone.
    created.clear();
    EXPECT_FALSE(start_raw_input_thread(&body));
    EXPECT_TRUE(created.empty());
}

}  // namespace
}  // namespace mx
