#pragma once
// The installer window's state between frames and what happens to it on
// every frame before the panel is drawn: a job's result taken, or nothing.
// The GUI thread alone reads and writes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/jobs.h"

namespace mx::installer {

inline constexpr std::string_view WINDOW_TITLE = "marlinox installer";

struct InstallerApp {
    // The channel of the newest job; present while its result is outstanding
    // (the window is busy), absent when idle.
    std::optional<JobReceiver> receiver;
    std::string folder;  // the folder field as typed; jobs trim it
    std::vector<std::string> log;
    // Absent until the first job's result: nothing looked at yet.
    std::optional<FolderView> status;
    QuarnChoice quarn_choice = QuarnChoice::Keep;
};

// Starts a job on the trimmed folder text and makes it the one the window
// waits for; a previous job runs on, but its result is never read.
void start_job(InstallerApp& app, JobKind kind, const JobContext& context);

// Takes the newest job's result if it has come: the status is replaced; the
// log is replaced by the job's lines (and "Stopped: {}") unless the job
// brought neither lines nor an error. Returns whether the window is busy.
bool take_job_result(InstallerApp& app);

// The text of the message box shown when the window cannot start.
std::string window_failure_message(std::string_view error);

}  // namespace mx::installer
