#include "host/process/file_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/tests/fake_file_threads.h"
#include "host/tests/fake_win.h"

namespace mx {
namespace {

struct FileWriterTest : ::testing::Test {
    testing::FakeWindows win;
    FileWriterTest() { reset_file_writer_for_test(); }
    ~FileWriterTest() override { reset_file_writer_for_test(); }

    win::Handle open(const char16_t* path) {
        return win.create_file(path, win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS, 0, nullptr);
    }
    WriteTicket append(win::Handle file, std::string_view text, bool flush = false, bool close = false) {
        String bytes(text);
        return hand_write({file, nullptr, flush, close}, bytes);
    }
    WriteTicket whole(const char16_t* path, std::string_view text) {
        String bytes(text);
        return hand_write({nullptr, path, false, false}, bytes);
    }
    bool outcome_line(win::Handle file, std::uint32_t ticket, std::string_view written, std::string_view failed) {
        String w(written), f(failed);
        return hand_outcome_line(file, ticket, w, f);
    }
};

TEST_F(FileWriterTest, without_its_thread_a_hand_off_is_written_at_once_and_its_outcome_known) {
    win::Handle log = open(u"run.log");
    WriteTicket t = append(log, "line 1\n", true);
    EXPECT_EQ(win.files[u"run.log"], "line 1\n");
    EXPECT_EQ(win.flushed, (std::vector<std::u16string>{u"run.log"}));
    EXPECT_EQ(t.written, std::optional<bool>(true));
    EXPECT_EQ(whole(u"dump.txt", "dump\n").written, std::optional<bool>(true));
    EXPECT_EQ(win.files[u"dump.txt"], "dump\n");
    win.refuse_create_paths.insert(u"other.txt.tmp");
    EXPECT_EQ(whole(u"other.txt", "x").written, std::optional<bool>(false));
    EXPECT_FALSE(outcome_line(log, 1, "said\n", "")) << "no writer to tell it";
}

// The files are written only when the writer runs, each in the order its
// bytes were handed, a flush after the bytes before it.
TEST_F(FileWriterTest, hand_offs_wait_for_the_writer_and_keep_each_files_order) {
    run_file_writer_inline_for_test();
    win::Handle log = open(u"run.log");
    win::Handle timeline = open(u"timeline.txt");
    String bytes("a\n");
    EXPECT_FALSE(hand_write({log, nullptr, false, false}, bytes).written.has_value());
    EXPECT_TRUE(bytes.empty()) << "the caller's buffer comes back empty";
    append(timeline, "1\n");
    append(log, "b\n", true);
    append(timeline, "2\n", true, true);
    whole(u"dump.txt", "dump\n");
    EXPECT_EQ(win.files[u"run.log"], "");
    EXPECT_EQ(win.files.count(u"dump.txt"), 0u);
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"run.log"], "a\nb\n");
    EXPECT_EQ(win.files[u"timeline.txt"], "1\n2\n");
    EXPECT_EQ(win.files[u"dump.txt"], "dump\n");
    EXPECT_EQ(win.flushed, (std::vector<std::u16string>{u"run.log", u"timeline.txt", u"dump.txt.tmp"}));
    EXPECT_EQ(win.open.count(reinterpret_cast<std::uintptr_t>(timeline)), 0u) << "closed after its last bytes";
    EXPECT_EQ(win.open.count(reinterpret_cast<std::uintptr_t>(log)), 1u);
}

TEST_F(FileWriterTest, a_full_queue_drops_and_counts_and_takes_blocks_again_once_written) {
    run_file_writer_inline_for_test();
    win::Handle log = open(u"run.log");
    std::size_t taken = 0;
    while (!append(log, "x").written.has_value()) ++taken;
    EXPECT_EQ(taken, 256u);
    EXPECT_EQ(append(log, "y").written, std::optional<bool>(false));
    EXPECT_EQ(file_writer_dropped(), 2u);
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"run.log"], std::string(256, 'x'));
    EXPECT_FALSE(append(log, "z").written.has_value());
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"run.log"].back(), 'z');
}

