#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "host/tests/fake_exception.h"
#include "host/tests/fake_threads.h"
#include "host/tests/fake_win.h"
#include "host/game/write_watch.h"

namespace mx {
namespace {

using testing::FakeThread;
using testing::FakeThreads;

// DR7 bits of other breakpoints (L2, L3 and their RW/LEN fields) that the
// watch must leave as they are.
constexpr std::uint64_t FOREIGN_DR7 = 0x50 | 0xFF000000;

struct WriteWatch : ::testing::Test {
    FakeThreads fake;

    void SetUp() override {
        reset_write_watch_for_test();
        fake.threads = {
            {FakeThreads::OWN_THREAD, FakeThreads::OWN_PROCESS},
            {2, FakeThreads::OWN_PROCESS},
            {7, 555},  // another process
            {3, FakeThreads::OWN_PROCESS},
        };
        for (FakeThread& t : fake.threads) t.dr7 = FOREIGN_DR7;
    }
    void TearDown() override { reset_write_watch_for_test(); }

    FakeThread& thread(win::Dword id) { return *fake.by_id(id); }

    struct Registers {
        std::uint64_t dr0, dr1, dr7;
        bool operator==(const Registers&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Registers& r) {
            return out << std::hex << "{" << r.dr0 << ", " << r.dr1 << ", " << r.dr7 << "}";
        }
    };
    Registers registers(win::Dword id) { return {thread(id).dr0, thread(id).dr1, thread(id).dr7}; }

    enum class Write { NoHit, Recorded, Unrecorded };
    // Thread `id` writes watched word `slot`: a hit when that breakpoint is
    // on, whose context holds the thread's registers; the thread goes on
    // with the registers the handler left in it.
    Write write_by(win::Dword id, unsigned slot) {
        FakeThread& t = thread(id);
        if ((t.dr7 & (slot == 0 ? 0x1 : 0x4)) == 0) return Write::NoHit;
        testing::FakeException hit(win::EXCEPTION_SINGLE_STEP, 0x140001000, std::uint64_t{1} << slot);
        hit.context.dr0 = t.dr0;
        hit.context.dr1 = t.dr1;
        hit.context.dr7 = t.dr7;
        const win::Dword caller = fake.calling_thread;
        const std::uint32_t before = WATCH_HITS.count.load();
        fake.calling_thread = id;
        const std::int32_t result = record_watch_hit(&hit.pointers);
        fake.calling_thread = caller;
        EXPECT_EQ(result, -1);
        t.dr0 = hit.context.dr0;
        t.dr1 = hit.context.dr1;
        t.dr7 = hit.context.dr7;
        t.dr6 = hit.context.dr6;
        return WATCH_HITS.count.load() != before ? Write::Recorded : Write::Unrecorded;
    }
    // The events of one thread since the last look, which forgets them all.
    std::vector<std::string> thread_events(win::Dword id) {
        const std::string n = std::to_string(id);
        std::vector<std::string> events;
        for (const std::string& e : fake.events) {
            const bool open = e.rfind("open " + n + " ", 0) == 0;
            const bool other = e.size() > n.size() && e.compare(e.size() - n.size() - 1, n.size() + 1, " " + n) == 0;
            if (open || other) events.push_back(e);
        }
        fake.events.clear();
        return events;
    }
    static std::vector<std::string> arm_events(win::Dword id) {
        const std::string n = std::to_string(id);
        return {"open " + n + " access 26", "suspend " + n, "get context " + n, "set context " + n, "resume " + n};
    }
};

TEST_F(WriteWatch, arming_sets_both_words_aligned_down_to_8_in_every_other_thread_of_the_process) {
    WATCH_ADDR[0] = 0x12345678F;
    WATCH_ADDR[1] = 0x123456790;
    thread(2).dr2 = 0x7000;  // another breakpoint's
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread(2).dr2, 0x7000u);
    for (win::Dword id : {2u, 3u}) {
        EXPECT_EQ(thread(id).dr0, 0x123456788u);
        EXPECT_EQ(thread(id).dr1, 0x123456790u);
        EXPECT_EQ(thread(id).dr7, FOREIGN_DR7 | 0xD0001 | 0xD00004);
        EXPECT_EQ(thread(id).suspended, 0);
    }
    for (win::Dword id : {FakeThreads::OWN_THREAD, 7u}) {
        EXPECT_EQ(thread(id).dr0, 0u);
        EXPECT_EQ(thread(id).dr7, FOREIGN_DR7);
    }
    EXPECT_TRUE(fake.open_handles.empty());
    EXPECT_TRUE(fake.open_snapshots.empty());
    EXPECT_TRUE(std::all_of(fake.context_flags_asked.begin(), fake.context_flags_asked.end(),
                            [](win::Dword f) { return f == 0x100010; }));
}

TEST_F(WriteWatch, a_second_address_of_0_sets_only_the_first_breakpoint) {
    WATCH_ADDR[0] = 0x5000;
    thread(2).dr1 = 0xDEAD0;
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread(2).dr0, 0x5000u);
    EXPECT_EQ(thread(2).dr1, 0u);
    EXPECT_EQ(thread(2).dr7, FOREIGN_DR7 | 0xD0001);
}

