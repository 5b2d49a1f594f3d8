// Stage 18 over a clock on the engine harness: the input counters' report,
// the 15 s silence warning and the one-second camera reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_camera.h"

namespace mx::controls::testing {
namespace {

using Lines = std::vector<std::string>;

// The clock does not begin at zero, so a time given to run is an absolute clock value such as
// START_MS + 3000, while the times it returns count from this start.
constexpr std::uint64_t START_MS = 1000;

// Call start before run, because run dereferences the camera that only start creates. The clock
// and the frame counter live here and carry over, so a second run continues where the first one
// ended.
struct Rig {
    EngineHarness h;
    std::optional<FakeCamera> camera;
    std::uint64_t t = START_MS;
    std::uint32_t game_frame = 0;

    explicit Rig(HarnessOptions options = {}) : h(options) {}
    void start(const std::string& ini = "", bool foot = true) {
        // The clock is set before the engine starts, so the start already reads 1000 ms and the
        // first step of 100 ms lands on 1100.
        h.set_ms(START_MS);
        ASSERT_TRUE(h.start_with(ini));
        camera.emplace(*h.image);
        h.game.set_player(foot);
    }
    // Steps every `every` ms until `until`; each step advances the game's
    // frame counter by two and runs `before` first. The MOUSE lines with
    // the milliseconds since the start at which they came.
    template <class Before>
    std::vector<std::pair<std::uint64_t, std::string>> run(std::uint64_t until, std::uint64_t every, Before before) {
        std::vector<std::pair<std::uint64_t, std::string>> out;
        // The last step lands on until or before it: from 1000 to 2000 in steps of 100 gives ten
        // steps. The step must be above zero or the loop never ends.
        while (t + every <= until) {
            t += every;
            game_frame += 2;
            // The camera gets the new frame number before the callback and the step, so both work
            // with the same game frame. Ten steps make 20 game frames, the figure the cadence
            // lines expect.
            camera->set_game_frame(game_frame);
            before();
            h.frame_at(t);
            // The log is drained after each step, which ties a line to the step that wrote it.
            for (const std::string& line : h.new_lines())
                if (line.rfind("MOUSE", 0) == 0) out.emplace_back(t - START_MS, line);
        }
        return out;
    }
    std::vector<std::pair<std::uint64_t, std::string>> run(std::uint64_t until, std::uint64_t every = 100) {
        return run(until, every, [] {});
    }
};

// Drops the times for tests that check only which lines came and in what order.
Lines texts(const std::vector<std::pair<std::uint64_t, std::string>>& lines) {
    Lines out;
    for (const auto& [ms, text] : lines) out.push_back(text);
    return out;
}

// Both warnings are compared in full, so a change of their wording has to be made here as well.
const std::string WINDOWS_SILENCE =
    "MOUSE no WM_INPUT has reached the mod's window hook in 15 s (does the host pass raw mouse input? does the "
    "hook sit on the right window?)";
const std::string NATIVE_SILENCE =
    "MOUSE nothing has come from the display server in 15 s (click into the game's window once)";

// Each case runs for 40 s, long enough for a repeated warning to show up as a second line. The
// accepted window is one 3 s period wide, from just after 15 s up to 18 s.
TEST(MouseStatistics, one_silence_warning_between_15_and_18_s_and_only_with_focus) {
    struct Case {
        const char* what;
        bool native_host;
        bool focus;
        std::string line;  // empty: none
    };
    const Case cases[] = {
        {"Windows, focused", false, true, WINDOWS_SILENCE},
        {"Windows, another window in front", false, false, ""},
        {"native host, focused", true, true, NATIVE_SILENCE},
        {"native host, no focus", true, false, ""},
    };
    for (const Case& c : cases) {
        HarnessOptions options;
        options.native_host = c.native_host;
        Rig r(options);
        r.start("", false);
        // Focus comes from a different place on each host: a flag in the native pointer record, or
        // the process that owns the foreground window. The focused Windows case changes nothing
        // and relies on the harness starting with the game in front.
        if (c.native_host)
            NATIVE_POINTER.focus.store(c.focus ? 1 : 0);
        else if (!c.focus)
            r.h.game.foreground_process = 777;
        auto lines = r.run(START_MS + 40000, 250);
        // This piece of text occurs in both warnings, so the wrong host's warning survives the
        // filter and fails the comparison below.
        std::erase_if(lines, [](const auto& l) { return l.second.find(" in 15 s ") == std::string::npos; });
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.what << ": " << (lines.empty() ? "" : lines[0].second);
            continue;
        }
        // A fatal check, because the lines after it read the first element.
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].second, c.line) << c.what;
        EXPECT_GT(lines[0].first, 15000u) << c.what;
        EXPECT_LE(lines[0].first, 18000u) << c.what;
    }
}