// A line that says whether a file was written is written after that file,
// with the outcome the writer saw.
TEST_F(FileWriterTest, an_outcome_line_tells_what_became_of_its_file) {
    run_file_writer_inline_for_test();
    win::Handle log = open(u"run.log");
    win.refuse_create_paths.insert(u"refused.txt.tmp");
    const WriteTicket good = whole(u"dump-1.txt", "dump\n");
    EXPECT_TRUE(outcome_line(log, good.id, "dump 1 written\n", "dump 1 FAILED\n"));
    const WriteTicket bad = whole(u"refused.txt", "dump\n");
    EXPECT_TRUE(outcome_line(log, bad.id, "dump 2 written\n", "dump 2 FAILED\n"));
    EXPECT_TRUE(outcome_line(log, bad.id, "retried: written\n", "")) << "an empty line says nothing";

    drain_file_writer_for_test();

    // A recording that lost a block: its closing block's outcome says so.
    win::Handle timeline = open(u"timeline.txt");
    win.disk_room = 0;
    append(timeline, "lost\n");
    drain_file_writer_for_test();
    win.disk_room.reset();
    const WriteTicket closed = append(timeline, "stopped\n", true, true);
    EXPECT_TRUE(outcome_line(log, closed.id, "recording stopped\n", "recording stopped FAILED\n"));
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"run.log"], "dump 1 written\ndump 2 FAILED\nrecording stopped FAILED\n");
}

// A file the writer creates: the create waits for the writer like any
// hand-off, its outcome is known once made, and the hand-offs that name it
// go to it until the one that closes it lets it go.
TEST_F(FileWriterTest, a_file_the_writer_creates_takes_the_hand_offs_that_name_it) {
    run_file_writer_inline_for_test();
    const WriteTicket created = hand_create(u"timeline.txt");
    ASSERT_FALSE(created.written.has_value());
    EXPECT_EQ(file_created(created.id), std::nullopt) << "not made yet";
    String bytes("header\n");
    hand_write({nullptr, nullptr, false, false, created.id}, bytes);
    EXPECT_EQ(win.files.count(u"timeline.txt"), 0u);
    drain_file_writer_for_test();
    EXPECT_EQ(file_created(created.id), std::optional<bool>(true));
    EXPECT_EQ(win.files[u"timeline.txt"], "header\n");
    bytes = String("stopped\n");
    const WriteTicket last = hand_write({nullptr, nullptr, true, true, created.id}, bytes);
    win::Handle log = open(u"run.log");
    EXPECT_TRUE(outcome_line(log, last.id, "written\n", "FAILED\n"));
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"timeline.txt"], "header\nstopped\n");
    EXPECT_EQ(win.files[u"run.log"], "written\n");
    EXPECT_EQ(win.open.size(), 1u) << "closed; only the log is open";
    EXPECT_EQ(file_created(created.id), std::optional<bool>(false)) << "let go at its close";

    // A create that fails: the hand-offs naming it write nothing and fail.
    win.refuse_create_paths.insert(u"refused.txt");
    const WriteTicket refused = hand_create(u"refused.txt");
    bytes = String("lost\n");
    const WriteTicket lost = hand_write({nullptr, nullptr, false, true, refused.id}, bytes);
    EXPECT_TRUE(outcome_line(log, refused.id, "created\n", "not created\n"));
    EXPECT_TRUE(outcome_line(log, lost.id, "written\n", "FAILED\n"));
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"run.log"], "written\nnot created\nFAILED\n");
    EXPECT_EQ(win.files.count(u"refused.txt"), 0u);
}

TEST_F(FileWriterTest, without_its_thread_a_create_is_made_at_once) {
    const WriteTicket created = hand_create(u"timeline.txt");
    EXPECT_EQ(created.written, std::optional<bool>(true));
    String bytes("line\n");
    EXPECT_EQ(hand_write({nullptr, nullptr, false, true, created.id}, bytes).written, std::optional<bool>(true));
    EXPECT_EQ(win.files[u"timeline.txt"], "line\n");
    EXPECT_TRUE(win.open.empty());
    win.refuse_create = true;
    EXPECT_EQ(hand_create(u"other.txt").written, std::optional<bool>(false));
}

// Work handed over runs in its turn among the blocks, on the writer; without
// the thread at once on the caller.
TEST_F(FileWriterTest, handed_work_runs_in_its_turn_among_the_blocks) {
    static std::string seen_log, seen_bytes;
    seen_log.clear();
    seen_bytes.clear();
    auto work = [](void* context, String& bytes) {
        seen_log = static_cast<testing::FakeWindows*>(context)->files[u"run.log"];
        seen_bytes = std::string(bytes.view());
    };
    win::Handle log = open(u"run.log");
    String text("now\n");
    EXPECT_TRUE(hand_work(work, &win, text));
    EXPECT_EQ(seen_bytes, "now\n") << "made at once without the thread";

    run_file_writer_inline_for_test();
    append(log, "before\n");
    text = String("handed\n");
    EXPECT_TRUE(hand_work(work, &win, text));
    EXPECT_TRUE(text.empty());
    append(log, "after\n");
    EXPECT_EQ(seen_bytes, "now\n");
    drain_file_writer_for_test();
    EXPECT_EQ(seen_bytes, "handed\n");
    EXPECT_EQ(seen_log, "before\n") << "after the blocks handed before it, before the ones after";
}