// The watch's view of a game thread: disarming clears the threads that never
// wrote the words at once; one that wrote them is left alone (under Wine,
// stopping a thread while it takes a hit stops it for ever) and takes the
// watch off itself at its next write, which is not recorded.
TEST_F(WriteWatch, disarming_clears_every_thread_that_never_wrote_and_a_writer_at_its_next_write) {
    WATCH_ADDR[0] = 0x5000;
    WATCH_ADDR[1] = 0x6000;
    ASSERT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(write_by(2, 1), Write::Recorded);
    fake.events.clear();
    EXPECT_EQ(set_write_watch(false), 2u);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"open 3 access 26", "suspend 3", "get context 3",
                                                      "set context 3", "resume 3"}));
    EXPECT_EQ(registers(3), (Registers{0, 0, FOREIGN_DR7}));
    EXPECT_EQ(registers(2), (Registers{0x5000, 0x6000, FOREIGN_DR7 | 0xD0001 | 0xD00004}));

    const std::uint32_t hits = WATCH_HITS.count.load();
    EXPECT_EQ(write_by(2, 0), Write::Unrecorded);
    EXPECT_EQ(WATCH_HITS.count.load(), hits);
    EXPECT_EQ(thread(2).dr6, 0u);
    for (win::Dword id : {2u, 3u}) EXPECT_EQ(registers(id), (Registers{0, 0, FOREIGN_DR7})) << id;
    EXPECT_EQ(write_by(2, 0), Write::NoHit);
}

// The equipped weapon's block moved between two recordings: the second
// arming reaches every thread, and each one's write of the new words counts.
TEST_F(WriteWatch, a_second_arming_on_moved_words_arms_every_thread) {
    WATCH_ADDR[0] = 0x5000;
    WATCH_ADDR[1] = 0x5008;
    ASSERT_EQ(set_write_watch(true), 2u);
    ASSERT_EQ(write_by(2, 0), Write::Recorded);
    ASSERT_EQ(set_write_watch(false), 2u);
    ASSERT_EQ(write_by(2, 0), Write::Unrecorded);  // the old block, once more
    WATCH_ADDR[0] = 0x9000;
    WATCH_ADDR[1] = 0x9008;
    WATCH_HITS.count = 0;
    EXPECT_EQ(set_write_watch(true), 2u);
    for (win::Dword id : {2u, 3u}) {
        EXPECT_EQ(registers(id), (Registers{0x9000, 0x9008, FOREIGN_DR7 | 0xD0001 | 0xD00004})) << id;
        EXPECT_EQ(write_by(id, 1), Write::Recorded) << id;
    }
    EXPECT_EQ(WATCH_HITS.count.load(), 2u);
}

