/*
 * Tests the main panel as two plain steps, without drawing anything. view_panel turns the busy
 * flag and the app's state into labels, colours and enabled flags; apply_panel_events then takes
 * that view with the user's events and changes the app or starts a job. Tests fill in the events
 * by hand, and jobs run on JobFixture's recorded operations. A view describes the app at the time
 * it was made, so tests make a new one after each change.
 */
#include "installer/panel.h"

#include <gtest/gtest.h>

#include "installer/tests/job_fixture.h"

namespace mx::installer {
namespace {

using testing::JobFixture;
using testing::run_frames_until_idle;

const std::filesystem::path FOLDER = "/games/x";

// A supported game with the given loader and all else at its defaults, so a test that changes one
// field shows the effect of that field.
FolderStatus game_with_loader(DllState loader) {
    FolderStatus status;
    status.game_exe = FOLDER / "Game.exe";
    status.loader = loader;
    return status;
}

// Sets the status directly, as if a job had already delivered it; no job is pending and the quarn
// choice is still Keep.
InstallerApp app_with(FolderView status) {
    InstallerApp app;
    app.folder = FOLDER.string();
    app.status = std::move(status);
    return app;
}

// `nullopt` is the user cancelling. `calls`, when given, must outlive the picker, which keeps only
// the pointer.
FolderPicker picker_answering(std::optional<std::filesystem::path> answer, int* calls = nullptr) {
    return [answer, calls](std::string_view title) {
        // Runs only when the picker is opened, so this alone doesn't prove that it was; tests that
        // care count the calls.
        EXPECT_EQ(title, "The game folder");
        if (calls) ++*calls;
        return answer;
    };
}

TEST(MainPanel, start_state_has_a_blank_status_line_an_unticked_box_and_both_buttons_off) {
    PanelView view = view_panel(false, InstallerApp{});
    // One label with a single space, not an empty block; the empty block is what a busy panel
    // gives.
    EXPECT_EQ(view.status_block, (std::vector<PanelLabel>{PanelLabel{" ", TextColour::Normal}}));
    EXPECT_TRUE(view.controls_enabled);
    EXPECT_FALSE(view.box_value);
    EXPECT_EQ(view.install_label, "Install");
    EXPECT_FALSE(view.install_button_enabled);
    EXPECT_FALSE(view.uninstall_button_enabled);
}

TEST(MainPanel, install_label_follows_what_stands_under_the_loader_name) {
    // The label depends on the loader alone. Missing and Other say "Install" even where the button
    // itself is off.
    const std::pair<DllState, std::string_view> cases[] = {
        {DllState::OursCurrent, "Reinstall"}, {DllState::OursOlder, "Update"}, {DllState::GameOwn, "Install"},
        {DllState::Missing, "Install"},       {DllState::Other, "Install"},
    };
    for (auto [loader, label] : cases)
        EXPECT_EQ(view_panel(false, app_with(game_with_loader(loader))).install_label, label) << int(loader);
}

TEST(MainPanel, buttons_are_enabled_by_the_folder_status) {
    // Starts from the game's own loader, for which only Install is on, and applies one change, so
    // each row differs from the first by what its lambda sets.
    auto with = [](auto change) {
        FolderStatus status = game_with_loader(DllState::GameOwn);
        change(status);
        return status;
    };
    struct Case {
        const char* what;
        FolderStatus status;
        bool install;
        bool uninstall;
    };
    // Install needs a supported game and a loader that is neither another program's nor missing
    // with nothing kept. Uninstall needs something to remove or put back: our runtime under either
    // name, a kept original, a patched copy or own files. The two are separate: in the last row
    // the game is gone, so Install is off, but our loader is still there and Uninstall stays on.
    const Case cases[] = {
        {"the game's own loader", with([](FolderStatus&) {}), true, false},
        {"the current runtime", with([](FolderStatus& s) { s.loader = DllState::OursCurrent; }), true, true},
        {"an older runtime", with([](FolderStatus& s) { s.loader = DllState::OursOlder; }), true, true},
        {"another program's loader", with([](FolderStatus& s) { s.loader = DllState::Other; }), false, false},
        {"loader missing, game's kept beside",
         with([](FolderStatus& s) {
             s.loader = DllState::Missing;
             s.loader_original_ok = true;
         }),
         true, true},
        {"loader missing, nothing kept", with([](FolderStatus& s) { s.loader = DllState::Missing; }), false, false},
        {"the runtime as vcruntime140_1.dll", with([](FolderStatus& s) { s.vcruntime = DllState::OursOlder; }), true, true},
        {"vcruntime missing, game's kept beside",
         with([](FolderStatus& s) { s.vcruntime_original_ok = true; }), true, true},
        {"only an older patched copy",
         with([](FolderStatus& s) { s.patched_copies = {FOLDER / "Game_marlinox.exe"}; }), true, true},
        {"only own files", with([](FolderStatus& s) { s.own_files = {FOLDER / "marlinox.log"}; }), true, true},
        {"no supported game", with([](FolderStatus& s) {
             // Clears what game_with_loader filled in, leaving our loader in a folder without a
             // supported game.
             s.game_exe.reset();
             s.loader = DllState::OursCurrent;
         }),
         false, true},
    };
    for (const Case& c : cases) {
        PanelView view = view_panel(false, app_with(c.status));
        EXPECT_EQ(view.install_button_enabled, c.install) << c.what;
        EXPECT_EQ(view.uninstall_button_enabled, c.uninstall) << c.what;
    }
}

TEST(MainPanel, status_block_shows_the_line_in_its_colour_and_the_patched_copy_note) {
    FolderStatus ready = game_with_loader(DllState::GameOwn);
    FolderStatus foreign = game_with_loader(DllState::Other);
    FolderStatus with_copy = game_with_loader(DllState::GameOwn);
    // The loader is the game's own here, so the extra note comes from the copy alone.
    with_copy.patched_copies = {FOLDER / "Game_marlinox.exe"};
    const std::string note =
        "An older marlinox (a patched copy of the game) is here; it isn't needed any more. Uninstall removes it.";

    EXPECT_EQ(view_panel(false, app_with(ready)).status_block,
              (std::vector<PanelLabel>{{"Supported game found (Game.exe). Ready to install.", TextColour::Normal}}));
    // The line that names the problem is itself the warning; there is no normal line before it.
    EXPECT_EQ(view_panel(false, app_with(foreign)).status_block,
              (std::vector<PanelLabel>{{"amd_fidelityfx_loader_xbox.dll here isn't the game's own (another mod?). "
                                        "Put the game's file back first.",
                                        TextColour::Warning}}));
    // The note is a second label with its own colour, and the first line stays as it would be
    // without the copy.
    EXPECT_EQ(view_panel(false, app_with(with_copy)).status_block,
              (std::vector<PanelLabel>{{"Supported game found (Game.exe). Ready to install.", TextColour::Normal},
                                       {note, TextColour::Warning}}));
}

TEST(MainPanel, error_status_is_shown_in_the_error_colour_with_both_buttons_off_and_the_box_on) {
    // A string in the status, in place of a FolderStatus, is the error case.
    InstallerApp app = app_with(std::string("can't read /games/x: No such file or directory"));
    PanelView view = view_panel(false, app);
    EXPECT_EQ(view.status_block,
              (std::vector<PanelLabel>{{"can't read /games/x: No such file or directory", TextColour::Error}}));
    EXPECT_FALSE(view.install_button_enabled);
    EXPECT_FALSE(view.uninstall_button_enabled);
    // With no folder status to go by, the label falls back to "Install".
    EXPECT_EQ(view.install_label, "Install");
    // The controls stay on so that the user can pick another folder; just the two action buttons
    // are off.
    EXPECT_TRUE(view.controls_enabled);
}

TEST(MainPanel, busy_disables_every_control_hides_the_status_and_keeps_label_and_box) {
    // This status alone would turn both buttons on, so their being off below comes from the busy
    // flag.
    FolderStatus status = game_with_loader(DllState::OursCurrent);
    status.quarn_on = true;
    status.patched_copies = {FOLDER / "Game_marlinox.exe"};
    InstallerApp app = app_with(status);
    PanelView view = view_panel(true, app);
    EXPECT_TRUE(view.busy);
    EXPECT_TRUE(view.status_block.empty());
    EXPECT_FALSE(view.controls_enabled);
    EXPECT_FALSE(view.install_button_enabled);
    EXPECT_FALSE(view.uninstall_button_enabled);
    // Label and box still follow the last status, so they don't change while a job runs.
    EXPECT_EQ(view.install_label, "Reinstall");
    EXPECT_TRUE(view.box_value);

    // Clicks that reach the panel anyway start nothing and change nothing.
    JobFixture fixture;
    PanelEvents events;
    events.browse_clicked = true;
    events.quarn_ticked = false;
    events.install_clicked = true;
    events.uninstall_clicked = true;
    int picks = 0;
    // The app has no receiver here, so only the busy view that is passed in can hold the clicks
    // back. Callers must pass the view the clicks were made on.
    apply_panel_events(app, view, events, fixture.context(), picker_answering(FOLDER, &picks));
    EXPECT_FALSE(app.receiver.has_value());
    EXPECT_EQ(picks, 0);
    // An untick that got through would have made this Off.
    EXPECT_EQ(app.quarn_choice, QuarnChoice::Keep);
}

TEST(MainPanel, box_follows_the_folder_until_the_first_click_then_keeps_the_choice_across_folders) {
    FolderStatus quarn_on = game_with_loader(DllState::GameOwn);
    quarn_on.quarn_on = true;
    FolderStatus quarn_off = game_with_loader(DllState::GameOwn);

    InstallerApp app = app_with(quarn_on);
    // While the choice is Keep, the box shows the folder's own setting and changes with each new
    // status.
    EXPECT_TRUE(view_panel(false, app).box_value);
    app.status = quarn_off;
    EXPECT_FALSE(view_panel(false, app).box_value);

    app.status = quarn_on;
    JobFixture fixture;
    PanelEvents untick;
    // False is a click that clears the box, which was ticked because the folder has the option on.
    untick.quarn_ticked = false;
    apply_panel_events(app, view_panel(false, app), untick, fixture.context(), picker_answering(std::nullopt));
    EXPECT_EQ(app.quarn_choice, QuarnChoice::Off);
    EXPECT_FALSE(app.receiver.has_value()) << "the checkbox starts no job";

    // A Status job on another folder with the option on.
    fixture.detect = [quarn_on](const std::filesystem::path&) { return IoResult<FolderStatus>(quarn_on); };
    app.folder = "/games/other";
    start_job(app, JobKind::Status, fixture.context());
    run_frames_until_idle(app);
    // The new folder has the option on, but the explicit Off wins over it.
    EXPECT_FALSE(view_panel(false, app).box_value);
    // A fresh app with the choice at Keep: an error status gives the box nothing to follow, so it
    // is clear.
    EXPECT_FALSE(view_panel(false, app_with(std::string("unreadable"))).box_value);
    app.status = std::string("can't read /games/other: gone");
    EXPECT_FALSE(view_panel(false, app).box_value);

    PanelEvents tick;
    tick.quarn_ticked = true;
    apply_panel_events(app, view_panel(false, app), tick, fixture.context(), picker_answering(std::nullopt));
    EXPECT_EQ(app.quarn_choice, QuarnChoice::On);
    // The status is still the error text, so the tick can come only from the choice.
    EXPECT_TRUE(view_panel(false, app).box_value);
}

TEST(MainPanel, losing_focus_starts_a_status_job_only_for_a_folder_text_that_is_not_blank) {
    // The last one has an ideographic space, so blank is judged by Unicode white space, as in the
    // trimming of the folder.
    for (const char* blank : {"", "   ", "\t \u3000"}) {
        JobFixture fixture;
        InstallerApp app;
        app.folder = blank;
        PanelEvents events;
        events.folder_focus_lost = true;
        apply_panel_events(app, view_panel(false, app), events, fixture.context(), picker_answering(std::nullopt));
        // No receiver means no job was started, so there is nothing to wait for before the fixture
        // goes out of scope.
        EXPECT_FALSE(app.receiver.has_value()) << "'" << blank << "'";
    }

    JobFixture fixture;
    InstallerApp app;
    app.folder = "  /games/x  ";
    PanelEvents typing;  // typed, focus kept
    // No event is set: text in the field isn't enough to start a look at the folder.
    apply_panel_events(app, view_panel(false, app), typing, fixture.context(), picker_answering(std::nullopt));
    EXPECT_FALSE(app.receiver.has_value());
    PanelEvents lost;
    lost.folder_focus_lost = true;
    apply_panel_events(app, view_panel(false, app), lost, fixture.context(), picker_answering(std::nullopt));
    run_frames_until_idle(app);
    // The job gets the trimmed path, and losing focus once leads to one look only.
    EXPECT_EQ(fixture.calls->detected, std::vector<std::filesystem::path>{"/games/x"});
    EXPECT_TRUE(fixture.calls->installs.empty());
}

TEST(MainPanel, browse_then_cancel_changes_nothing) {
    JobFixture fixture;
    InstallerApp app = app_with(game_with_loader(DllState::GameOwn));
    app.log = {"installed marlinox"};
    PanelEvents events;
    events.browse_clicked = true;
    int picks = 0;
    apply_panel_events(app, view_panel(false, app), events, fixture.context(), picker_answering(std::nullopt, &picks));
    // Shows that the dialog was really opened; otherwise the unchanged state below would prove
    // nothing.
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(app.folder, FOLDER.string());
    EXPECT_EQ(app.log, std::vector<std::string>{"installed marlinox"});
    ASSERT_TRUE(app.status.has_value());
    EXPECT_EQ(std::get<FolderStatus>(*app.status).loader, DllState::GameOwn);
    // Cancelling doesn't look at the old folder again either.
    EXPECT_FALSE(app.receiver.has_value());
}

TEST(MainPanel, browse_then_a_choice_clears_the_log_at_once_and_looks_at_the_folder) {
    JobFixture fixture;
    // Holds the detection so that the checks right after the click see the state before any
    // result.
    fixture.detect_gate = std::make_shared<testing::Gate>();
    InstallerApp app;
    app.log = {"installed marlinox"};
    PanelEvents events;
    events.browse_clicked = true;
    apply_panel_events(app, view_panel(false, app), events, fixture.context(),
                       picker_answering(std::filesystem::path("/games/chosen")));
    EXPECT_EQ(app.folder, "/games/chosen");
    // A Status job leaves the log as it is, so old lines about another folder would stay if the
    // click didn't clear them.
    EXPECT_TRUE(app.log.empty()) << "cleared before the job's result";
    EXPECT_TRUE(app.receiver.has_value());
    // Must come before the frames are run: with the gate closed the job would never send its
    // result.
    fixture.detect_gate->open();
    run_frames_until_idle(app);
    EXPECT_EQ(fixture.calls->detected, std::vector<std::filesystem::path>{"/games/chosen"});
}

TEST(MainPanel, action_buttons_start_their_jobs_when_enabled) {
    const std::pair<DllState, bool> loaders[] = {{DllState::OursCurrent, true}, {DllState::Other, false}};
    for (auto [loader, enabled] : loaders) {
        JobFixture fixture;
        // Detection keeps answering with the same loader, so the status after the install job
        // still has Uninstall on (OursCurrent) or off (Other).
        fixture.detect = [loader](const std::filesystem::path&) {
            return IoResult<FolderStatus>(game_with_loader(loader));
        };
        InstallerApp app = app_with(game_with_loader(loader));
        PanelEvents install;
        install.install_clicked = true;
        apply_panel_events(app, view_panel(false, app), install, fixture.context(), picker_answering(std::nullopt));
        EXPECT_EQ(app.receiver.has_value(), enabled);
        // In the disabled case no job was started and this returns at once.
        run_frames_until_idle(app);
        EXPECT_EQ(fixture.calls->installs.size(), enabled ? 1u : 0u);

        PanelEvents uninstall;
        uninstall.uninstall_clicked = true;
        // Needs a view made after the first job's result. For Other the button is off there too,
        // so the click is ignored and nothing is recorded.
        apply_panel_events(app, view_panel(false, app), uninstall, fixture.context(), picker_answering(std::nullopt));
        run_frames_until_idle(app);
        EXPECT_EQ(fixture.calls->uninstall_configs.size(), enabled ? 1u : 0u);
    }
}

}  // namespace
}  // namespace mx::installer
