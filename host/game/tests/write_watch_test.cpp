#include <gtest/gtest.h>

#include <algorithm>

#include "host/tests/fake_exception.h"
#include "host/tests/fake_threads.h"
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

// Under Wine a thread stopped or read while it takes a hit stops for ever, so
// disarming touches no thread: each takes the watch off itself at its next
// hit, which is not recorded, in the context it goes on with.
TEST_F(WriteWatch, disarming_touches_no_thread_and_each_drops_the_watch_at_its_next_hit) {
    WATCH_ADDR[0] = 0x5000;
    WATCH_ADDR[1] = 0x6000;
    ASSERT_EQ(set_write_watch(true), 2u);
    fake.events.clear();
    EXPECT_EQ(set_write_watch(false), 2u);
    EXPECT_TRUE(fake.events.empty());

    testing::FakeException late(win::EXCEPTION_SINGLE_STEP, 0x140001000, 0x2);
    late.context.dr0 = 0x5000;
    late.context.dr1 = 0x6000;
    late.context.dr7 = FOREIGN_DR7 | 0xD0001 | 0xD00004;
    EXPECT_EQ(record_watch_hit(&late.pointers), -1);
    EXPECT_EQ(WATCH_HITS.count.load(), 0u);
    EXPECT_EQ(late.context.dr0, 0u);
    EXPECT_EQ(late.context.dr1, 0u);
    EXPECT_EQ(late.context.dr7, FOREIGN_DR7);
    EXPECT_EQ(late.context.dr6, 0u);
}

// A thread that may still carry the watch is left alone by the next arming
// (counted when it carries it on the same words); one that has taken it off
// is armed again. A hit of an earlier arming's other words is not recorded
// and takes that watch off its thread.
TEST_F(WriteWatch, arming_leaves_alone_the_threads_that_still_carry_the_watch) {
    auto thread_events = [&] {
        std::vector<std::string> events;
        for (const std::string& e : fake.events)
            if (e != "add handler") events.push_back(e);
        fake.events.clear();
        return events;
    };
    auto hit_on = [&](win::Dword id, std::uint64_t dr0) {
        fake.calling_thread = id;
        testing::FakeException e(win::EXCEPTION_SINGLE_STEP, 0x140001000, 0x1);
        e.context.dr0 = dr0;
        EXPECT_EQ(record_watch_hit(&e.pointers), -1);
        fake.calling_thread = FakeThreads::OWN_THREAD;
        return e.context.dr0;
    };
    const std::vector<std::string> arm_2 = {"open 2 access 26", "suspend 2", "get context 2", "set context 2",
                                            "resume 2"};
    WATCH_ADDR[0] = 0x5000;
    ASSERT_EQ(set_write_watch(true), 2u);
    thread_events();
    ASSERT_EQ(set_write_watch(false), 2u);
    EXPECT_EQ(hit_on(2, 0x5000), 0u);  // thread 2 wrote; 3 did not
    EXPECT_EQ(set_write_watch(true), 2u);
    EXPECT_EQ(thread_events(), arm_2);

    // Other words: thread 3 still carries the old ones and is left out.
    ASSERT_EQ(set_write_watch(false), 2u);
    EXPECT_EQ(hit_on(2, 0x5000), 0u);
    WATCH_ADDR[0] = 0x7000;
    EXPECT_EQ(set_write_watch(true), 1u);
    EXPECT_EQ(thread_events(), arm_2);
    EXPECT_EQ(thread(3).dr0, 0x5000u);
    const std::uint32_t hits = WATCH_HITS.count.load();
    EXPECT_EQ(hit_on(3, 0x5000), 0u);
    EXPECT_EQ(hit_on(2, 0x7000), 0x7000u);
    EXPECT_EQ(WATCH_HITS.count.load(), hits + 1);
    EXPECT_EQ(set_write_watch(true), 2u);  // 2 carries the same words; 3 is armed again
    EXPECT_EQ(thread_events(), (std::vector<std::string>{"open 3 access 26", "suspend 3", "get context 3",
                                                         "set context 3", "resume 3"}));

    // A thread that ended is forgotten: a new one given its id is armed anew.
    fake.threads.erase(fake.threads.begin() + 3);  // thread 3
    EXPECT_EQ(set_write_watch(true), 1u);
    fake.threads.push_back({3, FakeThreads::OWN_PROCESS});
    EXPECT_EQ(set_write_watch(true), 2u);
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
