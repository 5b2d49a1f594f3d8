/*
 * Drives the log through a fake Windows and checks the three places a line goes: the early copy in
 * memory, the open file and the debugger. The early copy exists so that a log opened beside the
 * executable can move to the game folder with its beginning intact; it ends once a move has been
 * tried. The start clock is set before lines are written, because each prefix counts from it. The
 * closing tests cover heap calls with and without a bound heap, and the panic path, which writes
 * through the same log.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/process/heap.h"
#include "host/process/log.h"
#include "host/tests/fake_win.h"

namespace mx {
namespace {

// The log state is process-wide, so it is reset on both sides of each test.
struct Log : ::testing::Test {
    testing::FakeWindows win;
    void SetUp() override { reset_log_for_test(); }
    void TearDown() override { reset_log_for_test(); }

    std::string early() const { return std::string(log_early_copy().data(), log_early_copy().size()); }
};

// Seconds are padded with spaces and milliseconds with zeros, so 1000061 ms becomes 1000.061.
// Seven digits of seconds widen the prefix instead of being cut.
TEST_F(Log, prefix_is_seconds_right_aligned_in_six_places_and_three_digit_milliseconds) {
    struct Case {
        std::uint64_t ms;
        const char* prefix;
    } cases[] = {
        {0, "     0.000 "},
        {2345, "     2.345 "},
        {1000061, "  1000.061 "},
        {1234567000, "1234567.000 "},
    };
    for (const Case& c : cases) {
        LogLine line;
        append_log_prefix(line, c.ms);
        EXPECT_EQ(std::string(line.bytes, line.len), c.prefix);
    }
}

// 52345 - 50000 gives 2345 ms, printed as 2.345. The debugger gets the same bytes as the early
// copy, line feed included.
TEST_F(Log, lines_count_from_the_start_clock) {
    win.tick = 50000;
    start_log_clock();
    win.tick = 52345;
    log_line("hello");
    EXPECT_EQ(early(), "     2.345 hello\n");
    ASSERT_EQ(win.debugger.size(), 1u);
    EXPECT_EQ(win.debugger[0], "     2.345 hello\n");
}

// The 11-byte prefix leaves 500 bytes for the message. The first line fits exactly and the second
// loses 100 of its 600 bytes, so both take 512 bytes with the line feed, 1024 together.
TEST_F(Log, a_line_holds_at_most_511_bytes_then_the_line_feed) {
    start_log_clock();
    std::string exact(511 - 11, 'x');  // the prefix is 11 bytes
    log_line(exact);
    log_line(std::string(600, 'y'));
    std::string text = early();
    std::size_t first = text.find('\n');
    EXPECT_EQ(first, 511u);
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(512 + 11, 500), std::string(500, 'y'));
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(Log, early_copy_keeps_the_first_8192_bytes_and_goes_to_the_head_of_the_moved_log) {
    start_log_clock();
    ASSERT_TRUE(open_first_log(u"C:\\exe\\marlinox.log"));
    // Even the shortest line takes 18 bytes, so a thousand of them run well past 8192 and the
    // early copy fills up before the move.
    for (int i = 0; i < 1000; ++i) log_line("line " + std::to_string(i));
    EXPECT_EQ(log_early_copy().size(), LOG_EARLY_COPY_SIZE);
    std::u16string folder = u"D:\\game\\";
    move_log_to_folder(folder);
    log_line("after the move");
    const std::string& moved = win.files[u"D:\\game\\marlinox.log"];
    EXPECT_EQ(moved.substr(0, LOG_EARLY_COPY_SIZE), win.files[u"C:\\exe\\marlinox.log"].substr(0, LOG_EARLY_COPY_SIZE));
    // Lines past the first 8192 bytes stay in the old file alone, so the new line follows directly
    // on the early copy.
    EXPECT_EQ(moved.substr(LOG_EARLY_COPY_SIZE), "     0.000 after the move\n");
    EXPECT_EQ(win.files[u"C:\\exe\\marlinox.log"].find("after the move"), std::string::npos);
    EXPECT_EQ(win.closed.size(), 1u);  // the first log's handle
}

// The file name adds 12 units to the folder's 588, for 600 in all, and the move is given up. The
// open log goes on in its old place and no second file is created.
TEST_F(Log, a_folder_of_588_units_keeps_the_log_beside_the_executable) {
    start_log_clock();
    ASSERT_TRUE(open_first_log(u"C:\\exe\\marlinox.log"));
    move_log_to_folder(std::u16string(588, u'a'));
    log_line("still here");
    EXPECT_EQ(win.files.size(), 1u);
    EXPECT_NE(win.files[u"C:\\exe\\marlinox.log"].find("still here"), std::string::npos);
    log_line("not copied");
    EXPECT_EQ(early().find("not copied"), std::string::npos);  // the early copy ended
}

// Reopening the same path would put the early copy into a file that already holds those lines. The
// single "one" and the lack of closed handles show that nothing was reopened.
TEST_F(Log, moving_to_the_same_file_keeps_the_open_log) {
    start_log_clock();
    ASSERT_TRUE(open_first_log(u"D:\\game\\marlinox.log"));
    log_line("one");
    move_log_to_folder(std::u16string(u"D:\\game\\"));
    log_line("two");
    EXPECT_EQ(win.files[u"D:\\game\\marlinox.log"], "     0.000 one\n     0.000 two\n");
    EXPECT_TRUE(win.closed.empty());
}

TEST_F(Log, without_a_file_lines_still_reach_the_early_copy_and_the_debugger) {
    win.refuse_create = true;
    start_log_clock();
    EXPECT_FALSE(open_first_log(u"C:\\exe\\marlinox.log"));
    log_line("kept");
    EXPECT_EQ(early(), "     0.000 kept\n");
    EXPECT_EQ(win.debugger.size(), 1u);
}

// The writer spins until go is set, so that its 2000 lines overlap the move. A handle picked up
// before the switch must not be used after it is closed; the fake counts such writes. Which file a
// line ends up in is left open.
TEST_F(Log, writers_racing_the_move_never_write_to_a_closed_handle) {
    start_log_clock();
    ASSERT_TRUE(open_first_log(u"C:\\exe\\marlinox.log"));
    std::atomic<bool> go{false};
    std::thread writer([&] {
        while (!go) {}
        for (int i = 0; i < 2000; ++i) log_line("w");
    });
    go = true;
    move_log_to_folder(std::u16string(u"D:\\game\\"));
    writer.join();
    EXPECT_EQ(win.writes_to_closed.load(), 0);
}

TEST(Heap, zero_bytes_gives_a_valid_block_and_unbound_heap_gives_none) {
    {
        testing::FakeWindows win;
        void* p = heap_alloc(0);
        EXPECT_NE(p, nullptr);
        heap_free(p);
        heap_free(nullptr);
        void* q = heap_realloc(nullptr, 0, 16);  // no HeapReAlloc: falls back to alloc + copy
        ASSERT_NE(q, nullptr);
        heap_free(q);
    }
    // The fake ended with the inner block, so no heap is bound here and the call must return null
    // instead of calling through an empty slot.
    EXPECT_EQ(heap_alloc(8), nullptr);
}

TEST(Panic, logs_the_position_and_message_then_parks_the_thread) {
    testing::FakeWindows win;
    reset_log_for_test();
    start_log_clock();
    std::atomic<bool> reached{false};
    std::thread t([&] {
        // The position is taken here, inside this file, which is why the logged text must name
        // log_test.cpp.
        PanicInfo info{"index out of range", SourcePos::current()};
        reached = true;
        handle_panic(info);
    });
    while (!reached) {}
    // The debugger output is the line's last stop before the thread parks:
    // once it is there the thread touches none of the fakes again.
    auto reached_debugger = [&] {
        std::lock_guard guard(win.mutex);
        return !win.debugger.empty();
    };
    // Waits in steps of about a millisecond, 5000 at most, so a panic that never logs fails the
    // checks below instead of hanging the run.
    for (int i = 0; i < 5000 && !reached_debugger(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string text(log_early_copy().data(), log_early_copy().size());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the prefix and the panic words.
    EXPECT_EQ(text.rfind("     0.000 PANIC: panicked at ", 0), 0u);
    EXPECT_NE(text.find("log_test.cpp:"), std::string::npos);
    EXPECT_NE(text.find(":\nindex out of range\n"), std::string::npos);
    // A join would never return, and destroying a thread object that is still joinable would
    // terminate the process.
    t.detach();  // parked for good, as in the game
}

}  // namespace
}  // namespace mx
