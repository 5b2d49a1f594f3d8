/*
 * Moves work between the window and its worker jobs. start_job hands a job the sending end of a
 * channel and keeps the receiving end in the app; take_job_result polls that end each frame and
 * copies a finished result into the state.
 */
#include "installer/app.h"

#include "installer/ini_model.h"

namespace mx::installer {

namespace {

// Going through char8_t makes the path read the bytes as UTF-8; on Windows a plain char string
// would be read in the active code page.
std::filesystem::path path_of_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

void start_job(InstallerApp& app, JobKind kind, const JobContext& context) {
    auto [sender, receiver] = make_job_channel();
    Job job{
        .sender = std::move(sender),
        .folder = path_of_text(trim_white_space(app.folder)),
        .context = context.repainter,
        .kind = kind,
        .quarn_choice = app.quarn_choice,
        .operations = context.operations,
    };
    start_worker(std::move(job), context.workers);
    // Replacing the receiver drops the previous job's channel. A worker that finishes before this
    // line loses nothing, as its result is taken from the new receiver.
    app.receiver = std::move(receiver);
}

bool take_job_result(InstallerApp& app) {
    if (!app.receiver) return false;
    std::optional<JobResult> result = app.receiver->try_take();
    // No result yet: the window stays busy and the state is untouched.
    if (!result) return true;
    app.receiver.reset();
    app.status = std::move(result->status);
    // A result with neither lines nor an error updates the status but leaves the earlier log on
    // screen.
    if (!result->lines.empty() || result->error) {
        app.log = std::move(result->lines);
        if (result->error) app.log.push_back("Stopped: " + *result->error);
    }
    return false;
}

std::string window_failure_message(std::string_view error) {
    std::string text = "Can't show the window: ";
    text += error;
    text += ".\n\nThe command line works without it: marlinox-installer --install <game folder>";
    return text;
}

}  // namespace mx::installer
