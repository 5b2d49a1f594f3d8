// The frame thread never waits on the disk: with the file threads running
// as the controls start starts them, the frames (and the slow steps inside
// them) make no file call of their own while they log, write F11's dump,
// record with F8 and reload a saved marlinox.ini; the file threads make
// them all.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/diagnostics/name_scan.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/tests/harness_disk.h"
#include "host/game/write_watch.h"

namespace mx::controls {
namespace {

using testing::DiskCalls;
using testing::EngineHarness;

constexpr const char* INI = "[foot]\nW = MOVE_UP_ONLY\n";

TEST(FrameDisk, no_frame_makes_a_file_call_while_the_writer_runs) {
    NAME_SCAN_RUNNING.store(1);  // no scan thread: its file is its own thread's anyway
    TIMELINE_COUNT.store(0);
    reset_write_watch_for_test();
    mx::testing::FileThreads threads;
    DiskCalls calls;  // outlives the harness, whose end ends the threads
    EngineHarness h;
    ASSERT_TRUE(testing::start_driven(h, INI));
    ASSERT_TRUE(file_writer_running() && file_reader_running()) << "started by the controls start";
    mx::testing::FileThreads::settle();
    testing::wrap_file_functions(calls);
    {
        testing::game_frame(h);  // the session's first slow step
        h.advance_ms(16);
        for (std::uint64_t save = 1; save <= 2; ++save)
            testing::play_busy_second(h, INI, save, [&] {
                calls.in_frame.store(true);
                testing::game_frame(h);
                calls.in_frame.store(false);
            });
        // The reload of the last save lands once the writer has examined it:
        // frames that give its thread the time of a real game's.
        for (int f = 0; f < 80; ++f) {
            testing::game_frame(h);
            h.advance_ms(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        mx::testing::FileThreads::settle();
    }
    EXPECT_EQ(calls.in_frames, std::vector<std::string>{});

    // Everything was done all the same, by the writer's thread.
    const std::vector<std::string> log = h.log_messages(1);
    auto logged = [&](const std::string& start) {
        int n = 0;
        for (const std::string& line : log) n += line.starts_with(start) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(logged("F11 dump 1: marlinox-dump-1.txt (written)"), 1);
    EXPECT_EQ(logged("F8 recording 1 started"), 1);
    EXPECT_EQ(logged("F8 recording 1 stopped (marlinox-timeline-1.txt)"), 1);
    EXPECT_EQ(logged("F8 recording 2 stopped (marlinox-timeline-2.txt)"), 1);
    // The start's load and the saves' (the writer's thread may come to the
    // first save's examination after the second save).
    EXPECT_GE(logged("CONFIG loaded:"), 2);
    EXPECT_NE(h.file("marlinox-timeline-2.txt").find("recording stopped after"), std::string::npos);
    EXPECT_TRUE(h.has_file("marlinox-dump-2.txt"));
    reset_write_watch_for_test();
    NAME_SCAN_RUNNING.store(0);
}

}  // namespace
}  // namespace mx::controls
