#pragma once
// Fake bound Windows functions for host tests: a clock and a performance
// counter, an in-memory file system keyed by path (with failures to inject),
// module paths, the command line, the current directory, the environment, the
// debugger output and the heap. Installing puts them into REQUIRED_WIN_FNS and
// the file cells, with the clock yet to ask for the counter's frequency; the
// destructor lets the file writer finish and clears every slot and cell again.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/process/clock.h"
#include "host/process/file_writer.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::testing {

struct FakeWindows {
    std::atomic<std::uint64_t> tick{0};  // the file threads read it too
    std::map<std::u16string, std::string> files;
    std::map<std::uintptr_t, std::u16string> open;  // handle -> path
    std::vector<std::uintptr_t> closed;
    std::vector<std::string> debugger;
    std::uintptr_t next_handle = 0x100;
    bool refuse_create = false;
    std::atomic<int> writes_to_closed{0};
    std::recursive_mutex mutex;  // the fake file system is shared by test threads

    // Reading and the failures a disk can give.
    std::map<std::uintptr_t, std::size_t> read_position;  // handle -> offset
    std::optional<std::size_t> read_fails_at;  // a read reaching this offset fails
    std::optional<std::size_t> read_ends_at;  // reads deliver 0 bytes from here on
    std::vector<win::Dword> read_requests;  // lengths asked of ReadFile
    std::optional<std::size_t> disk_room;  // bytes WriteFile may still store
    std::set<std::u16string> refuse_create_paths;
    bool refuse_flush = false;
    std::vector<std::u16string> flushed;  // paths, in flush order
    std::vector<std::pair<std::u16string, std::u16string>> moves;
    std::vector<std::u16string> deleted;
    std::vector<win::Dword> write_requests;  // lengths asked of WriteFile
    // File operations in order: "create <path>", "flush <path>", "close <path>",
    // "move <from> <to>", "delete <path>" (reads and writes are left out).
    std::vector<std::u16string> journal;

    // File attributes: the files above, plus folders only the game's own
    // imported file functions can see.
    std::set<std::u16string> game_only_files;
    std::vector<std::u16string> attribute_queries;  // through the runtime's slot
    std::vector<std::u16string> game_attribute_queries;  // through the game's import

    // Module paths by module handle (0: the process executable), as the
    // GetModuleFileNameW slot and the cell see them.
    std::map<std::uintptr_t, std::u16string> module_paths;
    std::map<std::uintptr_t, std::u16string> module_paths_via_cell;
    std::uintptr_t own_allocation_base = 0;  // what VirtualQuery reports for the runtime's code
    std::u16string command_line;
    std::u16string current_directory;
    std::map<std::u16string, std::u16string> environment;
    std::vector<std::pair<win::Dword, win::Dword>> environment_calls;  // (buffer size, result)

    std::int64_t performance_counter = 0;
    std::int64_t performance_frequency = 10'000'000;
    std::atomic<int> frequency_queries{0};

    static inline FakeWindows* current = nullptr;

