// The F8 recording's start and stop over the engine harness: the file is a
// file of the fake Windows, the player's equipped block comes from the weapon
// fixture, the write watch reaches the harness's fake threads and its hits
// come through the runtime's own handler.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "controls/diagnostics/timeline.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/tests/diagnostics_rig.h"
#include "controls/engine/controls_slot.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/weapon_game.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_exception.h"
#include "host/tests/fake_file_threads.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::WeaponGame;
using Lines = std::vector<std::string>;
using mx::testing::FakeThreads;

constexpr std::string_view STATE = "marlinox 1.0 foot | keys |";
constexpr const char* HEADER_COLUMNS = "recording 1: ms state layer | keys | actions | mouse";

struct Recording : ::testing::Test {
    EngineHarness h;
    WeaponGame g{*h.image};
    ControlsState state = h.fresh_state();
    std::uint64_t block = 0;

    void SetUp() override {
        TIMELINE_COUNT.store(0);
        reset_write_watch_for_test();
        h.threads.threads.push_back({2, FakeThreads::OWN_PROCESS});
        h.threads.threads.push_back({3, FakeThreads::OWN_PROCESS});
        g.build({});
        block = g.equipped_component;
        h.set_ms(1000);
    }
    void TearDown() override { reset_write_watch_for_test(); }

    void no_player() { h.image->place<std::uint64_t>(LOCAL_PLAYER_RVA, 0); }
    std::string start() { return std::string(start_timeline(state, h.image->base(), STATE).view()); }
    std::string stop() { return std::string(stop_timeline(state, h.image->base()).view()); }
    static std::string name(std::uint32_t n) { return "marlinox-timeline-" + std::to_string(n) + ".txt"; }
    Lines file_lines(std::uint32_t n = 1) {
        Lines out;
        const std::string all = h.file(name(n));
        for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(all.substr(at, end - at));
        return out;
    }
    // The lines of the stop summary: from "write watch off" to the end.
    Lines summary(std::uint32_t n = 1) {
        Lines all = file_lines(n), out;
        bool in = false;
        for (const std::string& l : all) {
            in = in || l.rfind("write watch off", 0) == 0;
            if (in) out.push_back(l);
        }
        return out;
    }
    mx::testing::FakeThread& thread(win::Dword id) { return *h.threads.by_id(id); }
    // A write of a watched word by a thread that carries the watch: the
    // hit's context holds the two watched words.
    static void hit(std::uint64_t code_after_write, unsigned slot) {
        mx::testing::FakeException e(win::EXCEPTION_SINGLE_STEP, code_after_write, slot == 0 ? 1 : 2);
        e.context.dr0 = WATCH_ADDR[0].load() & ~std::uint64_t{7};
        e.context.dr1 = WATCH_ADDR[1].load() & ~std::uint64_t{7};
        ASSERT_EQ(record_watch_hit(&e.pointers), -1);
    }
    static std::string hex(std::uint64_t v) { return std::string(format("{:#x}", v).view()); }
    // Whether a thread's write now would be recorded; once disarmed, its hit
    // takes the watch off the thread instead.
    static bool hit_is_recorded() {
        const std::uint32_t before = WATCH_HITS.count.load();
        hit(0x140002235, 0);
        return WATCH_HITS.count.load() != before;
    }
};

TEST_F(Recording, start_and_stop_frame_the_handed_in_lines_and_count_only_those) {
    EXPECT_EQ(start(), "F8 recording 1 started (marlinox-timeline-1.txt; F8 again stops it)");
    ASSERT_TRUE(state.timeline.has_value());
    const Timeline& t = *state.timeline;
    EXPECT_EQ(t.number, 1u);
    EXPECT_EQ(t.start_ms, 1000u);
    EXPECT_EQ(t.equipped_address, block);
    ASSERT_EQ(t.snapshot.size(), 464u);
    EXPECT_EQ(std::memcmp(t.snapshot.data(), reinterpret_cast<const void*>(block), 464), 0);
    EXPECT_EQ(file_lines(), (Lines{std::string(STATE), HEADER_COLUMNS}));

    append_timeline_text(*state.timeline, "     16 foot  | W |\n     32 foot  | |\n");
    append_timeline_text(*state.timeline, "");
    append_timeline_text(*state.timeline, "     48 foot  | S |\n");
    std::uintptr_t handle = 0;
    for (const auto& [h_, path] : h.win.open)
        if (path == EngineHarness::path(name(1))) handle = h_;
    h.set_ms(1250);
    EXPECT_EQ(stop(), "F8 recording 1 stopped (marlinox-timeline-1.txt)");
    EXPECT_FALSE(state.timeline.has_value());
    EXPECT_EQ(file_lines(), (Lines{std::string(STATE), HEADER_COLUMNS, "     16 foot  | W |", "     32 foot  | |",
                                   "     48 foot  | S |", "recording stopped after 250 ms, 3 lines"}));
    EXPECT_TRUE(h.win.flushed.back() == EngineHarness::path(name(1)));
    EXPECT_EQ(h.win.closed.back(), handle);
    // With the write_watch option off nothing touched the threads.
    EXPECT_EQ(thread(2).suspended, 0);
    EXPECT_EQ(thread(2).dr7, 0u);

    EXPECT_EQ(stop(), "");  // none runs
    EXPECT_EQ(file_lines().size(), 6u);

    // The clock standing before the start gives 0 ms.
    EXPECT_EQ(start(), "F8 recording 2 started (marlinox-timeline-2.txt; F8 again stops it)");
    h.set_ms(900);
    stop();
    EXPECT_EQ(file_lines(2).back(), "recording stopped after 0 ms, 0 lines");
}

