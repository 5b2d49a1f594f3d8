/*
 * Runs one folder action per detached thread and hands its result back through a channel that both
 * ends share under one lock. start_worker counts the thread in, run_job acts, looks at the folder
 * again and sends, and the count drops only after that. Whoever must outlast the workers waits on
 * that count.
 */
#include "installer/jobs.h"

#include <thread>

#include "installer/detect_names.h"

namespace mx::installer {

void WorkerCount::started() {
    std::lock_guard guard(lock_);
    ++running_;
}

void WorkerCount::ended() {
    std::lock_guard guard(lock_);
    if (--running_ == 0) idle_.notify_all();
}

bool WorkerCount::any_running() const {
    std::lock_guard guard(lock_);
    return running_ > 0;
}

void WorkerCount::wait_until_none() const {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return running_ == 0; });
}

bool JobSender::send(JobResult result) {
    std::lock_guard guard(channel_->lock);
    // Checked under the same lock hang_up takes, so a result is either stored before the receiver
    // leaves or refused, never left behind.
    if (!channel_->receiver_alive) return false;
    channel_->value = std::move(result);
    return true;
}

JobReceiver& JobReceiver::operator=(JobReceiver&& other) {
    if (this != &other) {
        // The old channel is closed first, so a replaced job's later send returns false instead of
        // storing a result nobody reads.
        hang_up();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

JobReceiver::~JobReceiver() { hang_up(); }

void JobReceiver::hang_up() {
    if (!channel_) return;
    std::lock_guard guard(channel_->lock);
    channel_->receiver_alive = false;
    channel_->value.reset();
}

std::optional<JobResult> JobReceiver::try_take() {
    std::unique_lock guard(channel_->lock, std::try_to_lock);
    // A sender holding the lock is about to deliver: the next frame takes it.
    if (!guard.owns_lock() || !channel_->value) return std::nullopt;
    std::optional<JobResult> result = std::move(channel_->value);
    channel_->value.reset();
    return result;
}

JobChannelEnds make_job_channel() {
    auto channel = std::make_shared<detail::JobChannel>();
    return {JobSender(channel), JobReceiver(channel)};
}

void run_job(Job job) {
    std::vector<std::string> lines;
    std::optional<std::string> error;
    const FolderOperations& ops = *job.operations;
    switch (job.kind) {
    case JobKind::Install:
        error = ops.install(job.folder, job.quarn_choice, lines);
        break;
    case JobKind::Uninstall:
        error = ops.uninstall(job.folder, ops.find_holmvik_config(), lines);
        break;
    case JobKind::Status:
        break;
    }

    // The folder is read again even when the action failed, so the result shows what a partly done
    // step left behind.
    auto found = ops.detect(job.folder);
    FolderView status = found ? FolderView(std::move(found.value()))
                              : FolderView("can't read " + display_path(job.folder) + ": " + found.error().text);

    job.sender.send(JobResult{std::move(lines), std::move(status), std::move(error)});
    if (job.context) job.context->request_repaint();
}

void start_worker(Job job, std::shared_ptr<WorkerCount> workers) {
    // Counted before the thread exists; counting inside it would let wait_until_none see zero
    // while a worker is about to start.
    workers->started();
    // Copied out because job is moved into the thread and then into run_job, while the last
    // repaint comes after both.
    std::shared_ptr<Repainter> repainter = job.context;
    std::thread([job = std::move(job), workers, repainter]() mutable {
        run_job(std::move(job));
        workers->ended();
        // A window that is closing waits for the last worker: wake it.
        if (repainter) repainter->request_repaint();
    }).detach();
}

}  // namespace mx::installer
