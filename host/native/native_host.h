#pragma once
// What the runtime knows of the Linux native host, which maps the game without
// the Windows loader: the host's own GetModuleHandleW/GetProcAddress (Windows
// convention) from the game's imports, and the host C library's allocator and
// dynamic loader (System V convention). Filled once at start.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace mx {

struct NativeHost {
    std::atomic<std::uint8_t> active{0};
    std::atomic<std::uint64_t> get_module_handle{0};
    std::atomic<std::uint64_t> get_proc_address{0};
    std::atomic<std::uint64_t> malloc{0};
    std::atomic<std::uint64_t> realloc{0};
    std::atomic<std::uint64_t> free{0};
    std::atomic<std::uint64_t> dlopen{0};
    std::atomic<std::uint64_t> dlsym{0};
};

extern constinit NativeHost NATIVE_HOST;

inline bool native_host_active() { return NATIVE_HOST.active.load(std::memory_order_relaxed) != 0; }

// A Windows function as the native host provides it: the runtime's own
// substitutes for the memory and heap functions (by name, whatever the
// module), nothing for user32, else the host's GetProcAddress. 0 when
// unavailable.
std::uintptr_t find_native_win_fn(std::string_view module, std::string_view name);

// Back to the state at load (tests only).
void reset_native_host_for_test();

}  // namespace mx