    static std::uint64_t MX_WINAPI get_tick_count64() { return current->tick; }
    static win::Handle MX_WINAPI create_file(const char16_t* path, win::Dword, win::Dword, void*,
                                             win::Dword disposition, win::Dword, win::Handle) {
        std::lock_guard guard(current->mutex);
        if (current->refuse_create || current->refuse_create_paths.count(path)) return win::invalid_handle();
        if (disposition == win::OPEN_EXISTING && !current->files.count(path)) return win::invalid_handle();
        std::uintptr_t h = current->next_handle++;
        current->open[h] = path;
        current->read_position[h] = 0;
        if (disposition != win::OPEN_EXISTING) current->files[path].clear();  // CREATE_ALWAYS
        current->journal.push_back(u"create " + std::u16string(path));
        return reinterpret_cast<win::Handle>(h);
    }
    static win::Bool MX_WINAPI write_file(win::Handle h, const void* data, win::Dword len, win::Dword* written,
                                          void*) {
        std::lock_guard guard(current->mutex);
        auto it = current->open.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == current->open.end()) {
            ++current->writes_to_closed;
            return 0;
        }
        current->write_requests.push_back(len);
        win::Dword n = len;
        if (current->disk_room && *current->disk_room < n) n = static_cast<win::Dword>(*current->disk_room);
        current->files[it->second].append(static_cast<const char*>(data), n);
        if (current->disk_room) *current->disk_room -= n;
        if (written) *written = n;
        return n == len ? 1 : 0;  // a full disk stores what fits, then fails
    }
    static win::Bool MX_WINAPI read_file(win::Handle h, void* data, win::Dword len, win::Dword* read, void*) {
        std::lock_guard guard(current->mutex);
        current->read_requests.push_back(len);
        if (read) *read = 0;
        auto it = current->open.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == current->open.end()) return 0;
        const std::string& content = current->files[it->second];
        std::size_t& at = current->read_position[it->first];
        std::size_t end = content.size();
        if (current->read_fails_at) {
            if (at >= *current->read_fails_at) return 0;
            end = std::min(end, *current->read_fails_at);
        }
        if (current->read_ends_at) end = std::min(end, *current->read_ends_at);
        std::size_t n = std::min<std::size_t>(len, end - std::min(at, end));
        std::memcpy(data, content.data() + at, n);
        at += n;
        if (read) *read = static_cast<win::Dword>(n);
        return 1;
    }
    static win::Bool MX_WINAPI get_file_size_ex(win::Handle h, std::int64_t* size) {
        std::lock_guard guard(current->mutex);
        auto it = current->open.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == current->open.end()) return 0;
        *size = static_cast<std::int64_t>(current->files[it->second].size());
        return 1;
    }
    static win::Bool MX_WINAPI get_file_attributes_ex(const char16_t* path, std::int32_t, void* info) {
        std::lock_guard guard(current->mutex);
        current->attribute_queries.push_back(path);
        if (!current->files.count(path)) return 0;
        std::memset(info, 0, win::FILE_ATTRIBUTE_DATA_SIZE);
        return 1;
    }
    static win::Bool MX_WINAPI game_get_file_attributes_ex(const char16_t* path, std::int32_t, void* info) {
        std::lock_guard guard(current->mutex);
        current->game_attribute_queries.push_back(path);
        if (!current->files.count(path) && !current->game_only_files.count(path)) return 0;
        std::memset(info, 0, win::FILE_ATTRIBUTE_DATA_SIZE);
        return 1;
    }
    static win::Bool MX_WINAPI flush_file_buffers(win::Handle h) {
        std::lock_guard guard(current->mutex);
        auto it = current->open.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == current->open.end() || current->refuse_flush) return 0;
        current->flushed.push_back(it->second);
        current->journal.push_back(u"flush " + it->second);
        return 1;
    }
    static win::Bool MX_WINAPI move_file_ex(const char16_t* from, const char16_t* to, win::Dword flags) {
        std::lock_guard guard(current->mutex);
        if (!current->files.count(from)) return 0;
        // The system refuses to move a file onto one that is open, whatever
        // its sharing (seen under Wine 8: host/process/tests_win/files).
        for (const auto& [handle, path] : current->open)
            if (path == to) return 0;
        if (!(flags & win::MOVEFILE_REPLACE_EXISTING) && current->files.count(to)) return 0;
        current->moves.emplace_back(from, to);
        current->journal.push_back(u"move " + std::u16string(from) + u" " + to);
        current->files[to] = std::move(current->files[from]);
        current->files.erase(from);
        return 1;
    }
    static win::Bool MX_WINAPI delete_file(const char16_t* path) {
        std::lock_guard guard(current->mutex);
        current->deleted.push_back(path);
        current->journal.push_back(u"delete " + std::u16string(path));
        return current->files.erase(path) ? 1 : 0;
    }

    // GetModuleFileNameW: a path that does not fit is cut and the buffer size
    // returned, as Windows does.
    static win::Dword module_file_name(const std::map<std::uintptr_t, std::u16string>& paths, win::Handle module,
                                       char16_t* buffer, win::Dword size) {
        auto it = paths.find(reinterpret_cast<std::uintptr_t>(module));
        if (it == paths.end() || size == 0) return 0;
        std::size_t n = std::min<std::size_t>(it->second.size(), size - 1);
        std::memcpy(buffer, it->second.data(), 2 * n);
        buffer[n] = 0;
        return it->second.size() >= size ? size : static_cast<win::Dword>(n);
    }
    static win::Dword MX_WINAPI get_module_file_name(win::Handle module, char16_t* buffer, win::Dword size) {
        return module_file_name(current->module_paths, module, buffer, size);
    }
    static win::Dword MX_WINAPI get_module_file_name_via_cell(win::Handle module, char16_t* buffer, win::Dword size) {
        return module_file_name(current->module_paths_via_cell, module, buffer, size);
    }
    static std::size_t MX_WINAPI virtual_query(const void*, void* info, std::size_t length) {
        if (length < 48) return 0;
        std::memset(info, 0, 48);
        std::memcpy(static_cast<char*>(info) + 8, &current->own_allocation_base, 8);
        return 48;
    }
    static const char16_t* MX_WINAPI get_command_line() { return current->command_line.c_str(); }
    static win::Dword MX_WINAPI get_current_directory(win::Dword size, char16_t* buffer) {
        const std::u16string& dir = current->current_directory;
        if (dir.size() + 1 > size) return static_cast<win::Dword>(dir.size() + 1);
        std::memcpy(buffer, dir.c_str(), 2 * (dir.size() + 1));
        return static_cast<win::Dword>(dir.size());
    }
    // GetEnvironmentVariableW: the value's length when it fits with its NUL,
    // else the room it needs (length + 1).
    static win::Dword MX_WINAPI get_environment_variable(const char16_t* name, char16_t* buffer, win::Dword size) {
        auto it = current->environment.find(name);
        win::Dword result = 0;
        if (it != current->environment.end()) {
            const std::u16string& value = it->second;
            if (value.size() + 1 > size) {
                result = static_cast<win::Dword>(value.size() + 1);
            } else {
                std::memcpy(buffer, value.c_str(), 2 * (value.size() + 1));
                result = static_cast<win::Dword>(value.size());
            }
        }
        current->environment_calls.emplace_back(size, result);
        return result;
    }
    static win::Bool MX_WINAPI query_performance_counter(std::int64_t* count) {
        *count = current->performance_counter;
        return 1;
    }
    static win::Bool MX_WINAPI query_performance_frequency(std::int64_t* frequency) {
        ++current->frequency_queries;
        *frequency = current->performance_frequency;
        return 1;
    }
    static win::Bool MX_WINAPI close_handle(win::Handle h) {
        std::lock_guard guard(current->mutex);
        current->closed.push_back(reinterpret_cast<std::uintptr_t>(h));
        auto it = current->open.find(reinterpret_cast<std::uintptr_t>(h));
        if (it != current->open.end()) current->journal.push_back(u"close " + it->second);
        return current->open.erase(reinterpret_cast<std::uintptr_t>(h)) ? 1 : 0;
    }
    static void MX_WINAPI output_debug_string(const char* text) {
        std::lock_guard guard(current->mutex);
        current->debugger.emplace_back(text);
    }
    static win::Handle MX_WINAPI get_process_heap() { return reinterpret_cast<win::Handle>(0x4EA9); }
    static void* MX_WINAPI heap_alloc(win::Handle, win::Dword, std::size_t size) { return std::malloc(size); }
    static win::Bool MX_WINAPI heap_free(win::Handle, win::Dword, void* p) {
        std::free(p);
        return 1;
    }

    FakeWindows() {
        current = this;
        reset_clock_for_test();  // the clock keeps the frequency it asked for
        set(RequiredFn::GetTickCount64, &get_tick_count64);
        set(RequiredFn::CreateFileW, &create_file);
        set(RequiredFn::WriteFile, &write_file);
        set(RequiredFn::CloseHandle, &close_handle);
        set(RequiredFn::OutputDebugStringA, &output_debug_string);
        set(RequiredFn::GetProcessHeap, &get_process_heap);
        set(RequiredFn::HeapAlloc, &heap_alloc);
        set(RequiredFn::HeapFree, &heap_free);
        set(RequiredFn::ReadFile, &read_file);
        set(RequiredFn::GetFileSizeEx, &get_file_size_ex);
        set(RequiredFn::GetFileAttributesExW, &get_file_attributes_ex);
        set(RequiredFn::GetModuleFileNameW, &get_module_file_name);
        set(RequiredFn::VirtualQuery, &virtual_query);
        set(RequiredFn::QueryPerformanceCounter, &query_performance_counter);
        set(RequiredFn::QueryPerformanceFrequency, &query_performance_frequency);
        set(FILE_CELLS.delete_file, &delete_file);
        set(FILE_CELLS.move_file_ex, &move_file_ex);
        set(FILE_CELLS.flush_file_buffers, &flush_file_buffers);
        set(FILE_CELLS.get_command_line, &get_command_line);
        set(FILE_CELLS.get_current_directory, &get_current_directory);
        set(FILE_CELLS.get_environment_variable, &get_environment_variable);
        set(FILE_CELLS.get_module_file_name, &get_module_file_name_via_cell);
    }
    ~FakeWindows() {
        // What was handed to the file writer reaches these files, and the
        // next test's writer starts empty.
        reset_file_writer_for_test();
        for (auto& slot : REQUIRED_WIN_FNS) slot.address.store(0);
        for (auto& fn : GAME_FILE_FNS) fn.store(0);
        reset_wrapper_cells_for_test();
        reset_clock_for_test();
        current = nullptr;
    }

    // The game's own imported file functions: the runtime's fakes, except for
    // the attribute query, which also sees `game_only_files`.
    void give_game_file_fns(bool with_read_file = true) {
        std::uintptr_t fns[GAME_FILE_FN_COUNT] = {
            reinterpret_cast<std::uintptr_t>(&create_file),
            reinterpret_cast<std::uintptr_t>(&write_file),
            with_read_file ? reinterpret_cast<std::uintptr_t>(&read_file) : 0,
            reinterpret_cast<std::uintptr_t>(&close_handle),
            reinterpret_cast<std::uintptr_t>(&get_file_size_ex),
            reinterpret_cast<std::uintptr_t>(&game_get_file_attributes_ex),
        };
        for (unsigned i = 0; i < GAME_FILE_FN_COUNT; ++i) GAME_FILE_FNS[i].store(fns[i]);
    }

    template <class Fn>
    static void set(RequiredFn which, Fn fn) {
        REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.store(reinterpret_cast<std::uintptr_t>(fn));
    }
    static void unset(RequiredFn which) { REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.store(0); }
    template <class Fn>
    static void set(LazyWinFn& cell, Fn fn) {
        cell.address.store(reinterpret_cast<std::uintptr_t>(fn));
    }
    // A cell that finds nothing (on Windows it would look again; here no module list answers).
    static void unset(LazyWinFn& cell) { cell.address.store(0); }
};

}  // namespace mx::testing
