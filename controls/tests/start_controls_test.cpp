/*
 * Starts the controls inside an engine harness and checks what the start leaves behind: run-log
 * lines, files, the published state and the exchange globals that the frame code reads. A test
 * first arranges files, image contents or the clock, because the start reads them, and then calls
 * start() and looks at the results. The last two tests call the frame step directly on the state a
 * successful start published, and count its clock readings.
 */
#include "controls/start/start_controls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/config/actions.h"
#include "controls/engine/frame_driver.h"
#include "controls/engine/frame_step.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_disk.h"
#include "default_ini.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"
#include "host/game/game_image.h"
#include "standin/supported_build.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::HarnessOptions;
using testing::RawInput;

// Keeps the order of the log and gives an empty list when nothing matches, so comparing with a
// one-element list also proves that the line was written once.
std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.starts_with(start)) out.push_back(l);
    return out;
}

// The longest result is "0x" with sixteen digits and the terminator, 19 characters, so the buffer
// cannot cut it. Zero would come out as plain "0", without the prefix.
std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}

TEST(StartControls, the_run_log_takes_the_first_free_number) {
    EngineHarness h;
    // Numbers 1 to 3 are taken, so the start has to pass over them and leave their text alone.
    for (int n = 1; n <= 3; ++n) h.put_file("marlinox-run" + std::to_string(n) + ".log", "old");
    ControlsStart started = h.start();
    EXPECT_TRUE(started.started);
    EXPECT_EQ(started.run_log_number, 4u);
    EXPECT_EQ(h.file("marlinox-run3.log"), "old");
    EXPECT_EQ(h.log_messages(4).front(), "START marlinox base=" + hex(h.image->base()));
}

TEST(StartControls, with_logs_1_to_9998_present_log_9999_is_created_anew) {
    EngineHarness h;
    // The loop fills 9999 too, so no number is free. The start then settles on 9999 and replaces
    // the old text there, which the check on the file's first line shows.
    for (int n = 1; n <= 9999; ++n) h.put_file("marlinox-run" + std::to_string(n) + ".log", "old");
    EXPECT_EQ(h.start().run_log_number, 9999u);
    EXPECT_TRUE(h.file("marlinox-run9999.log").starts_with("       0.000 START marlinox base="));
}

TEST(StartControls, a_run_log_that_cannot_be_created_drops_its_lines_and_the_controls_still_start) {
    EngineHarness h;
    // Has to be set before the start. The refusal covers number 1 alone, and the last loop of the
    // test shows that the start does not move on to number 2 instead.
    h.win.refuse_create_paths.insert(EngineHarness::path("marlinox-run1.log"));
    ControlsStart started = h.start();
    EXPECT_TRUE(started.started);
    EXPECT_TRUE(h.published());
    EXPECT_EQ(h.file("marlinox.ini"), config::DEFAULT_INI) << "the start went on to the load";
    EXPECT_EQ(FRAME_DRIVER.frame_callback.load(), &drive_frame);
    // Steps and slow steps write their lines into nothing.
    h.frame_at(2000);
    h.slow_step();
    // Without a file the lines must not pile up in memory either, or the buffer would grow for as
    // long as the game runs.
    EXPECT_TRUE(h.state().run_log.buffer.empty());
    for (const auto& [path, text] : h.win.files)
        EXPECT_EQ(path.find(u"marlinox-run"), std::u16string::npos) << "a run log was written";
}

TEST(StartControls, a_wrong_action_table_writes_two_lines_closes_the_log_and_publishes_nothing) {
    EngineHarness h;
    // Table entries are four bytes wide, so 4 * 0x33 is the offset of entry 0x33, the one the
    // warning names. One wrong entry is enough to refuse the start.
    h.image->place<std::uint32_t>(standin::GAME_ACTION_TABLE_RVA + 4 * 0x33, 0x12345678);
    ControlsStart started = h.start();
    EXPECT_FALSE(started.started);
    EXPECT_EQ(h.log_messages(1),
              (std::vector<std::string>{
                  "START marlinox base=" + hex(h.image->base()),
                  "WARNING: action table does not match the supported build (INPUT_ATTACK not at 0x33); not starting"}));
    EXPECT_TRUE(h.win.open.empty()) << "the run log is closed";
    EXPECT_FALSE(h.published());
    EXPECT_FALSE(h.has_file("marlinox.ini")) << "the configuration was not loaded";
}

