#include "controls/engine/frame_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/config/grammar.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/slow_step.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/tests/engine_harness.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/harness_mapper.h"
#include "default_ini.h"
#include "host/process/clock.h"
#include "standin/game_code.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

using GameFn = void(__attribute__((ms_abi)) *)();

std::atomic<int> g_game_updates{0};
__attribute__((ms_abi)) void counting_input_update() { g_game_updates.fetch_add(1); }

// A started harness whose game input update counts its calls.
struct Driven {
    EngineHarness h;
    Driven() {
        h.set_ms(100'000);
        g_game_updates = 0;
        h.image->place_function(standin::GAME_INPUT_UPDATE, &counting_input_update);
        EXPECT_TRUE(h.start().started);
    }
    // The game's frame: its caller of the input update, through the redirected site.
    void game_frame() { reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER)(); }
    ControlsState& state() { return h.state(); }
    std::vector<std::string> frame_lines() {
        std::vector<std::string> out;
        for (const std::string& line : h.log_messages(1))
            if (line.starts_with("FRAME ") && line.find(" per-frame steps in the last ") != std::string::npos)
                out.push_back(line);
        return out;
    }
};

TEST(FrameDriver, each_input_update_runs_the_game_then_one_step) {
    Driven d;
    for (int i = 0; i < 5; ++i) {
        d.game_frame();
        d.h.advance_ms(16);
    }
    EXPECT_EQ(g_game_updates.load(), 5);
    EXPECT_EQ(FRAME_DRIVER.input_update_steps.load(), 4u) << "the first was taken by the first statistics line";
    EXPECT_EQ(d.state().step_count, 4u);
    EXPECT_EQ(d.frame_lines(),
              (std::vector<std::string>{"FRAME 1 per-frame steps in the last 0 ms (1 from the input update)"}));
}

TEST(FrameDriver, a_held_lock_skips_the_step_but_the_call_still_counts) {
    Driven d;
    d.game_frame();
    CONTROLS_SLOT.step_lock.lock();
    d.game_frame();
    CONTROLS_SLOT.step_lock.unlock();
    EXPECT_EQ(g_game_updates.load(), 2);
    EXPECT_EQ(d.state().step_count, 0u);
    EXPECT_EQ(FRAME_DRIVER.input_update_steps.load(), 1u);
}

TEST(FrameDriver, without_a_published_state_nothing_steps) {
    EngineHarness h;
    std::uint64_t reads = h.clock_reads();
    drive_frame();
    EXPECT_EQ(h.clock_reads(), reads);
    EXPECT_FALSE(h.published());
}

TEST(FrameDriver, the_slow_step_runs_on_the_first_call_then_at_least_250_ms_apart) {
    Driven d;
    struct Step {
        std::uint64_t advance_ms;
        bool slow;
    } steps[] = {{0, true}, {100, false}, {149, false}, {1, true}, {249, false}, {300, true}};
    for (const Step& s : steps) {
        d.h.advance_ms(s.advance_ms);
        std::uint64_t before = FRAME_DRIVER.next_slow_ms.load();
        drive_frame();
        EXPECT_EQ(FRAME_DRIVER.next_slow_ms.load() != before, s.slow) << s.advance_ms;
    }
}

TEST(FrameDriver, a_device_change_runs_the_slow_step_in_the_same_call) {
    Driven d;
    // The game's input mapper, whose bindings the slow step rebuilds for the pad.
    testing::FakeInputMapper mapper{*d.h.image};
    testing::FakeMapperRecords records{d.h, mapper};
    drive_frame();
    d.h.advance_ms(10);
    const std::uint64_t due = FRAME_DRIVER.next_slow_ms.load();
    // The host's pad comes in, no key held: the controller takes over.
    PAD_OVERRIDES.pad_seen.store(1);
    drive_frame();
    EXPECT_EQ(d.state().device_mode, DeviceMode::Controller);
    EXPECT_LT(now_ms(), due);
    EXPECT_EQ(FRAME_DRIVER.next_slow_ms.load(), now_ms() + SLOW_STEP_INTERVAL_MS);
}

