#pragma once
// A disk that another program keeps busy, for the frames that must not wait
// on it: every file function of the fake Windows wrapped, so that each call
// can be made slow and the calls a frame makes are listed; and one second of
// play that touches every file the controls write or read (the run log, an
// F11 dump, an F8 recording, a save of marlinox.ini that the next check
// reloads). The runtime's file threads run as the controls start starts
// them (host/tests/fake_file_threads.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/diagnostics/dev_tools.h"
#include "controls/tests/engine_harness.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"
#include "standin/game_code.h"

namespace mx::controls::testing {

// The file functions' calls, and how long each kind takes.
struct DiskCalls {
    std::chrono::milliseconds create{0}, write{0}, flush{0}, attributes{0}, read{0};
    std::atomic<bool> in_frame{false};
    std::thread::id frame_thread;
    std::mutex mutex;
    std::vector<std::string> in_frames;  // "create <path>", "write", "flush", "attributes <path>", "read"
};

namespace disk_detail {

inline DiskCalls* calls = nullptr;
inline win::CreateFileWFn create = nullptr;
inline win::WriteFileFn write = nullptr;
inline win::ReadFileFn read = nullptr;
inline win::GetFileAttributesExWFn attributes = nullptr;
inline win::FlushFileBuffersFn flush = nullptr;
inline win::MoveFileExWFn move = nullptr;
inline win::DeleteFileWFn remove = nullptr;

inline std::string narrow(const char16_t* path) {
    std::string out;
    for (; *path != 0; ++path) out.push_back(static_cast<char>(*path));
    return out;
}

// Listed when a frame makes it, then as slow as the disk is.
inline void call(std::chrono::milliseconds slow, const std::string& what) {
    if (calls->in_frame.load() && std::this_thread::get_id() == calls->frame_thread) {
        std::lock_guard hold(calls->mutex);
        calls->in_frames.push_back(what);
    }
    if (slow.count() != 0) std::this_thread::sleep_for(slow);
}

inline win::Handle MX_WINAPI create_file(const char16_t* path, win::Dword access, win::Dword share, void* security,
                                         win::Dword disposition, win::Dword flags, win::Handle tmpl) {
    call(calls->create, "create " + narrow(path));
    return create(path, access, share, security, disposition, flags, tmpl);
}
inline win::Bool MX_WINAPI write_file(win::Handle file, const void* data, win::Dword n, win::Dword* done, void* o) {
    call(calls->write, "write");
    return write(file, data, n, done, o);
}
inline win::Bool MX_WINAPI read_file(win::Handle file, void* data, win::Dword n, win::Dword* done, void* o) {
    call(calls->read, "read");
    return read(file, data, n, done, o);
}
inline win::Bool MX_WINAPI file_attributes(const char16_t* path, std::int32_t level, void* info) {
    call(calls->attributes, "attributes " + narrow(path));
    return attributes(path, level, info);
}
inline win::Bool MX_WINAPI flush_file(win::Handle file) {
    call(calls->flush, "flush");
    return flush(file);
}
inline win::Bool MX_WINAPI move_file(const char16_t* from, const char16_t* to, win::Dword flags) {
    call(calls->flush, "move " + narrow(from));
    return move(from, to, flags);
}
inline win::Bool MX_WINAPI delete_file(const char16_t* path) {
    call(std::chrono::milliseconds(0), "delete " + narrow(path));
    return remove(path);
}

template <class Fn>
Fn slot(RequiredFn which) {
    return reinterpret_cast<Fn>(REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.load());
}
template <class Fn>
Fn cell(LazyWinFn& c) {
    return reinterpret_cast<Fn>(c.address.load());
}

}  // namespace disk_detail

// Wraps the harness's file functions (after its start) for `calls`.
inline void wrap_file_functions(DiskCalls& calls) {
    using namespace disk_detail;
    disk_detail::calls = &calls;
    calls.frame_thread = std::this_thread::get_id();
    create = slot<win::CreateFileWFn>(RequiredFn::CreateFileW);
    write = slot<win::WriteFileFn>(RequiredFn::WriteFile);
    read = slot<win::ReadFileFn>(RequiredFn::ReadFile);
    attributes = slot<win::GetFileAttributesExWFn>(RequiredFn::GetFileAttributesExW);
    flush = cell<win::FlushFileBuffersFn>(FILE_CELLS.flush_file_buffers);
    move = cell<win::MoveFileExWFn>(FILE_CELLS.move_file_ex);
    remove = cell<win::DeleteFileWFn>(FILE_CELLS.delete_file);
    mx::testing::FakeWindows::set(RequiredFn::CreateFileW, &disk_detail::create_file);
    mx::testing::FakeWindows::set(RequiredFn::WriteFile, &disk_detail::write_file);
    mx::testing::FakeWindows::set(RequiredFn::ReadFile, &disk_detail::read_file);
    mx::testing::FakeWindows::set(RequiredFn::GetFileAttributesExW, &disk_detail::file_attributes);
    mx::testing::FakeWindows::set(FILE_CELLS.flush_file_buffers, &disk_detail::flush_file);
    mx::testing::FakeWindows::set(FILE_CELLS.move_file_ex, &disk_detail::move_file);
    mx::testing::FakeWindows::set(FILE_CELLS.delete_file, &disk_detail::delete_file);
}

namespace disk_detail {
__attribute__((ms_abi)) inline void game_input_update() {}
}  // namespace disk_detail

// The controls started with the game's input update in the image, so that
// frames go through the frame driver and its slow steps (and, with a
// FileThreads alive, with the file threads the start starts).
inline bool start_driven(EngineHarness& h, const std::string& ini) {
    h.set_ms(100'000);
    h.image->place_function(standin::GAME_INPUT_UPDATE, &disk_detail::game_input_update);
    h.put_file("marlinox.ini", ini);
    return h.start().started;
}

// One game frame through the input update.
inline void game_frame(EngineHarness& h) {
    using GameFn = void(__attribute__((ms_abi)) *)();
    reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER)();
}

// A second of play, 64 frames of 16 ms: F11 at frame 5, F8 at 10 and 50, a
// save of marlinox.ini at 20 that a later check reloads. `frame` runs each
// frame (around game_frame).
template <class Frame>
void play_busy_second(EngineHarness& h, const std::string& ini, std::uint64_t save, Frame frame) {
    for (int f = 0; f < 64; ++f) {
        if (f == 5) h.game.hold({F11_KEY});
        if (f == 10 || f == 50) h.game.hold({F8_KEY});
        if (f == 6 || f == 11 || f == 51) h.game.hold({});
        if (f == 20) {
            std::lock_guard hold(h.win.mutex);  // the writer's thread examines the files meanwhile
            h.put_file("marlinox.ini", ini + "; save " + std::to_string(save) + "\n");
        }
        frame();
        h.advance_ms(16);
    }
}

}  // namespace mx::controls::testing
