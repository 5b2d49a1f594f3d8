#include "controls/step/run_log.h"

#include <gtest/gtest.h>

#include "controls/tests/engine_harness.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"
#include "host/win/win_api.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

std::string line_at(std::uint64_t start_ms, std::uint64_t now_ms, std::string_view text) {
    RunLog log;
    log.start_ms = start_ms;
    append_run_line(log, now_ms, text);
    return std::string(log.buffer.view());
}

TEST(RunLog, a_line_is_the_elapsed_seconds_in_eight_places_the_milliseconds_and_the_text) {
    struct Case {
        std::uint64_t start_ms, now_ms;
        std::string_view text;
        std::string line;
    } cases[] = {
        {0, 61'005, "X", "      61.005 X\n"},
        {0, 1'000'000'000, "X", " 1000000.000 X\n"},
        {0, 99'999'999'999, "X", "99999999.999 X\n"},
        {0, 100'000'000'000, "X", "100000000.000 X\n"},  // widens, never cut
        {5'000, 5'000, "X", "       0.000 X\n"},
        {5'000, 4'999, "X", "       0.000 X\n"},  // a clock before the start counts as 0
        {1'000, 13'345, "WEAPONS slots:", "      12.345 WEAPONS slots:\n"},
        {0, 61'005, "", "      61.005 \n"},  // an empty text keeps its prefix
    };
    for (const Case& c : cases) EXPECT_EQ(line_at(c.start_ms, c.now_ms, c.text), c.line) << c.now_ms;
}

TEST(RunLog, lines_take_the_clock_and_templates_format_their_arguments) {
    EngineHarness h({.with_image = false});
    RunLog log;
    h.set_ms(10'000);
    log.start_ms = 10'000;
    h.advance_ms(2'500);
    log_run_line(log, "START marlinox base={:#x}", std::uint64_t{0x140000000});
    log_run_line(log, "plain");
    EXPECT_EQ(log.buffer.view(), "       2.500 START marlinox base=0x140000000\n       2.500 plain\n");
}

struct OpenLog {
    EngineHarness h{{.with_image = false}};
    RunLog log;
    OpenLog() {
        auto create = required<win::CreateFileWFn>(RequiredFn::CreateFileW);
        log.handle = reinterpret_cast<std::uint64_t>(create(EngineHarness::path("marlinox-run1.log").c_str(),
                                                            win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                                            win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr));
        log.open = 1;
    }
    std::string file() { return h.file("marlinox-run1.log"); }
    bool flushed() { return h.win.flushed.size() == 1 && h.win.flushed[0] == EngineHarness::path("marlinox-run1.log"); }
};

TEST(RunLog, a_flush_of_16_mib_and_one_byte_takes_two_writes_then_flushes_the_file) {
    OpenLog f;
    f.log.buffer.append_repeated('x', 0x1000000 + 1);
    flush_run_log(f.log);
    EXPECT_EQ(f.h.win.write_requests, (std::vector<win::Dword>{0x1000000, 1}));
    EXPECT_EQ(f.file().size(), 0x1000001u);
    EXPECT_TRUE(f.flushed());
    EXPECT_TRUE(f.log.buffer.empty());
}

TEST(RunLog, a_failed_write_drops_the_rest_and_still_flushes) {
    OpenLog f;
    f.h.win.disk_room = 10;
    f.log.buffer.append_repeated('x', 0x1000000 + 100);
    flush_run_log(f.log);
    EXPECT_EQ(f.h.win.write_requests.size(), 1u);
    EXPECT_EQ(f.file(), std::string(10, 'x'));
    EXPECT_TRUE(f.flushed());
    EXPECT_TRUE(f.log.buffer.empty());
}

TEST(RunLog, without_a_file_the_lines_are_dropped) {
    EngineHarness h({.with_image = false});
    RunLog log;
    log_run_line(log, "CONFIG loaded");
    flush_run_log(log);
    EXPECT_TRUE(log.buffer.empty());
    EXPECT_TRUE(h.win.write_requests.empty());
    EXPECT_TRUE(h.win.flushed.empty());
}

// A disk slower than the game fills the file writer's queue (here a disk
// that stops answering): the blocks it had no room for are dropped, and the
// log says how many once per new count.
TEST(RunLog, blocks_dropped_by_a_full_file_writer_are_told_of_once_per_new_count) {
    mx::testing::FileThreads threads;
    OpenLog f;
    ASSERT_TRUE(mx::testing::FileThreads::start());
    const auto handle = reinterpret_cast<win::Handle>(f.log.handle);
    {
        mx::testing::StalledDisk disk;
        for (int i = 0; i < 258; ++i) {
            String block("x");
            (void)hand_write({handle, nullptr, false, false}, block);
            if (i == 0) {
                ASSERT_TRUE(disk.held(1)) << "the writer is in the first block's write";
            }
        }
    }
    mx::testing::FileThreads::settle();
    const std::string told = "FILES 2 block(s) for the files dropped so far: the disk is slower than the game";
    for (int flush = 0; flush < 2; ++flush) {
        log_run_line(f.log, "FRAME 1 per-frame steps in the last 250 ms");
        flush_run_log(f.log);
        mx::testing::FileThreads::settle();
    }
    const auto lines = EngineHarness::messages_of(f.file().substr(256));
    EXPECT_EQ(lines, (std::vector<std::string>{"FRAME 1 per-frame steps in the last 250 ms", told,
                                               "FRAME 1 per-frame steps in the last 250 ms"}));
}

}  // namespace
}  // namespace mx::controls
