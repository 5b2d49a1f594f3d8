#pragma once
// Fake bound Windows functions for host tests: a clock, an in-memory file
// system keyed by path, the debugger output and the heap. Installing puts
// them into REQUIRED_WIN_FNS; the destructor clears every slot again.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/win_api.h"
#include "host/win_fns.h"

namespace mx::testing {

struct FakeWindows {
    std::uint64_t tick = 0;
    std::map<std::u16string, std::string> files;
    std::map<std::uintptr_t, std::u16string> open;  // handle -> path
    std::vector<std::uintptr_t> closed;
    std::vector<std::string> debugger;
    std::uintptr_t next_handle = 0x100;
    bool refuse_create = false;
    std::atomic<int> writes_to_closed{0};
    std::recursive_mutex mutex;  // the fake file system is shared by test threads

    static inline FakeWindows* current = nullptr;

    static std::uint64_t MX_WINAPI get_tick_count64() { return current->tick; }
    static win::Handle MX_WINAPI create_file(const char16_t* path, win::Dword, win::Dword, void*, win::Dword,
                                             win::Dword, win::Handle) {
        std::lock_guard guard(current->mutex);
        if (current->refuse_create) return win::invalid_handle();
        std::uintptr_t h = current->next_handle++;
        current->open[h] = path;
        current->files[path].clear();  // CREATE_ALWAYS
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
        current->files[it->second].append(static_cast<const char*>(data), len);
        if (written) *written = len;
        return 1;
    }
    static win::Bool MX_WINAPI close_handle(win::Handle h) {
        std::lock_guard guard(current->mutex);
        current->closed.push_back(reinterpret_cast<std::uintptr_t>(h));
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
        set(RequiredFn::GetTickCount64, &get_tick_count64);
        set(RequiredFn::CreateFileW, &create_file);
        set(RequiredFn::WriteFile, &write_file);
        set(RequiredFn::CloseHandle, &close_handle);
        set(RequiredFn::OutputDebugStringA, &output_debug_string);
        set(RequiredFn::GetProcessHeap, &get_process_heap);
        set(RequiredFn::HeapAlloc, &heap_alloc);
        set(RequiredFn::HeapFree, &heap_free);
    }
    ~FakeWindows() {
        for (auto& slot : REQUIRED_WIN_FNS) slot.address.store(0);
        current = nullptr;
    }

    template <class Fn>
    static void set(RequiredFn which, Fn fn) {
        REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.store(reinterpret_cast<std::uintptr_t>(fn));
    }
    static void unset(RequiredFn which) { REQUIRED_WIN_FNS[static_cast<unsigned>(which)].address.store(0); }
};

}  // namespace mx::testing