TEST(FrameDriver, a_step_of_1001_ms_runs_again_from_the_slow_step_and_only_that_line_says_stalled) {
    Driven d;
    // The driver's reading before the step, then the step's own: 1001 ms apart.
    d.h.clock_script = {0, 1001};
    drive_frame();
    d.h.advance_ms(5'000);
    drive_frame();
    auto lines = d.frame_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The re-run is no step of the count: one step, stalled.
    EXPECT_EQ(lines[0], "FRAME 1 per-frame steps in the last 1001 ms (stalled: running from the slow work)");
    EXPECT_FALSE(lines[1].ends_with(" (stalled: running from the slow work)")) << lines[1];
    EXPECT_EQ(lines[1], "FRAME 1 per-frame steps in the last 5000 ms");
}

TEST(FrameDriver, a_step_of_1000_ms_is_not_stalled) {
    Driven d;
    d.h.clock_script = {0, 1000};
    drive_frame();
    ASSERT_EQ(d.frame_lines().size(), 1u);
    EXPECT_FALSE(d.frame_lines()[0].ends_with(")")) << d.frame_lines()[0];
}

// The step's tick advances once per per-frame step: the slow step after a
// frame runs none of its own, one a stall later runs exactly one.
TEST(FrameDriver, the_slow_step_runs_the_per_frame_step_again_only_after_a_stall) {
    EngineHarness h;
    h.set_ms(100'000);
    ASSERT_TRUE(h.start().started);
    for (int i = 0; i < 3; ++i) {
        h.frame();
        h.advance_ms(16);
    }
    const std::uint32_t ticks = FRAME_DRIVER.tick.load();
    h.advance_ms(1000 - 16);  // 1000 ms after the last frame began
    h.slow_step();
    EXPECT_EQ(FRAME_DRIVER.tick.load(), ticks) << "no step of its own";
    h.advance_ms(1);
    h.slow_step();
    EXPECT_EQ(FRAME_DRIVER.tick.load(), ticks + 1) << "1001 ms: the step runs from the slow step";
}

TEST(FrameDriver, the_statistics_line_lists_the_sources_that_drove_steps) {
    struct Case {
        std::uint32_t input, pad, fallback;
        std::string tail;
    } cases[] = {
        {0, 0, 0, ""},
        {7, 0, 0, " (7 from the input update)"},
        {0, 3, 2, " (3 from the pad update, 2 from the camera / action reads)"},
        {1, 2, 3, " (1 from the input update, 2 from the pad update, 3 from the camera / action reads)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Driven d;
        d.h.set_ms(200'000);  // the state was created at 100 s
        drive_frame();  // the first line, at the first slow step
        EXPECT_EQ(d.frame_lines(), (std::vector<std::string>{"FRAME 1 per-frame steps in the last 100000 ms"}))
            << "the first interval counts from the state's creation";
        // Each source in turn drives steps, as the game's threads call them:
        // the input update every frame, then (the input update silent for
        // 250 ms) the pad reader's second stick, then (both silent) the
        // camera's look and the action reads, once per 100 ms while the
        // game's frame counter stands still.
        for (std::uint32_t i = 0; i < c.input; ++i) {
            d.game_frame();
            d.h.advance_ms(16);
        }
        d.h.advance_ms(250);
        for (std::uint32_t i = 0; i < c.pad; ++i) {
            apply_pad_update_rule();
            d.h.advance_ms(1);
        }
        d.h.advance_ms(250);
        for (std::uint32_t i = 0; i < c.fallback; ++i) {
            apply_fallback_rule();
            d.h.advance_ms(100);
        }
        // The next line is due 5 s after the first; a step of no source writes it.
        d.h.set_ms(205'000);
        drive_frame();
        const std::vector<std::string> lines = d.frame_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "FRAME " + std::to_string(c.input + c.pad + c.fallback + 1) +
                                " per-frame steps in the last 5000 ms" + c.tail);
        EXPECT_EQ(FRAME_DRIVER.input_update_steps + FRAME_DRIVER.pad_update_steps + FRAME_DRIVER.fallback_steps, 0u);
    }
}

TEST(FrameDriver, the_field_of_view_is_read_only_when_plausible) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string what;
        float fov;
        std::uint64_t camera_offset;  // 0: the stand-in's camera
        std::uint32_t differing_byte;  // 0: none
        float expected;
    } cases[] = {
        {"60", 60.0f, 0, 0, 60.0f},
        {"1.0", 1.0f, 0, 0, 1.0f},
        {"170", 170.0f, 0, 0, 170.0f},
        {"0.5", 0.5f, 0, 0, 0},
        {"171", 171.0f, 0, 0, 0},
        {"infinity", inf, 0, 0, 0},
        {"NaN", nan, 0, 0, 0},
        {"camera pointer below 0x10000", 60.0f, 1, 0, 0},
        {"getter differs", 60.0f, 0, 0x5073C10 + 7, 0},
        {"load differs", 60.0f, 0, 0x3CE2089, 0},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        h.image->place<float>(standin::GAME_FIELD_OF_VIEW, c.fov);
        if (c.camera_offset) h.image->place<std::uint64_t>(standin::GAME_CAMERA_POINTER, 0xFFFF);
        if (c.differing_byte) h.image->place<std::uint8_t>(c.differing_byte, 0xCC);
        EXPECT_EQ(read_field_of_view(h.image->base()), c.expected) << c.what;
    }
    EXPECT_EQ(read_field_of_view(0), 0.0f);
}

TEST(FrameDriver, a_saved_file_applies_at_the_first_slow_step_a_second_after_the_forced_load) {
    Driven d;  // forced load at 100 s
    d.h.advance_ms(100);
    d.h.put_file("marlinox.ini", "[foot]\nW = MOVE_UD*-1\n");
    std::uint64_t applied_at = 0;
    for (std::uint64_t t = 100; t <= 2'000 && applied_at == 0; t += 16) {
        d.game_frame();
        if (d.state().config.sections.size() == 1) applied_at = t;
        d.h.advance_ms(16);
    }
    // The check is due 1000 ms after the forced load; the slow step that
    // comes at or after that (every 250 ms, on a 16 ms frame) takes it.
    EXPECT_GE(applied_at, 1'000u);
    EXPECT_LE(applied_at, 1'000u + 250 + 16) << "saved at 100 ms";
}

// The fallback rule with a callback that records when it ran.
struct Fallback {
    EngineHarness h;
    std::vector<std::uint64_t> calls;
    static inline Fallback* current = nullptr;
    static void record() { current->calls.push_back(FRAME_DRIVER.fallback_us.load()); }
    Fallback() {
        current = this;
        h.set_ms(10'000);
        ACTION_OVERRIDES.game_base = h.image->base();
        FRAME_DRIVER.frame_callback = &record;
    }
    ~Fallback() { current = nullptr; }
    void frame_counter(std::uint32_t frame) { h.image->place<std::uint32_t>(standin::GAME_FRAME_COUNTER, frame); }
};

TEST(FrameDriver, the_fallback_steps_once_per_frame_or_once_per_100_ms_while_the_counter_stands) {
    Fallback f;
    struct Step {
        std::uint64_t advance_ms;
        std::uint32_t frame;
        bool steps;
    } steps[] = {
        {0, 0, true},     // the first call: its time is the clock's whole age
        {0, 0, false},    // same frame, no time passed
        {1, 1, true},     // a new frame
        {1, 2, true},     // and another
        {99, 2, false},   // still, 99 ms
        {1, 2, true},     // still, 100 ms
        {50, 2, false},
        {0, 3, true},
    };
    std::size_t expected = 0;
    for (const Step& s : steps) {
        f.h.advance_ms(s.advance_ms);
        f.frame_counter(s.frame);
        apply_fallback_rule();
        expected += s.steps ? 1 : 0;
        EXPECT_EQ(f.calls.size(), expected) << s.advance_ms << " " << s.frame;
    }
    EXPECT_EQ(FRAME_DRIVER.fallback_steps.load(), expected);
}

TEST(FrameDriver, the_fallback_waits_while_the_input_update_or_the_pad_drives) {
    struct Case {
        std::uint64_t input_age_ms, pad_age_ms;
        bool steps;
    } cases[] = {{249, 1'000, false}, {1'000, 249, false}, {250, 250, true}};
    for (const Case& c : cases) {
        Fallback f;
        std::uint64_t now = now_us();
        FRAME_DRIVER.input_update_us = now - c.input_age_ms * 1000;
        FRAME_DRIVER.pad_update_us = now - c.pad_age_ms * 1000;
        apply_fallback_rule();
        EXPECT_EQ(f.calls.size(), c.steps ? 1u : 0u) << c.input_age_ms << " " << c.pad_age_ms;
    }
}

TEST(FrameDriver, the_action_read_rule_applies_the_fallback_on_every_64th_read) {
    Fallback f;
    for (int i = 0; i < 64 * 3; ++i) {
        f.frame_counter(static_cast<std::uint32_t>(i));  // a new frame on every read
        apply_action_read_rule();
    }
    EXPECT_EQ(f.calls.size(), 3u);
    EXPECT_EQ(FRAME_DRIVER.action_read_calls.load(), 192u);
}

TEST(FrameDriver, the_pad_rule_drives_only_while_the_input_update_is_silent) {
    Fallback f;
    FRAME_DRIVER.input_update_us = now_us() - 249'000;
    apply_pad_update_rule();
    EXPECT_EQ(FRAME_DRIVER.pad_update_steps.load(), 0u);
    f.h.advance_ms(1);
    apply_pad_update_rule();
    EXPECT_EQ(FRAME_DRIVER.pad_update_steps.load(), 1u);
    EXPECT_EQ(FRAME_DRIVER.pad_update_us.load(), now_us());
}

std::mutex g_claims_mutex;
std::vector<std::uint64_t> g_claims;
void record_claim() {
    std::lock_guard guard(g_claims_mutex);
    g_claims.push_back(FRAME_DRIVER.fallback_us.load());
}

TEST(FrameDriver, two_threads_on_a_frozen_counter_never_get_two_steps_within_100_ms) {
    EngineHarness h;
    h.set_ms(10'000);
    ACTION_OVERRIDES.game_base = h.image->base();
    FRAME_DRIVER.frame_callback = &record_claim;
    g_claims.clear();
    std::atomic<bool> stop{false};
    auto hammer = [&] {
        while (!stop.load()) apply_fallback_rule();
    };
    std::thread a(hammer), b(hammer);
    for (int ms = 0; ms < 2'000; ++ms) {
        h.advance_ms(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    stop = true;
    a.join();
    b.join();
    ASSERT_GE(g_claims.size(), 2u);
    for (std::size_t i = 1; i < g_claims.size(); ++i)
        EXPECT_GE(g_claims[i] - g_claims[i - 1], FALLBACK_INTERVAL_US) << i;
}

// Each section's name and number of bindings, in order.
std::vector<std::pair<std::string, std::size_t>> sections_of(const config::Config& config) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const config::ConfigSection& section : config.sections)
        out.emplace_back(std::string(section.name.view()), section.bindings.size());
    return out;
}

// No marlinox.ini, and the default cannot be written: the session plays on
// the default bindings from the start, and the file appears and is loaded
// once it can be written; after that a missing file keeps the bindings and
// gets no default.
TEST(FrameDriver, without_a_file_and_a_default_that_cannot_be_written_the_default_serves_until_it_is_written) {
    const auto default_sections = sections_of(config::parse_config(config::DEFAULT_INI).config);
    struct Case {
        const char* what;
        void (*fail)(mx::testing::FakeWindows&);
        void (*heal)(mx::testing::FakeWindows&);
        bool log_on_disk;  // the run log's own writes get through
    } cases[] = {
        {"a folder in the temporary file's place",
         [](mx::testing::FakeWindows& w) { w.refuse_create_paths.insert(EngineHarness::path("marlinox.ini.tmp")); },
         [](mx::testing::FakeWindows& w) { w.refuse_create_paths.clear(); }, true},
        {"a full disk", [](mx::testing::FakeWindows& w) { w.disk_room = 0; },
         [](mx::testing::FakeWindows& w) { w.disk_room.reset(); }, false},
    };
    // The same with the file threads the controls start starts, examining and
    // writing the file between frames.
    for (const bool threads : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (threads ? " (with the file threads)" : ""));
        std::optional<mx::testing::FileThreads> file_threads;
        if (threads) file_threads.emplace();
        EngineHarness h;
        h.set_ms(100'000);
        h.image->place_function(standin::GAME_INPUT_UPDATE, &counting_input_update);
        c.fail(h.win);
        ASSERT_TRUE(h.start().started);
        EXPECT_EQ(file_writer_running(), threads);
        auto game_frames = [&](std::uint64_t ms) {
            for (std::uint64_t t = 0; t < ms; t += 16) {
                reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER)();
                mx::testing::FileThreads::settle();
                h.advance_ms(16);
            }
        };
        EXPECT_EQ(sections_of(h.state().config), default_sections) << "the default bindings from the start";
        game_frames(3'000);
        EXPECT_FALSE(h.has_file("marlinox.ini"));
        EXPECT_EQ(sections_of(h.state().config), default_sections);
        if (c.log_on_disk) {
            const auto lines = h.log_messages(1);
            std::vector<std::string> config_lines;
            for (const std::string& l : lines)
                if (l.starts_with("CONFIG ") && !l.starts_with("CONFIG not in the game's action table"))
                    config_lines.push_back(l.substr(0, l.find(';')));
            EXPECT_EQ(config_lines,
                      (std::vector<std::string>{"CONFIG marlinox.ini not found: wrote the default (FAILED)",
                                                "CONFIG marlinox.ini could not be written or read",
                                                "CONFIG loaded: 0 problem line(s)"}))
                << "one report while the write keeps failing";
        }

        c.heal(h.win);
        game_frames(1'300);
        EXPECT_EQ(h.file("marlinox.ini"), config::DEFAULT_INI) << "written at the next examination";
        EXPECT_EQ(sections_of(h.state().config), default_sections);
        if (c.log_on_disk) {
            std::size_t loads = 0;
            for (const std::string& l : h.log_messages(1)) loads += l.starts_with("CONFIG loaded: ") ? 1 : 0;
            EXPECT_EQ(loads, 2u) << "the written file is loaded";
        }

        // A file has loaded: missing now, it is an editor's save under way.
        h.remove_file("marlinox.ini");
        game_frames(2'000);
        EXPECT_FALSE(h.has_file("marlinox.ini")) << "no default once a file has loaded";
        EXPECT_EQ(sections_of(h.state().config), default_sections);
    }
}

}  // namespace
}  // namespace mx::controls