// The status words differ from the enum's names in two cases: Ended is printed as fallback and
// NotStarted as off. The native host's line leaves out the raw-thread part altogether.
TEST(MouseStatistics, the_input_counters_are_reported_when_they_move) {
    struct Case {
        bool native_host;
        RawThreadStatus status;
        std::string line;
    };
    const Case cases[] = {
        {false, RawThreadStatus::Starting,
         "MOUSE input so far: 5 WM_INPUT seen (3 raw-thread, status=starting), 4 moves read, 1 reads failed (last "
         "87), 2 absolute (ignored); focus true"},
        {false, RawThreadStatus::Active,
         "MOUSE input so far: 5 WM_INPUT seen (3 raw-thread, status=active), 4 moves read, 1 reads failed (last 87), "
         "2 absolute (ignored); focus true"},
        {false, RawThreadStatus::Ended,
         "MOUSE input so far: 5 WM_INPUT seen (3 raw-thread, status=fallback), 4 moves read, 1 reads failed (last "
         "87), 2 absolute (ignored); focus true"},
        {false, RawThreadStatus::NotStarted,
         "MOUSE input so far: 5 WM_INPUT seen (3 raw-thread, status=off), 4 moves read, 1 reads failed (last 87), 2 "
         "absolute (ignored); focus true"},
        {true, RawThreadStatus::NotStarted,
         "MOUSE input so far: 5 events seen, 4 moves read, 1 reads failed (last 87), 2 absolute (ignored); focus "
         "true"},
    };
    for (const Case& c : cases) {
        HarnessOptions options;
        options.native_host = c.native_host;
        Rig r(options);
        r.start("", false);
        NATIVE_POINTER.focus.store(1);
        MouseExchange& m = MOUSE_EXCHANGE;
        // Runs before each step and stores the same figures again, so the counters move once, from
        // their initial values to these, and later checks find no change to report.
        auto counters = [&] {
            m.events_seen.store(5);
            NATIVE_POINTER.events.store(5);  // the native host's count of them
            if (c.status == RawThreadStatus::NotStarted) m.raw_read_fn.store(0);  // no thread to start
            m.raw_thread_events.store(3);
            m.raw_thread_status.store(static_cast<std::uint8_t>(c.status));
            m.moves_read.store(4);
            m.reads_failed.store(1);
            m.last_read_error.store(87);
            m.absolute_ignored.store(2);
        };
        auto lines = r.run(START_MS + 10000, 500, counters);
        std::erase_if(lines, [](const auto& l) { return !l.second.starts_with("MOUSE input so far"); });
        ASSERT_EQ(lines.size(), 1u) << c.line << ": unchanged counters are not repeated";
        EXPECT_EQ(lines[0].second, c.line);
        // With the start at 1000, reports at clock 3000, 6000 or 9000 come 2000, 5000 or 8000 ms
        // after it, and each leaves 2000 when divided by 3000.
        EXPECT_EQ(lines[0].first % 3000, 2000u) << "on the 3 s clock";
    }
}

