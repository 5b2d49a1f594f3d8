#pragma once
// Display servers started by a test, each a child process of ours ended by its
// own id: Xvfb on a free display, sway and weston headless on a socket of
// their own. Every wait is bounded.

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>


#include "host/native/libc.h"
#include "host/native/native_host.h"

namespace mx::testing {

// Waits up to `limit` for `ready`, checking every few milliseconds.
inline bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}

class ChildServer {
public:
    ChildServer() = default;
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;
    ~ChildServer() { stop(); }

    // Starts `argv` with `env` (the whole environment); `as_user`, when set,
    // drops to that unprivileged user first. `fd3` becomes the child's fd 3.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* as_user = nullptr,
               int fd3 = -1) {
        uid_t uid = 0;
        gid_t gid = 0;
        if (as_user != nullptr) {
            passwd* pw = getpwnam(as_user);
            if (pw == nullptr) return false;
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            setpgid(0, 0);
            if (fd3 >= 0 && fd3 != 3) dup2(fd3, 3);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            if (std::getenv("MX_SERVER_LOG") == nullptr) {
                dup2(null, 1);
                dup2(null, 2);
            }
            if (as_user != nullptr && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
            std::vector<char*> args, envp;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        return true;
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    // Ends the server (its own process id only) and waits until it is gone:
    // `signal` first, giving it `grace` to clean up, then SIGKILL.
    void stop(int signal = SIGKILL, std::chrono::milliseconds grace = std::chrono::milliseconds(0)) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        bool gone = signal != SIGKILL && wait_for([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, grace);
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Xvfb on the first free display: it writes the number to fd 3 (a fixed
// number may be another build's). With -noreset it stays as it is when its
// last client leaves: by default it resets then and drops every connection
// still being set up. Ended with SIGTERM, so that it removes its socket file,
// and waited for until it is gone.
class Xvfb {
public:
    ~Xvfb() { server_.stop(SIGTERM, std::chrono::seconds(10)); }
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        bool ok = server_.start(
            {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
            {"PATH=/usr/bin:/bin"}, nullptr, fds[1]);
        close(fds[1]);
        if (!ok) {
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        return true;
    }
    const std::string& name() const { return name_; }

private:
    ChildServer server_;
    std::string name_;
};

// A Wayland compositor as an unprivileged user (sway refuses root), with a
// runtime folder of its own; the root test connects to its socket by path.
class HeadlessCompositor {
public:
    ~HeadlessCompositor() {
        server_.stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    bool start(const std::vector<std::string>& argv, std::vector<std::string> env, const char* socket_name) {
        char pattern[] = "/tmp/mx-compositor-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir_ = pattern;
        passwd* pw = getpwnam("nobody");
        if (pw == nullptr || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
        chmod(dir_.c_str(), 0700);
        env.push_back("XDG_RUNTIME_DIR=" + dir_);
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("HOME=" + dir_);
        if (!server_.start(argv, env, "nobody")) return false;
        socket_ = dir_ + "/" + socket_name;
        return wait_for([&] { return std::filesystem::exists(socket_) || !server_.running(); }) &&
               server_.running();
    }
    const std::string& socket() const { return socket_; }
    const std::string& dir() const { return dir_; }
    void kill_now() { server_.stop(); }

private:
    ChildServer server_;
    std::string dir_;
    std::string socket_;
};

// The runtime on the native host, with this process's own dynamic loader as
// the host's.
inline void use_real_loader() {
    NATIVE_HOST.active.store(1);
    NATIVE_HOST.dlopen.store(reinterpret_cast<std::uintptr_t>(&::dlopen));
    NATIVE_HOST.dlsym.store(reinterpret_cast<std::uintptr_t>(&::dlsym));
}

}  // namespace mx::testing
