// F11 and F8 through whole per-frame steps: the keys in the game's key
// state, the window focus, the run-log lines and the files written.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <map>
#include <string>
#include <vector>

#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/name_scan.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/diagnostics/tests/diagnostics_rig.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/slow_step.h"
#include "controls/exchange/mouse_exchange.h"
#include "host/game/write_watch.h"
#include "host/process/clock.h"
#include "host/process/file_writer.h"
#include "host/win/win_cells.h"

namespace mx::controls {
namespace {

using testing::DiagnosticsRig;

// Plays key presses by giving each rig step the full set of keys that are down, then reads the
// outcome from the run log, the fake files and the shared counters. A name scan that a press
// starts does not run by itself: its request waits in ScanThreads until finish_one runs it on the
// test's own thread, so a test can keep a scan open across frames. The counters, the running flag
// and the ScanThreads members outlive a test, so they are reset before the rig starts. The last
// test plays one session twice, with and without the file writer, and compares the files.
constexpr std::uint16_t F11 = F11_KEY;
constexpr std::uint16_t F8 = F8_KEY;

constexpr const char* SCAN_STARTED = "started (marlinox-names-*.txt when done)";

// The whole run-log line expected for press n. The defaults describe a press whose dump was
// written and whose scan got a thread, so a test names only the part that differs.
std::string f11_line(int n, const char* result = "written", const char* scan = SCAN_STARTED) {
    return "F11 dump " + std::to_string(n) + ": marlinox-dump-" + std::to_string(n) + ".txt (" + result +
           "); menu trees asked; name scan " + scan;
}

// CreateThread's fake: the scan threads it was asked for, each run only
// when the test says so. The raw-input thread (no argument) gets none.
struct ScanThreads {
    static inline std::vector<void*> pending;
    static inline int created = 0;
    static inline bool fail = false;
    // Returns null both for the forced failure and for a thread without an argument, and neither
    // is counted or queued. A successful call gets a handle that is not null and differs from the
    // others, 0x7EA1 for the first.
    static win::Handle MX_WINAPI create(void*, std::size_t, win::ThreadProc, void* argument, win::Dword, win::Dword*) {
        if (fail || argument == nullptr) return nullptr;
        ++created;
        pending.push_back(argument);
        return reinterpret_cast<win::Handle>(std::uintptr_t{0x7EA0} + created);
    }
    // The walk finds no region: the scans here write their file at once.
    static std::size_t MX_WINAPI no_regions(const void*, void*, std::size_t) { return 0; }
    // Runs the oldest pending scan to its end, as its thread would.
    static void finish_one() {
        // Needs a pending scan, since front() on an empty vector is undefined. A test calls this
        // only after a press that started one.
        void* argument = pending.front();
        pending.erase(pending.begin());
        scan_input_names(static_cast<NameScanRequest*>(argument));
    }
};

struct DevTools : ::testing::Test {
    DiagnosticsRig rig;
    DevTools() {
        // File numbers come from these process-wide counts, so without the reset the names
        // expected below, which begin at 1, would depend on the tests run before.
        NAME_SCAN_RUNNING.store(0);
        NAME_SCAN_COUNT.store(0);
        TIMELINE_COUNT.store(0);
        reset_write_watch_for_test();
        ScanThreads::pending.clear();
        ScanThreads::created = 0;
        ScanThreads::fail = false;
        // The fakes go in before rig.start, so a thread asked for during the start already meets
        // this create function.
        mx::testing::FakeWindows::set(THREAD_CELLS.create_thread, &ScanThreads::create);
        mx::testing::FakeWindows::set(RequiredFn::VirtualQuery, &ScanThreads::no_regions);
        rig.start("[foot]\nW = MOVE_UP_ONLY\nA = MOVE_LEFT_ONLY\n");
    }
    // Scans a test left pending are run here, while rig is still alive: members are destroyed only
    // after this body, and the scans write into the rig's fake files.
    ~DevTools() override {
        while (!ScanThreads::pending.empty()) ScanThreads::finish_one();
        reset_write_watch_for_test();
    }
    // Takes the run-log lines that are new since the last call, so each expectation covers only
    // the steps in between. Lines of other kinds are dropped and do not come back in a later call.
    std::vector<std::string> dev_lines() {
        std::vector<std::string> out;
        for (const std::string& line : rig.h.new_lines())
            if (line.rfind("F11 ", 0) == 0 || line.rfind("F8 ", 0) == 0) out.push_back(line);
        return out;
    }
    std::uint32_t trees_asked() const { return MENU_POINTER.tree_requests.load(); }
};

TEST_F(DevTools, a_held_f11_dumps_once_and_the_next_press_takes_the_next_number) {
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(1)});
    // Five more frames with the key still down must add nothing; the empty step after them is the
    // release that makes the next F11 a new press.
    for (int i = 0; i < 5; ++i) rig.step({F11});
    rig.step({});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{});
    EXPECT_EQ(trees_asked(), 1u);
    // Ends the first scan. Otherwise the second press would log "already running" instead of the
    // started text that f11_line(2) expects.
    ScanThreads::finish_one();

    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(2)});
    EXPECT_EQ(trees_asked(), 2u);
    EXPECT_TRUE(rig.h.has_file("marlinox-dump-1.txt"));
    EXPECT_TRUE(rig.h.has_file("marlinox-dump-2.txt"));
}