TEST(MouseStatistics, native_look_turns_are_reported_each_second_without_a_cadence_line) {
    Rig r;
    r.start("[mouse]\ncamera = native\n");
    MouseExchange& m = MOUSE_EXCHANGE;
    std::uint64_t steps = 0;
    auto lines = r.run(START_MS + 3000, 100, [&] {
        // Steps 0, 10 and 20 add a burst, so each reported second holds exactly one.
        if (steps++ % 10 != 0) return;
        m.look_calls.fetch_add(3);
        m.look_taken_x.fetch_add(10);
        m.look_taken_y.fetch_add(-4);
        m.look_turned_x.fetch_add(100);  // thousandths of a radian
        m.look_turned_y.fetch_add(-20);
    });
    // 100 thousandths of a radian are 0.1 rad, or 5.73 degrees, and -20 are -1.15 degrees, printed
    // as +5.7 and -1.1. The same line three times also shows that each report empties the
    // counters; otherwise the second would read +20,-8.
    const std::string line = "MOUSE 1s (native): counts +10,-4 | turned heading +5.7° pitch -1.1° | camera look updates 3";
    EXPECT_EQ(texts(lines), (Lines{line, line, line}));
    EXPECT_EQ(m.look_calls.load(), 0u);
    EXPECT_EQ(m.look_taken_x.load(), 0);
}

// Ten steps of 10,-3 add up to +100,-30. The asked and moved angles stay at zero because this mode
// makes no camera request of its own, and the 9 stored in moves_read comes back as the raw events.
TEST(MouseStatistics, look_camera_reports_its_cadence_and_counts) {
    Rig r;
    r.start("[mouse]\ncamera = look\n");
    MOUSE_EXCHANGE.moves_read.store(9);
    auto lines = r.run(START_MS + 1000, 100, [] { add_motion(MOUSE_EXCHANGE.motion, 10, -3); });
    EXPECT_EQ(texts(lines),
              (Lines{"MOUSE cadence: 10 mod ticks, 20 game frames in 1000 ms",
                     "MOUSE 1s (look): counts +100,-30 | asked heading +0.0° pitch +0.0° | camera moved +0.0° / "
                     "+0.0° | raw events 9"}));
}

// The 100 and 50 counts ask for -4.0 and -2.0 degrees, which is 0.04 degrees a count with the sign
// reversed. No test code sets moves_read here, hence raw events 0.
TEST(MouseStatistics, direct_camera_reports_what_it_asked_and_what_the_camera_did) {
    Rig r;
    r.start("[mouse]\ncamera = direct\n");
    std::uint64_t steps = 0;
    auto lines = r.run(START_MS + 1000, 100, [&] {
        r.camera->apply_last_sets();  // the game turned as asked, a frame later
        // Only the first step brings motion. The turn it asks for is applied before the second
        // step, so the remaining steps of the same second can still measure it.
        if (steps++ == 0) add_motion(MOUSE_EXCHANGE.motion, 100, 50);
    });
    EXPECT_EQ(texts(lines),
              (Lines{"MOUSE cadence: 10 mod ticks, 20 game frames in 1000 ms",
                     "MOUSE 1s (direct): counts +100,+50 | asked heading -4.0° pitch -2.0° | camera moved -4.0° / "
                     "-2.0° | raw events 0"}));
}

// A second without motion has to close its window silently. If the tick count or the window's
// start were kept, the next cadence line would show more than 10 ticks over more than 1000 ms.
TEST(MouseStatistics, a_still_mouse_writes_no_camera_lines_but_the_counters_restart) {
    Rig r;
    r.start("[mouse]\ncamera = look\n");
    MOUSE_EXCHANGE.look_calls.store(5);
    EXPECT_TRUE(r.run(START_MS + 1000).empty());
    EXPECT_EQ(MOUSE_EXCHANGE.look_calls.load(), 0u);
    EXPECT_EQ(r.h.state().step_ticks, 0u);
    EXPECT_EQ(r.h.state().stats_ms, START_MS + 1000);
    // The next second's cadence counts from there.
    auto lines = r.run(START_MS + 2000, 100, [] { add_motion(MOUSE_EXCHANGE.motion, 1, 0); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].second, "MOUSE cadence: 10 mod ticks, 20 game frames in 1000 ms");
}

}  // namespace
}  // namespace mx::controls::testing
