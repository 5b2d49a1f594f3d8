#pragma once
// The window's background jobs: every action on the game folder runs on a
// worker thread of its own and sends exactly one result back over a channel
// of its own, which the window polls once per frame without waiting.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "installer/operations.h"

namespace mx::installer {

enum class JobKind : std::uint8_t { Status = 0, Install = 1, Uninstall = 2 };

// A folder as a job found it: its status, or why it could not be read
// ("can't read {}: {}").
using FolderView = std::variant<FolderStatus, std::string>;

struct JobResult {
    std::vector<std::string> lines;      // one per step; empty for Status
    FolderView status;                   // looked at after the action
    std::optional<std::string> error;    // the action's (first) failure
};

// Asks the window for a frame; callable from any thread.
class Repainter {
public:
    virtual ~Repainter() = default;
    virtual void request_repaint() = 0;
};

// The workers still running. Nobody joins a worker, and a replaced job goes
// on writing the folder, so the process asks here before it exits: ending it
// in the middle of a backup copy would leave the folder half written.
class WorkerCount {
public:
    void started();
    void ended();
    bool any_running() const;
    void wait_until_none() const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable idle_;
    int running_ = 0;
};

namespace detail {
struct JobChannel {
    std::mutex lock;
    std::optional<JobResult> value;
    bool receiver_alive = true;
};
}  // namespace detail

// The sending end: sends once; fails without effect when nobody listens.
class JobSender {
public:
    explicit JobSender(std::shared_ptr<detail::JobChannel> channel) : channel_(std::move(channel)) {}
    bool send(JobResult result);

private:
    std::shared_ptr<detail::JobChannel> channel_;
};

// The receiving end; dropping it tells the sender that nobody listens.
class JobReceiver {
public:
    explicit JobReceiver(std::shared_ptr<detail::JobChannel> channel) : channel_(std::move(channel)) {}
    JobReceiver(JobReceiver&&) = default;
    JobReceiver& operator=(JobReceiver&& other);
    ~JobReceiver();

    // The result if it has come; never waits.
    std::optional<JobResult> try_take();

private:
    void hang_up();
    std::shared_ptr<detail::JobChannel> channel_;
};

struct JobChannelEnds {
    JobSender sender;
    JobReceiver receiver;
};
JobChannelEnds make_job_channel();

// What start_job hands every job besides its own fields.
struct JobContext {
    std::shared_ptr<const FolderOperations> operations;
    std::shared_ptr<Repainter> repainter;
    std::shared_ptr<WorkerCount> workers;
};

struct Job {
    JobSender sender;
    std::filesystem::path folder;  // trimmed
    std::shared_ptr<Repainter> context;
    JobKind kind = JobKind::Status;
    QuarnChoice quarn_choice = QuarnChoice::Keep;
    std::shared_ptr<const FolderOperations> operations;
};

// The body of a job's worker: the action, a fresh look at the folder, one
// result sent, a repaint asked for.
void run_job(Job job);

// Starts run_job on a detached worker counted in workers.
void start_worker(Job job, std::shared_ptr<WorkerCount> workers);

}  // namespace mx::installer