TEST_F(DevTools, f11_during_a_scan_dumps_and_asks_for_the_trees_but_starts_no_second_scan) {
    rig.step({F11});
    rig.step({});
    // The first scan is still waiting in ScanThreads here, which is what makes this press find one
    // running.
    rig.step({F11});
    EXPECT_EQ(dev_lines(), (std::vector<std::string>{f11_line(1), f11_line(2, "written", "already running")}));
    EXPECT_EQ(ScanThreads::created, 1);
    EXPECT_TRUE(rig.h.has_file("marlinox-dump-2.txt"));
    EXPECT_EQ(trees_asked(), 2u);

    ScanThreads::finish_one();
    EXPECT_TRUE(rig.h.has_file("marlinox-names-1.txt"));
    rig.step({});
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(3)});
    EXPECT_EQ(ScanThreads::created, 2);
}

TEST_F(DevTools, a_scan_without_a_thread_says_so_and_the_next_press_tries_again) {
    // The thread creation fails for the first press only. The dump itself is still written, and
    // the failed start must not leave the scan marked as running, or the second press could not
    // start one.
    ScanThreads::fail = true;
    rig.step({F11});
    rig.step({});
    ScanThreads::fail = false;
    rig.step({F11});
    EXPECT_EQ(dev_lines(),
              (std::vector<std::string>{f11_line(1, "written", "not started (no thread)"), f11_line(2)}));
    ScanThreads::finish_one();
    EXPECT_TRUE(rig.h.has_file("marlinox-names-2.txt")) << "the failed start used number 1";
}

TEST_F(DevTools, f11_and_f8_in_one_frame_give_two_lines_the_dump_first) {
    // F8 is named first, yet the dump's line has to come first: the order comes from the step, not
    // from the order of the keys.
    rig.step({F8, F11});
    EXPECT_EQ(dev_lines(), (std::vector<std::string>{
                               f11_line(1),
                               "F8 recording 1 started (marlinox-timeline-1.txt; F8 again stops it)",
                           }));
    // Both keys stay down for three more frames, then are released, so the F8 after that is the
    // second press and stops the recording.
    for (int i = 0; i < 3; ++i) rig.step({F8, F11});
    rig.step({});
    rig.step({F8});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{"F8 recording 1 stopped (marlinox-timeline-1.txt)"});
    EXPECT_FALSE(rig.h.state().timeline.has_value());
    const std::string file = rig.h.file("marlinox-timeline-1.txt");
    // The key list is empty although F8 and F11 were down, and the pointer stands at the centre,
    // 0.5 of each axis.
    EXPECT_EQ(file.substr(0, file.find('\n')), "marlinox 0.5.2: state foot, keys , menu pointer 0.500,0.500");

    rig.step({});
    rig.step({F8});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{"F8 recording 2 started (marlinox-timeline-2.txt; F8 again stops it)"});
}