TEST_F(Recording, a_file_that_cannot_be_created_uses_its_number_and_changes_nothing) {
    h.win.refuse_create = true;
    state.write_watch_on = 1;
    EXPECT_EQ(start(), "F8 recording: could not create the file");
    EXPECT_FALSE(state.timeline.has_value());
    EXPECT_FALSE(h.has_file(name(1)));
    EXPECT_EQ(thread(2).dr0, 0u);  // nothing armed

    h.win.refuse_create = false;
    EXPECT_EQ(start(), "F8 recording 2 started (marlinox-timeline-2.txt; F8 again stops it)");
    EXPECT_EQ(stop(), "F8 recording 2 stopped (marlinox-timeline-2.txt)");
    EXPECT_EQ(file_lines(2)[1], "recording 2: ms state layer | keys | actions | mouse");
    EXPECT_FALSE(h.has_file(name(1)));
}

TEST_F(Recording, a_recording_whose_writes_failed_says_so_at_its_stop) {
    struct Case {
        const char* name;
        void (*before_start)(EngineHarness&);
        void (*before_lines)(EngineHarness&);
        void (*before_stop)(EngineHarness&);
        const char* stop;
    } cases[] = {
        {"every write reached the file", nullptr, nullptr, nullptr, "F8 recording 1 stopped (marlinox-timeline-1.txt)"},
        {"a full disk at the start", [](EngineHarness& h) { h.win.disk_room = 10; }, nullptr,
         [](EngineHarness& h) { h.win.disk_room.reset(); }, "F8 recording 1 stopped (marlinox-timeline-1.txt FAILED)"},
        {"a frame's lines", nullptr, [](EngineHarness& h) { h.win.disk_room = 0; },
         [](EngineHarness& h) { h.win.disk_room.reset(); }, "F8 recording 1 stopped (marlinox-timeline-1.txt FAILED)"},
        {"the summary", nullptr, nullptr, [](EngineHarness& h) { h.win.disk_room = 4; },
         "F8 recording 1 stopped (marlinox-timeline-1.txt FAILED)"},
        {"the flush at the stop", nullptr, nullptr, [](EngineHarness& h) { h.win.refuse_flush = true; },
         "F8 recording 1 stopped (marlinox-timeline-1.txt FAILED)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIMELINE_COUNT.store(0);
        h.win.disk_room.reset();
        h.win.refuse_flush = false;
        if (c.before_start) c.before_start(h);
        ASSERT_EQ(start(), "F8 recording 1 started (marlinox-timeline-1.txt; F8 again stops it)");
        if (c.before_lines) c.before_lines(h);
        append_timeline_text(*state.timeline, "     16 foot  | W |\n");
        if (c.before_stop) c.before_stop(h);
        EXPECT_EQ(stop(), c.stop);
    }
}

TEST_F(Recording, the_snapshot_is_the_equipped_block_or_empty) {
    struct Case {
        const char* what;
        bool player;
        bool readable;
        std::size_t snapshot;
    } cases[] = {{"readable", true, true, 464}, {"unreadable", true, false, 0}, {"no player", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.timeline.reset();
        h.game.unreadable.clear();
        g.build({});
        block = g.equipped_component;
        if (!c.player) no_player();
        if (!c.readable) h.game.unreadable.push_back({block + 400, block + 401});
        start();
        ASSERT_TRUE(state.timeline.has_value());
        EXPECT_EQ(state.timeline->snapshot.size(), c.snapshot);
        EXPECT_EQ(state.timeline->equipped_address, c.player ? block : 0);
    }
}

TEST_F(Recording, the_watch_arms_on_the_two_words_and_the_stop_disarms_it) {
    state.write_watch_on = 1;
    start();
    EXPECT_EQ(file_lines()[2], "write watch on the equipped weapon (" + hex(block) + " +0x88 / +0x90) in 2 threads");
    for (win::Dword id : {2u, 3u}) {
        EXPECT_EQ(thread(id).dr0, block + 0x88);
        EXPECT_EQ(thread(id).dr1, block + 0x90);
    }
    append_timeline_text(*state.timeline, "     16 foot  | |\n");
    stop();
    EXPECT_EQ(summary(), (Lines{"write watch off (2 threads); 0 write(s) to the equipped weapon, last 64 by code address:",
                                "recording stopped after 0 ms, 1 lines"}));
    EXPECT_FALSE(hit_is_recorded());
}

// Which of the two settings at the start and at the stop disarm and
// summarise: the start's arming or the option at the stop.
TEST_F(Recording, the_stop_disarms_when_its_start_armed_or_the_option_is_on) {
    struct Case {
        const char* what;
        bool on_at_start;
        bool player;
        bool on_at_stop;
        bool watch_line;
        bool summary;
    } cases[] = {
        {"on, on", true, true, true, true, true},
        {"started on, stopped off", true, true, false, true, true},
        {"started off, stopped on", false, true, true, false, true},
        {"on without the block", true, false, true, false, true},
        {"off, off", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIMELINE_COUNT.store(0);
        // A game of its own: no thread carries an earlier case's watch.
        reset_write_watch_for_test();
        for (win::Dword id : {2u, 3u}) thread(id).dr0 = thread(id).dr1 = thread(id).dr7 = 0;
        g.build({});
        if (!c.player) no_player();
        state.write_watch_on = c.on_at_start;
        start();
        const Lines header = file_lines();
        EXPECT_EQ(header.size() == 3 && header[2].rfind("write watch on the equipped weapon", 0) == 0, c.watch_line);
        const std::uint64_t armed_dr0 = c.watch_line ? g.equipped_component + 0x88 : 0;
        EXPECT_EQ(thread(2).dr0, armed_dr0);
        state.write_watch_on = c.on_at_stop;
        stop();
        // Every other thread is left without the watch, armed before or not.
        const char* off = "write watch off (2 threads); 0 write(s) to the equipped weapon, last 64 by code address:";
        if (c.watch_line) {
            EXPECT_FALSE(hit_is_recorded());
        }
        const Lines s = summary();
        if (c.summary) {
            EXPECT_EQ(s, (Lines{off, "recording stopped after 0 ms, 0 lines"}));
        } else {
            EXPECT_TRUE(s.empty());
        }
    }
}

TEST_F(Recording, a_start_that_never_armed_does_not_report_an_earlier_ones_hits) {
    state.write_watch_on = 1;
    start();
    hit(h.image->base() + 0x2235, 0);
    hit(h.image->base() + 0x2235, 1);
    stop();
    EXPECT_EQ(summary(1)[0], "write watch off (2 threads); 2 write(s) to the equipped weapon, last 64 by code address:");

    state.write_watch_on = 0;
    start();
    state.write_watch_on = 1;
    stop();
    EXPECT_EQ(summary(2), (Lines{"write watch off (2 threads); 0 write(s) to the equipped weapon, last 64 by code address:",
                                 "recording stopped after 0 ms, 0 lines"}));
}

// 70 hits: the first six fall out of the ring; the rest are counted by exact
// code address, an address's slot 0 before its slot 1, the image's addresses
// as game+offset and one just past the image as itself.
TEST_F(Recording, the_summary_counts_the_rings_64_entries_by_exact_address_and_slot) {
    state.write_watch_on = 1;
    start();
    const std::uint64_t base = h.image->base();
    const std::uint64_t past_image = base + 0xC000000;
    for (int i = 1; i <= 70; ++i) {
        if (i <= 6)
            hit(base + 0x1000, 0);  // overwritten by hits 65 to 70
        else if (i <= 40)
            hit(base + 0x2235, 0);
        else if (i <= 60)
            hit(base + 0x2235, 1);
        else if (i <= 64)
            hit(base + 0x2234, 1);  // the odd address's even neighbour stays apart
        else
            hit(past_image, 0);
    }
    stop();
    EXPECT_EQ(summary(), (Lines{"write watch off (2 threads); 70 write(s) to the equipped weapon, last 64 by code address:",
                                "  game+0x2234 x4 (slot 1)", "  game+0x2235 x34 (slot 0)", "  game+0x2235 x20 (slot 1)",
                                "  " + hex(past_image) + " x6 (slot 0)", "recording stopped after 0 ms, 0 lines"}));
}

// With the file writer, the start hands the create over: the frames' text
// waits in memory until the writer has made it; then the watch is armed and
// the header goes ahead of that text, so the file reads as one written in
// place. A create that fails leaves no recording and nothing armed, as a
// start that could not create the file. The writer runs on its thread, its
// create held on the disk until the test lets it go.
TEST_F(Recording, the_writer_creates_the_file_and_the_frames_wait_for_it_in_memory) {
    mx::testing::FileThreads threads;
    ASSERT_TRUE(mx::testing::FileThreads::start());
    state.write_watch_on = 1;
    {
        mx::testing::StalledDisk disk(mx::testing::Stall::Creates, u"marlinox-timeline-1.txt");
        const PendingLine started = start_timeline(state, h.image->base(), STATE);
        EXPECT_EQ(started.view(), "") << "told once the writer has made the create";
        ASSERT_TRUE(state.timeline.has_value());
        ASSERT_TRUE(disk.held(1));
        append_timeline_text(*state.timeline, "     16 foot  | W |\n");
        EXPECT_TRUE(settle_recording(state));
        EXPECT_FALSE(h.has_file(name(1)));
        EXPECT_EQ(thread(2).dr0, 0u) << "not armed before the file is there";
    }
    mx::testing::FileThreads::settle();
    EXPECT_TRUE(settle_recording(state));
    EXPECT_EQ(thread(2).dr0, block + 0x88);
    append_timeline_text(*state.timeline, "     32 foot  | |\n");
    mx::testing::FileThreads::settle();
    EXPECT_EQ(file_lines(), (Lines{std::string(STATE), HEADER_COLUMNS,
                                   "write watch on the equipped weapon (" + hex(block) + " +0x88 / +0x90) in 2 threads",
                                   "     16 foot  | W |", "     32 foot  | |"}));
    stop_timeline(state, h.image->base());
    mx::testing::FileThreads::settle();
    EXPECT_EQ(file_lines().back(), "recording stopped after 0 ms, 2 lines");

    {
        std::lock_guard hold(h.win.mutex);
        h.win.refuse_create = true;
    }
    reset_write_watch_for_test();
    thread(2).dr0 = 0;  // a thread of its own since, which the watch never reached
    start_timeline(state, h.image->base(), STATE);
    append_timeline_text(*state.timeline, "     16 foot  | W |\n");
    mx::testing::FileThreads::settle();
    EXPECT_FALSE(settle_recording(state));
    EXPECT_FALSE(state.timeline.has_value());
    EXPECT_EQ(thread(2).dr0, 0u) << "nothing armed";
    EXPECT_FALSE(h.has_file(name(2)));
    {
        std::lock_guard hold(h.win.mutex);
        h.win.refuse_create = false;
    }
    EXPECT_EQ(start(), "") << "recording 3 waits for its create";
    mx::testing::FileThreads::settle();
    EXPECT_TRUE(settle_recording(state));
    EXPECT_TRUE(h.has_file(name(3)));
    stop_timeline(state, h.image->base());
    mx::testing::FileThreads::settle();
}

// ---- F8 over whole steps, with the file threads the controls start starts ----

using mx::testing::Stall;
using mx::testing::StalledDisk;

struct F8WithTheFileThreads : ::testing::Test {
    mx::testing::FileThreads file_threads;  // before the rig: its start starts them
    testing::DiagnosticsRig rig;
    WeaponGame g{*rig.h.image};
    std::uint64_t block = 0;

    void SetUp() override {
        TIMELINE_COUNT.store(0);
        reset_write_watch_for_test();
        rig.h.threads.threads.push_back({2, FakeThreads::OWN_PROCESS});
        rig.start("[options]\nwrite_watch = on\n[foot]\nW = MOVE_UP_ONLY\nA = MOVE_LEFT_ONLY\n");
        ASSERT_TRUE(file_writer_running());
        g.build({});
        block = g.equipped_component;
        rig.h.slow_step();  // the write_watch option goes to the diagnostics here
        mx::testing::FileThreads::settle();
    }
    void TearDown() override { reset_write_watch_for_test(); }

    void press_f8() {
        rig.step({F8_KEY});
        rig.step({});
    }
    // The F8 lines of the run log, once the writer has written what it was given.
    Lines f8_lines() {
        rig.h.slow_step();
        mx::testing::FileThreads::settle();
        Lines out;
        for (const std::string& line : rig.h.log_messages(1))
            if (line.rfind("F8 ", 0) == 0) out.push_back(line);
        return out;
    }
    Lines file_lines(std::uint32_t n) {
        Lines out;
        const std::string all = rig.h.file("marlinox-timeline-" + std::to_string(n) + ".txt");
        for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(all.substr(at, end - at));
        return out;
    }
    static std::string started(std::uint32_t n) {
        return "F8 recording " + std::to_string(n) + " started (marlinox-timeline-" + std::to_string(n) +
               ".txt; F8 again stops it)";
    }
};

// A stop that comes before the writer made the recording's create gives the
// file a short recording has: the header with the watch's line, and the
// watch's summary.
TEST_F(F8WithTheFileThreads, a_stop_before_the_file_is_created_writes_the_header_with_the_watch_line) {
    {
        StalledDisk disk(Stall::Creates, u"marlinox-timeline-1.txt");
        press_f8();
        ASSERT_TRUE(disk.held(1)) << "the create waits on the disk";
        rig.step({'W'});
        press_f8();
    }
    EXPECT_EQ(f8_lines(), (Lines{started(1), "F8 recording 1 stopped (marlinox-timeline-1.txt)"}));
    const Lines lines = file_lines(1);
    ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "write watch on the equipped weapon (" + Recording::hex(block) + " +0x88 / +0x90) in 1 threads");
    EXPECT_EQ(lines[lines.size() - 2],
              "write watch off (1 threads); 0 write(s) to the equipped weapon, last 64 by code address:");
    EXPECT_TRUE(lines.back().starts_with("recording stopped after ")) << lines.back();
}

// The writer may answer a failed create between the step's timeline stage
// and its developer keys: the press then finds no recording and starts one,
// as after a create that failed at once.
TEST_F(F8WithTheFileThreads, a_press_that_finds_the_create_failed_starts_the_next_recording) {
    {
        std::lock_guard hold(rig.h.win.mutex);
        rig.h.win.refuse_create_paths.insert(EngineHarness::path("marlinox-timeline-1.txt"));
    }
    {
        StalledDisk disk(Stall::Creates, u"marlinox-timeline-1.txt");
        press_f8();
        ASSERT_TRUE(disk.held(1));
    }
    mx::testing::FileThreads::settle();  // the create failed; no step has seen it yet
    ControlsState& state = rig.h.state();
    CONTROLS_SLOT.step_lock.lock();
    for (const PendingLine& line : run_dev_tools(state, state, rig.h.image->base(), false, true, "state", state.action_table))
        log_pending_line(state.run_log, line);
    CONTROLS_SLOT.step_lock.unlock();
    EXPECT_EQ(f8_lines(), (Lines{"F8 recording: could not create the file", started(2)}));
    EXPECT_TRUE(rig.h.state().timeline.has_value());
}

// A disk stalled while a recording runs: the frames' blocks fill the queue
// and are dropped, the stop's close and its line are kept. Eight such
// stalls leave nothing held: the next recording on a healthy disk starts,
// and every press has its line.
TEST_F(F8WithTheFileThreads, eight_stalls_of_a_recording_keep_every_stop_and_the_next_recording_starts) {
    for (std::uint32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE("recording " + std::to_string(n));
        press_f8();
        mx::testing::FileThreads::settle();
        {
            StalledDisk disk;
            for (int f = 0; f < 300; ++f) rig.step({f % 2 == 0 ? std::uint16_t{'W'} : std::uint16_t{'A'}});
            rig.h.slow_step();
            press_f8();
            EXPECT_GT(file_writer_dropped(), 0u) << "the queue was full";
        }
        mx::testing::FileThreads::settle();  // the disk back, the writer catches up
    }
    press_f8();
    Lines want;
    for (std::uint32_t n = 1; n <= 8; ++n) {
        want.push_back(started(n));
        want.push_back("F8 recording " + std::to_string(n) + " stopped (marlinox-timeline-" + std::to_string(n) +
                       ".txt FAILED)");
    }
    want.push_back(started(9));
    EXPECT_EQ(f8_lines(), want);
    EXPECT_TRUE(rig.h.has_file("marlinox-timeline-9.txt"));
}

}  // namespace
}  // namespace mx::controls