// The runtime's start runs under the loader lock and starts no thread; the
// file threads start here, on the game thread of the controls start (also
// when the controls refuse: the key caps read on them). Before, a hand-off
// is made on its caller; after, the writer writes the run log.
TEST(StartControls, the_file_threads_start_with_the_controls) {
    // Both outcomes run through the same checks up to the thread count. What follows needs a
    // started controls state, so the refused round leaves there.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "a refused start" : "a start");
        mx::testing::FileThreads threads;
        testing::DiskCalls calls;  // outlives the harness, whose end ends the threads
        EngineHarness h;
        if (refused) h.image->place<std::uint32_t>(standin::GAME_ACTION_TABLE_RVA + 4 * 0x33, 0x12345678);
        String early("early\n");
        const std::u16string path = EngineHarness::path("early.txt");
        // The result already holds a value when the call returns, and no thread has been created
        // by then, so the write cannot have been put off.
        EXPECT_EQ(hand_write({nullptr, path.c_str(), false, false}, early).written, std::optional<bool>(true))
            << "made on the caller";
        EXPECT_EQ(mx::testing::FileThreads::created(), 0);
        EXPECT_EQ(h.start().started, !refused);
        // One thread is the writer and one the reader, and a refused start creates both as well.
        EXPECT_EQ(mx::testing::FileThreads::created(), 2);
        EXPECT_TRUE(file_writer_running());
        EXPECT_TRUE(file_reader_running());
        if (refused) continue;
        // Lets the start's own lines reach the file before they are counted. Otherwise they could
        // arrive later and pass for lines of the slow step.
        mx::testing::FileThreads::settle();
        const std::size_t lines = h.log_messages(1).size();
        testing::wrap_file_functions(calls);
        // Marks the stretch in which disk calls count as made inside a frame. It has to be cleared
        // before the writer is given its turn below.
        calls.in_frame.store(true);
        h.frame_at(200'000);
        h.slow_step();
        calls.in_frame.store(false);
        EXPECT_EQ(calls.in_frames, std::vector<std::string>{}) << "the slow step's flush is the writer's";
        mx::testing::FileThreads::settle();
        EXPECT_GT(h.log_messages(1).size(), lines);
    }
}

TEST(StartControls, the_mouse_line_names_the_raw_input_source_and_the_camera_check) {
    // The last two columns vary separately. The native host has the direct camera without a reader
    // function, and a changed camera byte turns the direct camera off while the reader stays. With
    // no raw input source both are off, although the camera functions match.
    struct Case {
        RawInput raw_input;
        bool camera_byte_differs;
        std::string line;
        std::uint8_t direct_camera;
        bool reader;
    } cases[] = {
        {RawInput::User32, false, "MOUSE raw input: user32 GetRawInputData; camera functions match the supported build",
         1, true},
        {RawInput::Win32u, false,
         "MOUSE raw input: win32u NtUserGetRawInputData; camera functions match the supported build", 1, true},
        {RawInput::None, false,
         "MOUSE raw input: GetRawInputData not found: no mouse camera; camera functions match the supported build", 0,
         false},
        {RawInput::NativeHost, false,
         "MOUSE raw input: from the display server (native host); camera functions match the supported build", 1,
         false},
        {RawInput::User32, true,
         "MOUSE raw input: user32 GetRawInputData; camera functions DIFFERENT (direct camera off)", 0, true},
    };
    for (const Case& c : cases) {
        EngineHarness h({.raw_input = c.raw_input});
        // A single differing byte has to be enough to turn the direct camera off, and it must be
        // in place before the start compares the functions.
        if (c.camera_byte_differs) h.image->place<std::uint8_t>(0x422CFC0 + 8, 0xCC);
        ASSERT_TRUE(h.start().started);
        EXPECT_EQ(starting_with(h.log_messages(1), "MOUSE raw input: "), (std::vector<std::string>{c.line}));
        EXPECT_EQ(h.state().direct_camera, c.direct_camera) << c.line;
        EXPECT_EQ(MOUSE_EXCHANGE.raw_read_fn.load() != 0, c.reader) << c.line;
    }
}

