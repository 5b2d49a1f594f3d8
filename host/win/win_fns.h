#pragma once
// Windows functions bound by name at run time. The DLL imports nothing but
// GetModuleHandleW: the 21 functions needed at start sit in REQUIRED_WIN_FNS,
// every other one in a LazyWinFn cell that binds on first use. A caller tests
// for 0 ("not available") before every call; an address of 0 is never called.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "host/win/pe.h"
#include "host/win/win_types.h"

namespace mx {

// One lazily bound function. 0 = not bound yet (looked up again at next use);
// all-ones = known missing (recorded only on the native host).
struct LazyWinFn {
    std::string_view module;
    std::string_view name;
    std::atomic<std::uint64_t> address{0};

    constexpr LazyWinFn(std::string_view module_name, std::string_view function_name)
        : module(module_name), name(function_name) {}
};

std::uintptr_t resolve_win_fn(LazyWinFn& cell);

// The cell's function as a typed pointer, or null when it is not available.
template <class Fn>
inline Fn bound(LazyWinFn& cell) {
    return reinterpret_cast<Fn>(resolve_win_fn(cell));
}

enum class RequiredFn : unsigned {
    // misc: looked up in the game image's import table
    GetModuleFileNameW,
    GetTickCount64,
    QueryPerformanceCounter,
    QueryPerformanceFrequency,
    GetCurrentThreadId,
    GetCurrentProcess,
    VirtualAlloc,
    OutputDebugStringA,
    // memory: exports of the system's core modules
    VirtualProtect,
    VirtualQuery,
    FlushInstructionCache,
    GetProcessHeap,
    HeapAlloc,
    HeapFree,
    HeapReAlloc,
    // file: system export, else the game's own import
    CreateFileW,
    WriteFile,
    ReadFile,
    CloseHandle,
    GetFileSizeEx,
    GetFileAttributesExW,
};

constexpr unsigned REQUIRED_WIN_FN_COUNT = 21;
constexpr unsigned FIRST_MEMORY_FN = static_cast<unsigned>(RequiredFn::VirtualProtect);
constexpr unsigned FIRST_FILE_FN = static_cast<unsigned>(RequiredFn::CreateFileW);

struct RequiredWinFn {
    std::string_view name;
    std::atomic<std::uint64_t> address{0};  // 0 = missing

    constexpr explicit RequiredWinFn(std::string_view function_name) : name(function_name) {}
};

extern constinit RequiredWinFn REQUIRED_WIN_FNS[REQUIRED_WIN_FN_COUNT];

inline std::uintptr_t required_address(RequiredFn fn) {
    return static_cast<std::uintptr_t>(
        REQUIRED_WIN_FNS[static_cast<unsigned>(fn)].address.load(std::memory_order_relaxed));
}

// The slot's function as a typed pointer, or null when it is missing.
template <class Fn>
inline Fn required(RequiredFn fn) {
    return reinterpret_cast<Fn>(required_address(fn));
}

// The game image's own imported file functions, in the order of the file group.
constexpr unsigned GAME_FILE_FN_COUNT = 6;
extern constinit std::atomic<std::uint64_t> GAME_FILE_FNS[GAME_FILE_FN_COUNT];

// Where the game image's import directory lies (offset 0: take the PE header's).
void set_import_directory_override(std::uint32_t offset, std::uint32_t size);
pe::DataDirectory import_directory_override();

// Fills REQUIRED_WIN_FNS and GAME_FILE_FNS from the game image, group by group.
void bind_required_win_fns(std::uintptr_t game_image);

// Points the six file slots at the game's own imports; only when all six exist.
bool switch_to_game_file_fns();

std::uintptr_t find_loaded_module(std::string_view name);
std::uintptr_t find_system_export(std::string_view name);
std::uintptr_t find_import(std::uintptr_t image, std::string_view name);
std::uintptr_t find_export(std::uintptr_t base, std::string_view name);

// The process environment block; tests point it at a fake one.
std::uintptr_t process_peb();
void set_process_peb_for_test(std::uintptr_t peb);
// The PEB's loader data: null under the native host, which maps the game itself.
std::uintptr_t loader_data();

}  // namespace mx
