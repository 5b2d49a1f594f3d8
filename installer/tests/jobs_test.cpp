/*
 * Runs the window's jobs with recorded operations in place of real file work. A test sets its
 * answers on a JobFixture, passes context() to start_job, then polls take_job_result until the app
 * is idle; app.log and app.status are read after that. Because context() copies the answers, they
 * must be set before it is called. Where two jobs overlap, gates and the worker count fix which
 * one ends first. The last two tests check the job channel and the failure text without a window
 * state.
 */
#include "installer/jobs.h"

#include <gtest/gtest.h>

#include "installer/app.h"
#include "installer/tests/job_fixture.h"

namespace mx::installer {
namespace {

using testing::Gate;
using testing::JobFixture;
using testing::run_frames_until_idle;

// The loader value is what tests look for: OursCurrent tells this status from the one with Other
// that the older job reports in the two-job test.
FolderStatus installed_here(const std::filesystem::path& folder) {
    FolderStatus status;
    status.game_exe = folder / "Game.exe";
    status.loader = DllState::OursCurrent;
    return status;
}

TEST(WindowJobs, first_frame_is_idle_with_no_status_and_an_empty_log) {
    InstallerApp app;
    // False means no result is awaited; while a job is pending the call returns true, which is
    // what run_frames_until_idle loops on.
    EXPECT_FALSE(take_job_result(app));
    EXPECT_FALSE(app.status.has_value());
    EXPECT_TRUE(app.log.empty());
    EXPECT_EQ(app.quarn_choice, QuarnChoice::Keep);
}

TEST(WindowJobs, status_job_replaces_the_status_and_leaves_the_log_as_it_was) {
    JobFixture fixture;
    fixture.detect = [](const std::filesystem::path& folder) { return IoResult<FolderStatus>(installed_here(folder)); };
    InstallerApp app;
    app.folder = "/games/x";
    app.log = {"installed into /games/x"};
    start_job(app, JobKind::Status, fixture.context());
    // The receiver is set before start_job returns, so the window counts as busy from this moment,
    // not from when the worker gets going.
    EXPECT_TRUE(app.receiver.has_value());
    run_frames_until_idle(app);

    EXPECT_EQ(app.log, std::vector<std::string>{"installed into /games/x"});
    ASSERT_TRUE(app.status.has_value());
    // Checked before std::get below, which would throw if the status held the error text instead.
    ASSERT_TRUE(std::holds_alternative<FolderStatus>(*app.status));
    EXPECT_EQ(std::get<FolderStatus>(*app.status).loader, DllState::OursCurrent);
    EXPECT_TRUE(fixture.calls->installs.empty());
}

TEST(WindowJobs, failed_action_shows_its_lines_then_one_stopped_line) {
    struct Case {
        JobKind kind;
        std::vector<std::string> lines;
        std::string error;
    };
    // In the Uninstall case the first error shows twice: once as the action's own "failed:" line
    // and once more after "Stopped:", giving three log lines in all.
    const Case cases[] = {
        {JobKind::Install, {"backed up marlinox.ini as marlinox.ini.before-1"}, "writing marlinox.ini: Access is denied."},
        // Uninstall goes on after a failure and returns the first one.
        {JobKind::Uninstall,
         {"failed: putting the game's FidelityFX loader back: Access is denied.", "failed: deleting marlinox.ini: busy"},
         "putting the game's FidelityFX loader back: Access is denied."},
    };
    for (const Case& c : cases) {
        JobFixture fixture;
        fixture.action_lines = c.lines;
        fixture.action_error = c.error;
        InstallerApp app;
        app.folder = "/games/x";
        app.log = {"an earlier job's line"};
        start_job(app, c.kind, fixture.context());
        run_frames_until_idle(app);
        // The log is compared whole, so the earlier job's line must be gone and the "Stopped:"
        // line must come last.
        std::vector<std::string> expected = c.lines;
        expected.push_back("Stopped: " + c.error);
        EXPECT_EQ(app.log, expected);
        // The folder is looked at after a failed action too, since the action may have changed
        // part of it before it stopped.
        EXPECT_TRUE(app.status.has_value());
    }
}

TEST(WindowJobs, successful_action_replaces_the_log_with_its_lines) {
    JobFixture fixture;
    fixture.action_lines = {"wrote marlinox.ini", "installed marlinox"};
    InstallerApp app;
    app.folder = "/games/x";
    app.log = {"old"};
    start_job(app, JobKind::Install, fixture.context());
    run_frames_until_idle(app);
    // Without an error nothing is added after the action's lines, and "old" is gone.
    EXPECT_EQ(app.log, (std::vector<std::string>{"wrote marlinox.ini", "installed marlinox"}));
}

TEST(WindowJobs, folder_is_trimmed_of_unicode_white_space_and_the_field_keeps_its_text) {
    JobFixture fixture;
    InstallerApp app;
    // The tail is an ideographic space and a no-break space. Both take several bytes in UTF-8, so
    // a trim that tests single bytes for ASCII blanks would leave them on the path. The space
    // inside "my game" has to stay.
    app.folder = " \t/games/my game\u3000\u00a0";
    start_job(app, JobKind::Install, fixture.context());
    run_frames_until_idle(app);
    ASSERT_EQ(fixture.calls->installs.size(), 1u);
    EXPECT_EQ(fixture.calls->installs[0].first, std::filesystem::path("/games/my game"));
    // One look at the folder per job, with the same trimmed path the install got.
    EXPECT_EQ(fixture.calls->detected, std::vector<std::filesystem::path>{"/games/my game"});
    EXPECT_EQ(app.folder, " \t/games/my game\u3000\u00a0");
}

TEST(WindowJobs, install_takes_the_quarn_choice_of_the_moment_it_starts) {
    JobFixture fixture;
    // The gate keeps the worker from recording its call until the choice has been changed below.
    // Without it a quick worker could finish first, and the test would pass even if the choice
    // were read late.
    fixture.install_gate = std::make_shared<Gate>();
    InstallerApp app;
    app.folder = "/games/x";
    app.quarn_choice = QuarnChoice::On;
    start_job(app, JobKind::Install, fixture.context());
    app.quarn_choice = QuarnChoice::Off;
    fixture.install_gate->open();
    run_frames_until_idle(app);
    ASSERT_EQ(fixture.calls->installs.size(), 1u);
    EXPECT_EQ(fixture.calls->installs[0].second, QuarnChoice::On);
}

TEST(WindowJobs, uninstall_is_handed_the_holmvik_configuration_path) {
    JobFixture fixture;
    fixture.holmvik_config = std::filesystem::path("/home/u/.config/Holmvik/config.toml");
    InstallerApp app;
    app.folder = "/games/x";
    start_job(app, JobKind::Uninstall, fixture.context());
    run_frames_until_idle(app);
    ASSERT_EQ(fixture.calls->uninstall_configs.size(), 1u);
    // The whole optional is compared, so an absent path would fail here as well as a different
    // one.
    EXPECT_EQ(fixture.calls->uninstall_configs[0], fixture.holmvik_config);
}

TEST(WindowJobs, unreadable_folder_gives_the_error_status_even_after_a_successful_action) {
    JobFixture fixture;
    fixture.action_lines = {"installed marlinox"};
    fixture.detect = [](const std::filesystem::path&) {
        // Only the message reaches the user: the status text is made of the folder and this
        // string, without the error kind.
        return IoResult<FolderStatus>(IoError{IoErrorKind::NotFound, "No such file or directory"});
    };
    InstallerApp app;
    app.folder = "/games/gone";
    start_job(app, JobKind::Install, fixture.context());
    run_frames_until_idle(app);
    ASSERT_TRUE(app.status.has_value());
    EXPECT_EQ(std::get<std::string>(*app.status), "can't read /games/gone: No such file or directory");
    // The detection error goes to the status alone; the log still holds just what the action
    // reported.
    EXPECT_EQ(app.log, std::vector<std::string>{"installed marlinox"});
}

// The field lost focus (a Status job), then Install was clicked in the same frame.
TEST(WindowJobs, only_the_newest_job_result_counts_whichever_finishes_first) {
    for (bool older_finishes_first : {true, false}) {
        SCOPED_TRACE(older_finishes_first ? "older job ends first" : "newer job ends first");
        // Each job gets its own fixture, so the test can hold, release and wait for one worker
        // without touching the other.
        JobFixture older;
        older.detect_gate = std::make_shared<Gate>();
        older.detect = [](const std::filesystem::path&) {
            FolderStatus status;
            status.loader = DllState::Other;
            return IoResult<FolderStatus>(status);
        };
        JobFixture newer;
        newer.install_gate = std::make_shared<Gate>();
        newer.action_lines = {"installed marlinox"};
        newer.detect = [](const std::filesystem::path& folder) { return IoResult<FolderStatus>(installed_here(folder)); };

        InstallerApp app;
        app.folder = "/games/x";
        start_job(app, JobKind::Status, older.context());
        // Starting the second job replaces the receiver of the first, whose worker is still held
        // at its gate and will send later.
        start_job(app, JobKind::Install, newer.context());
        if (older_finishes_first) {
            older.detect_gate->open();
            // Once the worker has ended, its result has been sent or refused, so the next call
            // can't miss it by being too early.
            older.workers->wait_until_none();
            // True means the app still waits for the newer job; the older status (Other) must not
            // have got through.
            EXPECT_TRUE(take_job_result(app)) << "the replaced job's result was taken";
            EXPECT_FALSE(app.status.has_value());
            newer.install_gate->open();
            run_frames_until_idle(app);
        } else {
            newer.install_gate->open();
            run_frames_until_idle(app);
            older.detect_gate->open();
            older.workers->wait_until_none();
            // The older worker ends when the window is already idle, and its late result must not
            // be picked up.
            EXPECT_FALSE(take_job_result(app));
        }
        EXPECT_EQ(app.log, std::vector<std::string>{"installed marlinox"});
        ASSERT_TRUE(app.status.has_value());
        EXPECT_EQ(std::get<FolderStatus>(*app.status).loader, DllState::OursCurrent);
    }
}

TEST(WindowJobs, job_asks_for_a_repaint_after_sending_its_result) {
    JobFixture fixture;
    InstallerApp app;
    app.folder = "/games/x";
    start_job(app, JobKind::Status, fixture.context());
    // Waits for the worker instead of polling, so the single take_job_result call below must find
    // the result ready and leave the app idle.
    fixture.workers->wait_until_none();
    EXPECT_GE(fixture.repainter->requests.load(), 1);
    EXPECT_FALSE(take_job_result(app));
}

// Closing the window waits for this, or the process would end under a copy.
TEST(WindowJobs, worker_count_holds_until_every_worker_has_ended_a_replaced_one_too) {
    JobFixture fixture;
    fixture.install_gate = std::make_shared<Gate>();
    // One context for both jobs: their workers share the same count and stop at the same gate.
    auto context = fixture.context();
    InstallerApp app;
    app.folder = "/games/x";
    start_job(app, JobKind::Install, context);
    start_job(app, JobKind::Install, context);  // replaces the first, which runs on
    // Neither worker can pass the closed gate, so a quick finish can't upset this check.
    EXPECT_TRUE(fixture.workers->any_running());
    fixture.install_gate->open();
    fixture.workers->wait_until_none();
    EXPECT_FALSE(fixture.workers->any_running());
    // Being replaced doesn't cancel a job: both installs ran, though the app waits for the second
    // one only.
    EXPECT_EQ(fixture.calls->installs.size(), 2u);
}

TEST(JobChannel, carries_one_value_and_a_hung_up_receiver_makes_sending_fail) {
    auto [sender, receiver] = make_job_channel();
    // An empty channel answers at once with no value; a frame must not block on a running job.
    EXPECT_FALSE(receiver.try_take().has_value());
    EXPECT_TRUE(sender.send(JobResult{{"a line"}, std::string("x"), std::nullopt}));
    auto taken = receiver.try_take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->lines, std::vector<std::string>{"a line"});
    EXPECT_FALSE(receiver.try_take().has_value());

    // Kept as one object so that the receiver can be moved out and destroyed in the block below
    // while the sender lives on.
    auto ends = make_job_channel();
    { JobReceiver dropped = std::move(ends.receiver); }
    // Sending reports the lost receiver by returning false, so a worker whose job was replaced can
    // still end normally.
    EXPECT_FALSE(ends.sender.send(JobResult{{}, std::string("x"), std::nullopt}));
}

TEST(WindowFailure, message_box_text_names_the_failure_and_the_command_line) {
    // The reason is passed without a full stop; the message puts its own after it.
    EXPECT_EQ(window_failure_message("no usable font (looked for Segoe UI, Tahoma, Arial, Verdana)"),
              "Can't show the window: no usable font (looked for Segoe UI, Tahoma, Arial, Verdana).\n\n"
              "The command line works without it: marlinox-installer --install <game folder>");
}

}  // namespace
}  // namespace mx::installer