// A full queue drops a block, never a close nor the line that tells of a
// file: those wait after the queue, in their order, and a block handed
// while they wait is dropped too, so nothing overtakes them.
TEST_F(FileWriterTest, a_close_and_its_line_are_kept_past_a_full_queue_in_their_order) {
    run_file_writer_inline_for_test();
    win::Handle log = open(u"run.log");
    const WriteTicket created = hand_create(u"timeline.txt");
    drain_file_writer_for_test();
    ASSERT_EQ(file_created(created.id), std::optional<bool>(true));
    std::size_t taken = 0;
    while (!append(log, "x").written.has_value()) ++taken;
    ASSERT_EQ(taken, 256u);
    String last("stopped\n");
    const WriteTicket closed = hand_write({nullptr, nullptr, true, true, created.id}, last);
    EXPECT_FALSE(closed.written.has_value()) << "kept, its outcome to come";
    EXPECT_TRUE(outcome_line(log, closed.id, "recording stopped\n", "recording stopped FAILED\n"));
    EXPECT_EQ(append(log, "overtaking\n").written, std::optional<bool>(false)) << "dropped behind the kept ones";
    EXPECT_EQ(file_writer_dropped(), 2u);
    drain_file_writer_for_test();
    EXPECT_EQ(win.files[u"timeline.txt"], "stopped\n");
    EXPECT_EQ(win.files[u"run.log"], std::string(256, 'x') + "recording stopped\n");
    EXPECT_EQ(win.open.size(), 1u) << "closed; only the log is open";
    EXPECT_EQ(file_created(created.id), std::optional<bool>(false)) << "its slot let go";
    EXPECT_FALSE(append(log, "after\n").written.has_value()) << "the queue takes blocks again";
}

// Each stall of the disk fills the queue while a recording runs; its close
// is kept, so a file of the writer's own can still be created after eight
// of them (there are eight slots for them).
TEST_F(FileWriterTest, eight_stalls_that_fill_the_queue_leave_every_created_files_slot_free) {
    run_file_writer_inline_for_test();
    win::Handle log = open(u"run.log");
    for (int stall = 0; stall < 9; ++stall) {
        SCOPED_TRACE("stall " + std::to_string(stall));
        const std::u16string name = u"timeline-" + std::u16string(1, static_cast<char16_t>(u'1' + stall)) + u".txt";
        const WriteTicket created = hand_create(name.c_str());
        ASSERT_FALSE(created.written.has_value());
        drain_file_writer_for_test();
        ASSERT_EQ(file_created(created.id), std::optional<bool>(true)) << "could not create the file";
        while (!append(log, "x").written.has_value()) {
        }
        String none;
        hand_write({nullptr, nullptr, true, true, created.id}, none);
        drain_file_writer_for_test();
    }
    EXPECT_EQ(win.open.size(), 1u) << "every recording's file closed";
}

// The reads have a thread of their own: a write that never returns (a
// stalled disk) holds up neither a handed read nor the reader's own.
TEST(FileThreadsTest, a_write_that_never_returns_holds_up_no_read) {
    testing::FakeWindows win;
    testing::FileThreads threads;
    ASSERT_TRUE(testing::FileThreads::start());
    win::Handle log = win.create_file(u"run.log", win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS, 0, nullptr);
    testing::StalledDisk disk;
    String bytes("stuck\n");
    hand_write({log, nullptr, false, false}, bytes);
    ASSERT_TRUE(disk.held(1)) << "the writer is in the write";
    static std::atomic<int> handed{0}, standing{0};
    handed = 0;
    standing = 0;
    ASSERT_TRUE(hand_read([](void*) { ++handed; }, nullptr));
    ASSERT_TRUE(keep_reading([](void*) { ++standing; }, nullptr, 250));
    testing::FileThreads::settle_reads();
    EXPECT_EQ(handed.load(), 1);
    EXPECT_EQ(standing.load(), 1);
    win.tick += 250;
    testing::FileThreads::settle_reads();
    EXPECT_EQ(standing.load(), 2) << "every 250 ms of the tick clock";
    disk.go_on();
    testing::FileThreads::settle();
    EXPECT_EQ(win.files[u"run.log"], "stuck\n");
}

}  // namespace
}  // namespace mx
