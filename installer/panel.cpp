/*
 * Works out from the window's state which controls are live, how the install button reads and
 * which labels stand under the folder row, then turns one frame's user actions into jobs and state
 * changes. view_panel only reads the app. apply_panel_events writes to it and tests clicks against
 * the view it is handed, so that view has to be the one the user acted on.
 */
#include "installer/panel.h"

#include "installer/detect_names.h"
#include "installer/ini_model.h"
#include "installer/status.h"

namespace mx::installer {

namespace {

bool is_ours(DllState state) { return state == DllState::OursOlder || state == DllState::OursCurrent; }

// Any trace is enough: one of our DLLs, a patched copy or a file of ours. A missing DLL counts too
// when its original is marked ok, so a folder that lost the DLL can still be uninstalled.
bool can_uninstall(const FolderStatus& status) {
    return is_ours(status.loader) || is_ours(status.vcruntime) ||
           (status.loader == DllState::Missing && status.loader_original_ok) ||
           (status.vcruntime == DllState::Missing && status.vcruntime_original_ok) ||
           !status.patched_copies.empty() || !status.own_files.empty();
}

std::string_view install_label_for(DllState loader) {
    if (loader == DllState::OursCurrent) return "Reinstall";
    if (loader == DllState::OursOlder) return "Update";
    return "Install";
}

// The user's choice once made, else what the folder has (nothing looked at: unticked).
bool box_value_for(QuarnChoice choice, bool folder_has_quarn) {
    if (choice == QuarnChoice::On) return true;
    if (choice == QuarnChoice::Off) return false;
    return folder_has_quarn;
}

}  // namespace

PanelView view_panel(bool busy, const InstallerApp& app) {
    PanelView view;
    view.busy = busy;
    view.controls_enabled = !busy;
    view.box_value = box_value_for(app.quarn_choice, false);

    const FolderStatus* folder = nullptr;
    // The status has three cases: not there yet, a FolderStatus, or an error text. `folder` stays
    // null for the first and the last, which leaves both actions disabled.
    if (app.status) folder = std::get_if<FolderStatus>(&*app.status);
    if (folder) {
        StatusLine line = describe_status(*folder);
        view.install_enabled = folder->game_exe.has_value() && line.can_install;
        view.uninstall_enabled = can_uninstall(*folder);
        view.install_label = install_label_for(folder->loader);
        view.box_value = box_value_for(app.quarn_choice, folder->quarn_on);
        // Only the labels depend on busy here; the enabled flags and the install label above are
        // set either way.
        if (!busy) {
            view.status_block.push_back(
                {std::move(line.line), line.can_install ? TextColour::Normal : TextColour::Warning});
            if (!folder->patched_copies.empty())
                view.status_block.push_back({std::string(PATCHED_COPY_NOTE), TextColour::Warning});
        }
    } else if (!busy) {
        if (app.status)
            view.status_block.push_back({std::get<std::string>(*app.status), TextColour::Error});
        else
            view.status_block.push_back({" ", TextColour::Normal});  // keeps the line's height
    }

    // The status verdict and the busy state meet only here, so a click is tested against these two
    // flags, not against install_enabled or uninstall_enabled.
    view.install_button_enabled = !busy && view.install_enabled;
    view.uninstall_button_enabled = !busy && view.uninstall_enabled;
    return view;
}

void apply_panel_events(InstallerApp& app, const PanelView& view, const PanelEvents& events,
                        const JobContext& context, const FolderPicker& pick_folder) {
    // The field is disabled while busy, so it cannot lose focus then.
    if (events.folder_focus_lost && !trim_white_space(app.folder).empty())
        start_job(app, JobKind::Status, context);
    if (events.browse_clicked && view.controls_enabled) {
        // A cancelled picker leaves the folder text, the log and the status as they were.
        if (std::optional<std::filesystem::path> chosen = pick_folder(PICKER_TITLE)) {
            app.folder = display_path(*chosen);
            app.log.clear();
            start_job(app, JobKind::Status, context);
        }
    }
    if (events.quarn_ticked && view.controls_enabled)
        app.quarn_choice = *events.quarn_ticked ? QuarnChoice::On : QuarnChoice::Off;
    if (events.install_clicked && view.install_button_enabled) start_job(app, JobKind::Install, context);
    if (events.uninstall_clicked && view.uninstall_button_enabled) start_job(app, JobKind::Uninstall, context);
}

}  // namespace mx::installer
