#pragma once
// The runtime's file threads as the runtime runs them, and a disk that
// stalls them. While a FileThreads lives,
// CreateThread starts the writer's and the reader's bodies on real threads
// (any other body goes to the CreateThread bound before) and Sleep naps
// briefly, so that the start that starts them (the controls start, or
// start_file_writer itself) gets them running. `settle` stands for the time
// a real game gives them: it returns once they have made everything handed
// to them and every read due by the tick clock. The threads end with this,
// with what was handed written.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "host/process/file_writer.h"
#include "host/tests/fake_win.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::testing {

class FileThreads {
public:
    FileThreads() {
        reset_file_writer_for_test();
        previous_create_ = THREAD_CELLS.create_thread.address.load();
        previous_sleep_ = THREAD_CELLS.sleep.address.load();
        THREAD_CELLS.create_thread.address.store(reinterpret_cast<std::uintptr_t>(&create_thread));
        THREAD_CELLS.sleep.address.store(reinterpret_cast<std::uintptr_t>(&nap));
        chained_ = previous_create_;
        created_ = 0;
    }
    ~FileThreads() {
        reset_file_writer_for_test();
        THREAD_CELLS.create_thread.address.store(previous_create_);
        THREAD_CELLS.sleep.address.store(previous_sleep_);
        chained_ = 0;
    }
    FileThreads(const FileThreads&) = delete;
    FileThreads& operator=(const FileThreads&) = delete;

    // The threads started as the controls start starts them.
    static bool start() { return start_file_writer(); }
    static void settle() { settle_file_threads_for_test(); }
    // The reader's share alone (the writer may be held by a stalled disk).
    static void settle_reads() { settle_file_threads_for_test(false); }
    // File threads created so far.
    static int created() { return created_; }

private:
    static win::Handle MX_WINAPI create_thread(void* attributes, std::size_t stack, win::ThreadProc body,
                                               void* argument, win::Dword flags, win::Dword* id) {
        if (!is_file_thread_for_test(reinterpret_cast<void*>(body))) {
            if (chained_ == 0) return nullptr;
            return reinterpret_cast<win::CreateThreadFn>(chained_)(attributes, stack, body, argument, flags, id);
        }
        ++created_;
        // Detached: it ends when the reset tells it to, before this goes.
        std::thread([body, argument] { body(argument); }).detach();
        return reinterpret_cast<win::Handle>(static_cast<std::uintptr_t>(0xF11E0000 + created_));
    }
    static void MX_WINAPI nap(win::Dword) { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

    std::uint64_t previous_create_ = 0;
    std::uint64_t previous_sleep_ = 0;
    static inline std::uintptr_t chained_ = 0;
    static inline int created_ = 0;
};

// A file or a disk that stops answering: while stalled, every WriteFile (or
// every CreateFileW) of a thread other than the one that made this (the
// game's, in a test) to a file whose path holds `part` (any file when empty)
// waits until the disk goes on. Wraps the functions bound when made; puts
// them back as it goes, after going on. One at a time, over the fake Windows.
enum class Stall { Writes, Creates };

class StalledDisk {
public:
    explicit StalledDisk(Stall what = Stall::Writes, std::u16string part = u"") {
        // The file threads may be running: they read these under the lock.
        std::lock_guard hold(state().mutex);
        state().game_thread = std::this_thread::get_id();
        state().what = what;
        state().part = std::move(part);
        state().stalled = true;
        state().write = slot<win::WriteFileFn>(RequiredFn::WriteFile);
        state().create = slot<win::CreateFileWFn>(RequiredFn::CreateFileW);
        put(RequiredFn::WriteFile, &write_file);
        put(RequiredFn::CreateFileW, &create_file);
    }
    ~StalledDisk() {
        go_on();
        put(RequiredFn::WriteFile, state().write);
        put(RequiredFn::CreateFileW, state().create);
    }
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    void go_on() {
        std::lock_guard hold(state().mutex);
        state().stalled = false;
        state().changed.notify_all();
    }
    void stall() {
        std::lock_guard hold(state().mutex);
        state().stalled = true;
    }
    // Until `n` calls wait on the disk; false when they do not within 10 s.
    bool held(int n) {
        std::unique_lock hold(state().mutex);
        return state().changed.wait_for(hold, std::chrono::seconds(10), [&] { return state().waiting >= n; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool stalled = false;
        int waiting = 0;
        std::thread::id game_thread;
        Stall what = Stall::Writes;
        std::u16string part;
        win::WriteFileFn write = nullptr;
        win::CreateFileWFn create = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }
    template <class Fn>
    static Fn slot(RequiredFn which) {
        return reinterpret_cast<Fn>(REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.load());
    }
    template <class Fn>
    static void put(RequiredFn which, Fn fn) {
        REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.store(reinterpret_cast<std::uintptr_t>(fn));
    }
    static void wait_while_stalled() {
        std::unique_lock hold(state().mutex);
        if (!state().stalled) return;
        ++state().waiting;
        state().changed.notify_all();
        state().changed.wait(hold, [] { return !state().stalled; });
        --state().waiting;
    }
    static bool stalls(Stall what, std::u16string_view path) {
        return state().what == what && std::this_thread::get_id() != state().game_thread &&
               path.find(state().part) != std::u16string_view::npos;
    }
    static std::u16string path_of(win::Handle file) {
        FakeWindows& fake = *FakeWindows::current;
        std::lock_guard hold(fake.mutex);
        auto it = fake.open.find(reinterpret_cast<std::uintptr_t>(file));
        return it != fake.open.end() ? it->second : std::u16string();
    }
    static win::Bool MX_WINAPI write_file(win::Handle file, const void* data, win::Dword n, win::Dword* done, void* o) {
        if (stalls(Stall::Writes, path_of(file))) wait_while_stalled();
        return state().write(file, data, n, done, o);
    }
    static win::Handle MX_WINAPI create_file(const char16_t* path, win::Dword access, win::Dword share, void* security,
                                             win::Dword disposition, win::Dword flags, win::Handle tmpl) {
        if (stalls(Stall::Creates, path)) wait_while_stalled();
        return state().create(path, access, share, security, disposition, flags, tmpl);
    }
};

}  // namespace mx::testing