// A writer that still carries an earlier arming's words (it has not written
// since that recording stopped) is not stopped by the next arming while it
// may be writing them: its next write of them moves its watch to the armed
// words, unrecorded. Once it has not written them for a second, the arming
// moves it.
TEST_F(WriteWatch, a_writer_on_earlier_words_moves_itself_at_its_next_write_or_is_moved_once_quiet) {
    testing::FakeWindows clock;
    auto at_ms = [&](std::int64_t ms) { clock.performance_counter = ms * 10'000; };
    at_ms(0);
    WATCH_ADDR[0] = 0x5000;
    ASSERT_EQ(set_write_watch(true), 2u);
    at_ms(10);
    ASSERT_EQ(write_by(2, 0), Write::Recorded);
    at_ms(20);
    ASSERT_EQ(set_write_watch(false), 2u);

    at_ms(500);
    WATCH_ADDR[0] = 0x7000;
    fake.events.clear();
    EXPECT_EQ(set_write_watch(true), 1u);
    EXPECT_EQ(thread_events(2), std::vector<std::string>{});
    EXPECT_EQ(registers(2), (Registers{0x5000, 0, FOREIGN_DR7 | 0xD0001}));
    EXPECT_EQ(write_by(2, 0), Write::Unrecorded);
    EXPECT_EQ(registers(2), (Registers{0x7000, 0, FOREIGN_DR7 | 0xD0001}));
    EXPECT_EQ(write_by(2, 0), Write::Recorded);
    EXPECT_EQ(set_write_watch(true), 2u);  // now on these words
    EXPECT_EQ(thread_events(2), std::vector<std::string>{});

    // The block moves again while the writer is quiet: the arming at 500 ms
    // was the last to see it had written.
    at_ms(600);
    ASSERT_EQ(set_write_watch(false), 2u);
    WATCH_ADDR[0] = 0x8000;
    at_ms(1499);
    EXPECT_EQ(set_write_watch(true), 1u);
    EXPECT_EQ(thread_events(2), std::vector<std::string>{});
    at_ms(1500);
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread_events(2), arm_events(2));
    EXPECT_EQ(registers(2), (Registers{0x8000, 0, FOREIGN_DR7 | 0xD0001}));
}

// A thread that takes a hit while the walk stops it has decided for itself
// in that hit: its context is read but not written. Arming: a writer on
// earlier words moves itself; disarming: a thread that never wrote, stopped
// just past its first hit, took the watch off.
TEST_F(WriteWatch, a_thread_that_hits_as_it_is_stopped_is_left_to_that_hit) {
    testing::FakeWindows clock;
    WATCH_ADDR[0] = 0x5000;
    ASSERT_EQ(set_write_watch(true), 2u);
    ASSERT_EQ(write_by(2, 0), Write::Recorded);
    ASSERT_EQ(set_write_watch(false), 2u);
    clock.performance_counter = 5000 * 10'000;
    WATCH_ADDR[0] = 0x7000;
    const struct {
        bool arm;
        win::Dword thread;
        Registers after;
    } cases[] = {
        {true, 2, {0x7000, 0, FOREIGN_DR7 | 0xD0001}},
        {false, 3, {0, 0, FOREIGN_DR7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arm ? "arming" : "disarming");
        const std::string n = std::to_string(c.thread);
        bool written = false;
        fake.on_event = [&](const std::string& e) {
            if (e == "get context " + n && !written) written = write_by(c.thread, 0) == Write::Unrecorded;
        };
        fake.events.clear();
        EXPECT_EQ(set_write_watch(c.arm), 2u);
        fake.on_event = nullptr;
        EXPECT_TRUE(written);
        EXPECT_EQ(thread_events(c.thread),
                  (std::vector<std::string>{"open " + n + " access 26", "suspend " + n, "get context " + n,
                                            "resume " + n}));
        EXPECT_EQ(registers(c.thread), c.after);
    }
}

// The frame thread that arms may not be the one that disarms: the one that
// disarms keeps the watch it was given (it is never changed), and the next
// arming still knows it carries it.
TEST_F(WriteWatch, the_calling_thread_keeps_the_watch_it_carries) {
    WATCH_ADDR[0] = 0x5000;
    ASSERT_EQ(set_write_watch(true), 2u);
    fake.calling_thread = 2;
    fake.events.clear();
    EXPECT_EQ(set_write_watch(false), 2u);  // 1, never armed, and 3
    EXPECT_EQ(thread_events(2), std::vector<std::string>{});
    EXPECT_EQ(thread(2).dr0, 0x5000u);
    fake.calling_thread = FakeThreads::OWN_THREAD;
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread_events(2), std::vector<std::string>{});
}

