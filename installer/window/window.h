#pragma once
// The installer's window: title "marlinox installer", 640 x 460 points
// inside, at least 480 x 360. It waits for events while idle and draws
// continuously only while a job runs (the spinner turns).

#include <optional>
#include <string>

#include "installer/jobs.h"
#include "installer/panel.h"

namespace mx::installer {

struct WindowOptions {
    FolderOperations operations;
    // The folder field's text at start, and a job started on the first frame
    // (empty and none for the program; the window's own checks set them).
    std::string folder;
    std::optional<JobKind> first_job;
    // Default: the native folder picker.
    FolderPicker pick_folder;
};

// Opens the window and returns once it has closed: nothing, or the failure's
// text when the window cannot be created or run (no usable font among them,
// after its message box). Closing the window while jobs run waits for them,
// showing that it does.
std::optional<std::string> run_installer_window(WindowOptions options);
// The program's window, with shipped_operations().
std::optional<std::string> run_installer_window();

}  // namespace mx::installer
