#pragma once
// Counts the system queries the runtime makes on the game's thread: the
// key-state, foreground-window and cursor functions of user32 are pointed,
// in user32's own export table, at counting functions before the runtime
// binds them (it binds each on first use, by that table). The game's own
// calls go through its import table, bound at its load, and are not counted;
// nor are calls on other threads, or while counting is off.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "standin/jump_stub.h"

namespace mx::standin::query_count {

struct Counts {
    std::uint64_t keys = 0;     // GetAsyncKeyState
    std::uint64_t windows = 0;  // GetForegroundWindow
    std::uint64_t cursors = 0;  // GetCursorPos, GetCursorInfo
};
inline Counts counts;
inline DWORD counting_thread = 0;  // 0: off

inline SHORT(WINAPI* real_key_state)(int) = nullptr;
inline HWND(WINAPI* real_foreground)() = nullptr;
inline BOOL(WINAPI* real_cursor_pos)(POINT*) = nullptr;
inline BOOL(WINAPI* real_cursor_info)(CURSORINFO*) = nullptr;

inline bool counted() { return counting_thread != 0 && GetCurrentThreadId() == counting_thread; }

inline SHORT WINAPI key_state(int key) {
    if (counted()) ++counts.keys;
    return real_key_state(key);
}
inline HWND WINAPI foreground() {
    if (counted()) ++counts.windows;
    return real_foreground();
}
inline BOOL WINAPI cursor_pos(POINT* p) {
    if (counted()) ++counts.cursors;
    return real_cursor_pos(p);
}
inline BOOL WINAPI cursor_info(CURSORINFO* info) {
    if (counted()) ++counts.cursors;
    return real_cursor_info(info);
}

// The export's slot in the function table, or null.
inline DWORD* export_slot(std::uintptr_t base, std::string_view name) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        if (name == reinterpret_cast<const char*>(base + names[i])) return functions + ordinals[i];
    return nullptr;
}

// Points the four exports at the counters, through jump stubs placed within
// 4 GiB above user32 (an export is an offset from its module's base).
// Answers whether all four were pointed.
inline bool install() {
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(L"user32.dll"));
    if (base == 0) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    std::uintptr_t at = (base + nt->OptionalHeader.SizeOfImage + 0xFFFF) & ~std::uintptr_t{0xFFFF};
    std::uint8_t* stubs = nullptr;
    for (int i = 0; i < 4096 && stubs == nullptr; ++i, at += 0x10000)
        stubs = static_cast<std::uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(at), 0x1000,
                                                        MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (stubs == nullptr || reinterpret_cast<std::uintptr_t>(stubs) - base > 0xFFFF0000u) return false;

    struct Entry {
        const char* name;
        void** real;
        void* counter;
    };
    const Entry entries[] = {
        {"GetAsyncKeyState", reinterpret_cast<void**>(&real_key_state), reinterpret_cast<void*>(&key_state)},
        {"GetForegroundWindow", reinterpret_cast<void**>(&real_foreground), reinterpret_cast<void*>(&foreground)},
        {"GetCursorPos", reinterpret_cast<void**>(&real_cursor_pos), reinterpret_cast<void*>(&cursor_pos)},
        {"GetCursorInfo", reinterpret_cast<void**>(&real_cursor_info), reinterpret_cast<void*>(&cursor_info)},
    };
    int pointed = 0;
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        DWORD* slot = export_slot(base, entries[i].name);
        if (slot == nullptr) continue;
        *entries[i].real = reinterpret_cast<void*>(base + *slot);
        std::uint8_t* stub = stubs + 16 * i;
        const auto code = jump_stub(reinterpret_cast<std::uint64_t>(entries[i].counter));
        std::memcpy(stub, code.data(), code.size());
        DWORD old = 0;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) continue;
        *slot = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(stub) - base);
        VirtualProtect(slot, sizeof *slot, old, &old);
        ++pointed;
    }
    FlushInstructionCache(GetCurrentProcess(), stubs, 0x1000);
    return pointed == static_cast<int>(std::size(entries));
}

}  // namespace mx::standin::query_count