// A thread that ended is forgotten: a new one given its id is armed anew.
TEST_F(WriteWatch, a_new_thread_with_an_ended_threads_id_is_armed_anew) {
    WATCH_ADDR[0] = 0x5000;
    ASSERT_EQ(set_write_watch(true), 2u);
    ASSERT_EQ(write_by(3, 0), Write::Recorded);
    fake.threads.erase(fake.threads.begin() + 3);  // thread 3
    EXPECT_EQ(set_write_watch(true), 1u);
    fake.threads.push_back({3, FakeThreads::OWN_PROCESS});
    fake.events.clear();
    WATCH_ADDR[0] = 0x7000;
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread_events(3), arm_events(3));
    EXPECT_EQ(thread(3).dr0, 0x7000u);
}

TEST_F(WriteWatch, past_the_limit_of_armed_threads_a_new_thread_is_not_armed) {
    for (win::Dword id = 10; fake.threads.size() < WATCH_THREAD_LIMIT + 3; ++id)
        fake.threads.push_back({id, FakeThreads::OWN_PROCESS});
    // Own thread and thread 7 of another process aside, the last one found no room.
    WATCH_ADDR[0] = 0x5000;
    EXPECT_EQ(set_write_watch(true), WATCH_THREAD_LIMIT);
    EXPECT_EQ(thread(fake.threads.back().id).dr0, 0u);
    EXPECT_EQ(thread(fake.threads.back().id).suspended, 0);
}

TEST_F(WriteWatch, threads_that_cannot_be_opened_stopped_or_set_are_not_counted) {
    fake.threads.push_back({4, FakeThreads::OWN_PROCESS});
    thread(2).opens = false;
    thread(3).suspends = false;
    thread(4).takes_context = false;
    WATCH_ADDR[0] = 0x5000;
    EXPECT_EQ(set_write_watch(true), 0u);
    EXPECT_EQ(thread(4).suspended, 0);  // resumed although its context was refused
    EXPECT_TRUE(fake.open_handles.empty());
}

TEST_F(WriteWatch, arming_registers_the_handler_once_as_the_first_handler) {
    WATCH_ADDR[0] = 0x5000;
    ASSERT_EQ(set_write_watch(true), 2u);
    ASSERT_EQ(set_write_watch(false), 2u);
    ASSERT_EQ(set_write_watch(true), 2u);
    ASSERT_EQ(fake.handlers.size(), 1u);
    EXPECT_EQ(fake.handlers[0].first, 1u);
    EXPECT_EQ(fake.handlers[0].second, &runtime_exception_handler);
}

TEST_F(WriteWatch, nothing_is_armed_while_the_handler_is_not_registered) {
    WATCH_ADDR[0] = 0x5000;
    fake.handler_result = nullptr;  // Windows refuses the handler
    EXPECT_EQ(set_write_watch(true), 0u);
    EXPECT_EQ(thread(2).dr0, 0u);
    EXPECT_EQ(thread(2).dr7, FOREIGN_DR7);

    // The registration is tried again on the next arm, and only then armed.
    fake.handler_result = reinterpret_cast<void*>(0xABC);
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread(2).dr0, 0x5000u);
    EXPECT_EQ(fake.handlers.size(), 1u);

    FakeThreads::remove(ADD_VECTORED_HANDLER_CELL);
    reset_write_watch_for_test();
    WATCH_ADDR[0] = 0x7000;
    EXPECT_EQ(set_write_watch(true), 0u);
    EXPECT_EQ(thread(2).dr0, 0x5000u);
}