TEST_F(DevTools, a_key_held_across_a_focus_loss_is_pressed_anew_when_focus_returns) {
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(1)});
    // The two ways to be out of focus are kept apart: in the first the process id still is the
    // game's own and only the window is missing, in the second both belong to something else.
    struct Away {
        const char* name;
        std::uint64_t window;
        std::uint32_t process;
    } aways[] = {{"no window in front", 0, testing::OWN_PROCESS_ID}, {"another program's window", 0x6000, 77}};
    int n = 1;
    for (const Away& away : aways) {
        SCOPED_TRACE(away.name);
        // Finishes the scan of the previous press, so that the press at the end of this round can
        // report a started scan again.
        ScanThreads::finish_one();
        rig.h.game.foreground_window = away.window;
        rig.h.game.foreground_process = away.process;
        // F11 is down in each step of this test, with no release in between. Only the loss of
        // focus can therefore make the later step count as a new press.
        rig.step({F11});
        rig.step({F11});
        EXPECT_EQ(dev_lines(), std::vector<std::string>{});
        rig.h.game.foreground_window = 0x5000;
        rig.h.game.foreground_process = testing::OWN_PROCESS_ID;
        rig.step({F11});
        EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(++n)});
    }
}

TEST_F(DevTools, the_dump_begins_with_the_state_line_of_the_press) {
    // In a menu the mouse moves the menu pointer: from the centre by a
    // quarter of 1920 counts across and 405 of 1080 up (menu_pointer_speed 1).
    rig.h.game.has_control = false;
    // The word holds x in its low half and y in its high half. Each goes through a 32-bit unsigned
    // type first, since a negative x widened directly would fill the y half with ones. The
    // expected pointer is 0.5 - 480/1920 = 0.25 across and 0.5 - 405/1080 = 0.125 down.
    MOUSE_EXCHANGE.motion.store(static_cast<std::uint32_t>(-480) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(-405)) << 32);
    rig.step({});
    rig.step({'A', 'W', F11});
    ASSERT_EQ(dev_lines(), std::vector<std::string>{f11_line(1)});
    const std::string dump = rig.h.file("marlinox-dump-1.txt");
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "marlinox 0.5.2: state menu, keys A+W, menu pointer 0.250,0.125");
    EXPECT_NE(dump.find("\n\n== MAPPINGS by input context ("), std::string::npos);
    EXPECT_EQ(dump.back(), '\n');
}

TEST_F(DevTools, a_dump_that_cannot_be_written_still_asks_for_the_trees_and_keeps_its_number) {
    rig.h.win.refuse_create = true;
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(1, "FAILED")});
    EXPECT_EQ(trees_asked(), 1u);
    // File creation is still refused while this scan runs. It must end as finished all the same,
    // because the next press expects to start another.
    ScanThreads::finish_one();
    rig.h.win.refuse_create = false;
    rig.step({});
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(2)});
    // Number 1 is spent by the failed dump: the later press writes number 2 and does not fill the
    // gap.
    EXPECT_FALSE(rig.h.has_file("marlinox-dump-1.txt"));
}

TEST_F(DevTools, the_write_watch_option_follows_the_file_at_the_slow_steps_reload) {
    ControlsState& state = rig.h.state();
    EXPECT_EQ(state.write_watch_on, 0);
    // "on" comes twice, so the option is shown to come back after it was switched off.
    for (const auto& [text, on] : {std::pair{"on", 1}, std::pair{"off", 0}, std::pair{"on", 1}}) {
        SCOPED_TRACE(text);
        rig.h.put_file("marlinox.ini", std::string("[options]\nwrite_watch = ") + text + "\n[foot]\n");
        // Moves the clock on by a second so that the slow step looks at the ini again.
        rig.h.advance_ms(1000);
        CONTROLS_SLOT.step_lock.lock();
        run_slow_step(state, 0);
        CONTROLS_SLOT.step_lock.unlock();
        EXPECT_EQ(state.write_watch_on, on);
    }
}

