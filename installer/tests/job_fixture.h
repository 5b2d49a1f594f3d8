#pragma once
// Stand-in operations for the window's jobs: each call is recorded, answers
// are set per test, and a gate can hold an operation until the test opens it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "installer/app.h"

namespace mx::installer::testing {

// Holds whoever waits on it until opened.
class Gate {
public:
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

class CountingRepainter : public Repainter {
public:
    void request_repaint() override { ++requests; }
    std::atomic<int> requests{0};
};

struct Calls {
    std::mutex lock;
    std::vector<std::filesystem::path> detected;
    std::vector<std::pair<std::filesystem::path, QuarnChoice>> installs;
    std::vector<std::optional<std::filesystem::path>> uninstall_configs;
};

struct JobFixture {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::shared_ptr<CountingRepainter> repainter = std::make_shared<CountingRepainter>();
    std::shared_ptr<WorkerCount> workers = std::make_shared<WorkerCount>();

    // Answers: detection of any folder, and what the actions report.
    std::function<IoResult<FolderStatus>(const std::filesystem::path&)> detect = [](const std::filesystem::path&) {
        return IoResult<FolderStatus>(FolderStatus{});
    };
    std::vector<std::string> action_lines;
    std::optional<std::string> action_error;
    std::shared_ptr<Gate> install_gate;  // when set, Install waits for it
    std::shared_ptr<Gate> detect_gate;   // when set, detection waits for it
    std::optional<std::filesystem::path> holmvik_config;

    JobContext context() {
        auto ops = std::make_shared<FolderOperations>();
        auto calls_ = calls;
        auto detect_ = detect;
        auto detect_gate_ = detect_gate;
        ops->detect = [calls_, detect_, detect_gate_](const std::filesystem::path& folder) {
            if (detect_gate_) detect_gate_->wait();
            {
                std::lock_guard guard(calls_->lock);
                calls_->detected.push_back(folder);
            }
            return detect_(folder);
        };
        auto lines = action_lines;
        auto error = action_error;
        auto install_gate_ = install_gate;
        ops->install = [calls_, lines, error, install_gate_](const std::filesystem::path& folder, QuarnChoice choice,
                                                             std::vector<std::string>& out) {
            if (install_gate_) install_gate_->wait();
            {
                std::lock_guard guard(calls_->lock);
                calls_->installs.emplace_back(folder, choice);
            }
            out.insert(out.end(), lines.begin(), lines.end());
            return error;
        };
        ops->uninstall = [calls_, lines, error](const std::filesystem::path&,
                                                const std::optional<std::filesystem::path>& config,
                                                std::vector<std::string>& out) {
            {
                std::lock_guard guard(calls_->lock);
                calls_->uninstall_configs.push_back(config);
            }
            out.insert(out.end(), lines.begin(), lines.end());
            return error;
        };
        auto config = holmvik_config;
        ops->find_holmvik_config = [config] { return config; };
        return JobContext{ops, repainter, workers};
    }
};

// Frames until the window is idle again (a hung job fails the test, it does
// not hang it).
inline void run_frames_until_idle(InstallerApp& app) {
    for (int i = 0; i < 20000 && take_job_result(app); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(app.receiver.has_value()) << "the job never sent its result";
}

inline void wait_for_workers(const WorkerCount& workers) { workers.wait_until_none(); }

}  // namespace mx::installer::testing