TEST(StartControls, the_seven_actions_are_looked_up_and_a_missing_one_stays_none) {
    EngineHarness h;
    // LOOK_UD (index 7) gets a hash no name has.
    h.image->place<std::uint32_t>(standin::GAME_ACTION_TABLE_RVA + 4 * 7, 0x0BADF00D);
    ASSERT_TRUE(h.start().started);
    const ControlsState& s = h.state();
    EXPECT_EQ(s.open_wheel_menu_action, 0x4Au);
    EXPECT_EQ(s.look_lr_action, 6u);
    // A failed lookup is kept as an empty optional and not as index 0, which could be taken for a
    // real action. The other six lookups go on unaffected.
    EXPECT_EQ(s.look_ud_action, std::nullopt);
    EXPECT_EQ(s.quick_select_x_action, 0x305u);
    EXPECT_EQ(s.radial_nav_lr_action, 0xEu);
    EXPECT_EQ(s.quick_select_y_action, 0x306u);
    EXPECT_EQ(s.radial_nav_ud_action, 0xDu);
}

TEST(StartControls, without_a_frame_source_the_state_is_published_and_the_frame_line_says_nowhere) {
    EngineHarness h({.game_code = false});
    ASSERT_TRUE(h.start().started);
    auto lines = h.log_messages(1);
    // The frame line has to be the last one, so the configuration lines checked next were written
    // before it.
    EXPECT_EQ(lines.back(), "FRAME per-frame step from nowhere (input update and pad hooks missing)");
    EXPECT_FALSE(starting_with(lines, "CONFIG marlinox.ini not found: wrote the default (ok)").empty());
    EXPECT_FALSE(starting_with(lines, "CONFIG loaded: ").empty());
    EXPECT_TRUE(h.published());
    EXPECT_EQ(h.state().frame_source, 0);
    EXPECT_TRUE(h.state().run_log.buffer.empty()) << "flushed before the publish";
    EXPECT_EQ(ACTION_OVERRIDES.game_base.load(), h.image->base());
    EXPECT_EQ(ACTION_OVERRIDES.counts[ACTION_OVERRIDES.current.load()].load(), 0u);
    // The start still reports success here, so a caller cannot take "started" to mean that frames
    // will be driven.
    EXPECT_EQ(FRAME_DRIVER.frame_callback.load(), nullptr) << "no driver without a frame source";
}

TEST(StartControls, the_configuration_check_is_due_a_second_after_the_load) {
    EngineHarness h;
    // The clock is set before the start because both times derive from it: created at 50,000 ms,
    // next check at 50,000 + 1,000 = 51,000 ms.
    h.set_ms(50'000);
    ASSERT_TRUE(h.start().started);
    EXPECT_EQ(h.state().next_config_check_ms, 51'000u);
    EXPECT_EQ(h.state().created_ms, 50'000u);
    EXPECT_EQ(h.state().keyboard_device_index, 0xFF);
}

TEST(FrameStep, without_a_game_image_the_step_changes_nothing) {
    EngineHarness h;
    ASSERT_TRUE(h.start().started);
    GAME_IMAGE.store(0);
    // Taken after the start, which reads the clock for itself; counting from zero would mix those
    // readings in.
    std::uint64_t reads = h.clock_reads();
    run_frame_step(h.state());  // the step alone: the driver reads the clock for itself
    EXPECT_EQ(h.clock_reads(), reads) << "returns before its clock reading";
    EXPECT_TRUE(h.state().run_log.buffer.empty());
}

TEST(FrameStep, each_step_takes_one_clock_reading_for_all_its_stages) {
    EngineHarness h;
    ASSERT_TRUE(h.start().started);
    std::uint64_t reads = h.clock_reads();
    // The step alone: the driver reads the clock for itself.
    run_frame_step(h.state());
    run_frame_step(h.state());  // the same millisecond: a second frame all the same
    // Two steps, two readings. A stage that read the clock for itself would raise the difference,
    // and stages of one step could then disagree about the time.
    EXPECT_EQ(h.clock_reads() - reads, 2u);
}

}  // namespace
}  // namespace mx::controls