// The same play with the runtime's file writer and without it: with it, no
// frame and no slow step calls a file function (the recording's create too),
// and once the writer has run every file holds the same bytes as without it,
// the run log's lines in the same order.
TEST(DevToolsFileWriter, frames_hand_their_files_over_and_every_file_comes_out_as_written_in_place) {
    struct Session {
        std::map<std::u16string, std::string> files;
        std::vector<std::u16string> calls_in_frames;  // file operations made by frames and slow steps
        std::size_t writes_in_frames = 0;
    };
    // Plays one whole session in a rig of its own and returns what it left. The resets match the
    // DevTools fixture's, plus the file writer's, because this test does not use that fixture.
    auto play = [](bool writer) {
        NAME_SCAN_RUNNING.store(0);
        NAME_SCAN_COUNT.store(0);
        TIMELINE_COUNT.store(0);
        reset_write_watch_for_test();
        reset_file_writer_for_test();
        ScanThreads::pending.clear();
        ScanThreads::created = 0;
        ScanThreads::fail = false;
        DiagnosticsRig rig;
        mx::testing::FakeWindows::set(THREAD_CELLS.create_thread, &ScanThreads::create);
        mx::testing::FakeWindows::set(RequiredFn::VirtualQuery, &ScanThreads::no_regions);
        rig.start("[foot]\nW = MOVE_UP_ONLY\nA = MOVE_LEFT_ONLY\n");
        // Switched on only after the start, and the two sizes below are taken after that too, so
        // file work done while starting does not count as a frame's.
        if (writer) run_file_writer_inline_for_test();
        Session out;
        const std::size_t journal_before = rig.h.win.journal.size();
        const std::size_t writes_before = rig.h.win.write_requests.size();
        auto slow = [&] {
            CONTROLS_SLOT.step_lock.lock();
            run_slow_step(rig.h.state(), 0);
            CONTROLS_SLOT.step_lock.unlock();
        };
        rig.step({F11});
        rig.step({});
        rig.step({F8});
        // W and A alternate, so the picture changes in each of the 70 steps and each change gives
        // a timeline line. That takes the recording past 64 lines, where its file is flushed.
        for (int i = 0; i < 70; ++i) rig.step(i % 2 == 0 ? std::initializer_list<std::uint16_t>{'W'}
                                                       : std::initializer_list<std::uint16_t>{'A'});
        slow();
        rig.step({F8});
        rig.step({});
        slow();
        // Collected before the scans and the writer run below, so only calls made by the frames
        // and slow steps are in it.
        for (std::size_t i = journal_before; i < rig.h.win.journal.size(); ++i)
            out.calls_in_frames.push_back(rig.h.win.journal[i]);
        out.writes_in_frames = rig.h.win.write_requests.size() - writes_before;
        while (!ScanThreads::pending.empty()) ScanThreads::finish_one();
        // Comes after the scans, so that anything they handed over is written before the files are
        // copied.
        drain_file_writer_for_test();
        out.files = rig.h.win.files;
        // The fake image lies where the system mapped it, which need not be
        // the same place in both plays.
        char base[24];
        std::snprintf(base, sizeof base, "%#llx", static_cast<unsigned long long>(rig.h.image->base()));
        // The search restarts from the front after each replacement and ends because "<image>"
        // does not contain the address.
        for (auto& [path, text] : out.files)
            for (std::size_t at; (at = text.find(base)) != std::string::npos;) text.replace(at, std::strlen(base), "<image>");
        reset_file_writer_for_test();
        reset_write_watch_for_test();
        return out;
    };
    const Session in_place = play(false);
    const Session handed = play(true);
    EXPECT_EQ(handed.calls_in_frames, std::vector<std::u16string>{});
    EXPECT_EQ(handed.writes_in_frames, 0u);
    // Guards the check above: if the same play wrote nothing without the writer, a zero with it
    // would prove nothing.
    EXPECT_GT(in_place.writes_in_frames, 0u);
    ASSERT_EQ(handed.files.size(), in_place.files.size());
    // Each session maps its own fake image, which need not land where the
    // other's did: the run log's START line names its base.
    auto without_base = [](std::string text) {
        const std::string start = "START marlinox base=";
        const std::size_t at = text.find(start);
        // Cuts from just after "base=" up to the line end, which itself stays. Text without the
        // START line is returned unchanged.
        if (at != std::string::npos) text.erase(at + start.size(), text.find('\n', at) - at - start.size());
        return text;
    };
    // With equal file counts, finding each path of one session in the other means both hold the
    // same set of files.
    for (const auto& [path, text] : in_place.files) {
        auto it = handed.files.find(path);
        ASSERT_NE(it, handed.files.end());
        EXPECT_EQ(without_base(it->second), without_base(text)) << std::string(path.begin(), path.end());
    }
    // Shows that the play really got as far as stopping its recording, so the comparison covered a
    // complete one.
    EXPECT_NE(in_place.files.at(u"C:\\game\\marlinox-run1.log").find("F8 recording 1 stopped (marlinox-timeline-1.txt)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace mx::controls