TEST_F(WriteWatch, a_missing_thread_function_or_snapshot_gives_0_threads) {
    WATCH_ADDR[0] = 0x5000;
    fake.snapshot_fails = true;
    EXPECT_EQ(set_write_watch(true), 0u);
    fake.snapshot_fails = false;
    FakeThreads::remove(THREAD_FN_CELLS.set_thread_context);
    EXPECT_EQ(set_write_watch(true), 0u);
    EXPECT_EQ(thread(2).suspended, 0);
    EXPECT_EQ(thread(2).dr0, 0u);
}

win::ExceptionRecord single_step() {
    win::ExceptionRecord record{};
    record.code = win::EXCEPTION_SINGLE_STEP;
    return record;
}

struct Hit {
    win::Dword code;
    std::uint64_t dr6;
    std::uint64_t rip;
    std::int32_t result;
    std::uint64_t entry;  // recorded entry, when the result is -1
};

TEST(WatchHandler, records_only_single_steps_of_its_two_breakpoints) {
    const Hit cases[] = {
        // The code address stays exact, odd or even; bit 63 says which word.
        {0x80000004, 0x1, 0x140001235, -1, 0x140001235},
        {0x80000004, 0x1, 0x140001234, -1, 0x140001234},
        {0x80000004, 0x2, 0x140001235, -1, 0x8000000140001235},
        {0x80000004, 0x2, 0x140001234, -1, 0x8000000140001234},
        {0x80000004, 0xFFFF0FF2, 0x140001000, -1, 0x8000000140001000},
        {0x80000004, 0x4000, 0x140001000, 0, 0},  // a debugger's single step
        {0x80000004, 0x4, 0x140001000, 0, 0},     // DR2: not the watch's
        {0x80000003, 0x1, 0x140001000, 0, 0},     // a breakpoint instruction
        {0xC0000005, 0x1, 0x140001000, 0, 0},     // an access violation
    };
    for (const Hit& c : cases) {
        reset_write_watch_for_test();
        testing::FakeException e(c.code, c.rip, c.dr6);
        win::ThreadContext& ctx = e.context;
        EXPECT_EQ(record_watch_hit(&e.pointers), c.result) << std::hex << c.code << " " << c.dr6;
        if (c.result == -1) {
            EXPECT_EQ(WATCH_HITS.count.load(), 1u);
            EXPECT_EQ(WATCH_HITS.entries[0].load(), c.entry);
            EXPECT_EQ(ctx.dr6, 0u);
        } else {
            EXPECT_EQ(WATCH_HITS.count.load(), 0u);
            EXPECT_EQ(ctx.dr6, c.dr6);
        }
    }
    win::ExceptionRecord record = single_step();
    win::ThreadContext ctx{};
    win::ExceptionPointers no_context{&record, nullptr};
    win::ExceptionPointers no_record{nullptr, &ctx};
    EXPECT_EQ(record_watch_hit(&no_context), 0);
    EXPECT_EQ(record_watch_hit(&no_record), 0);
    EXPECT_EQ(record_watch_hit(nullptr), 0);
    reset_write_watch_for_test();
}

TEST(WatchHandler, the_ring_keeps_the_last_64_of_70_hits) {
    reset_write_watch_for_test();
    for (std::uint64_t hit = 1; hit <= 70; ++hit) {
        testing::FakeException e(win::EXCEPTION_SINGLE_STEP, hit << 4, 1);
        ASSERT_EQ(record_watch_hit(&e.pointers), -1);
    }
    EXPECT_EQ(WATCH_HITS.count.load(), 70u);
    for (unsigned slot = 0; slot < 64; ++slot) {
        std::uint64_t hit = slot < 6 ? 65 + slot : 1 + slot;
        EXPECT_EQ(WATCH_HITS.entries[slot].load(), hit << 4) << "slot " << slot;
    }
    reset_write_watch_for_test();
}

}  // namespace
}  // namespace mx
