// Our export lookup against the system's own, on the modules Wine really
// loads: direct exports and forwarders (kernel32 -> kernelbase -> ntdll).

#include <gtest/gtest.h>

#include "host/win/win_fns.h"

// The system's own lookups, declared here: the platform header's macros
// would clash with the runtime's own Windows constants.
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
extern "C" __declspec(dllimport) unsigned long long __stdcall GetTickCount64();

namespace mx {
namespace {

// GetProcAddress serves as the reference, so the test has to run inside a Windows process. The
// wine_get_version row exists only in Wine's ntdll and ties the table to Wine.
TEST(FindExport, agrees_with_get_proc_address_on_real_modules) {
    struct Case {
        const char* module;
        const char* name;
    } cases[] = {
        {"kernel32.dll", "CreateFileW"},          {"kernel32.dll", "WriteFile"},
        {"kernel32.dll", "ReadFile"},             {"kernel32.dll", "CloseHandle"},
        {"kernel32.dll", "GetTickCount64"},       {"kernel32.dll", "QueryPerformanceCounter"},
        {"kernel32.dll", "VirtualProtect"},       {"kernel32.dll", "HeapAlloc"},
        {"kernel32.dll", "GetCurrentThreadId"},   {"kernel32.dll", "GetModuleFileNameW"},
        {"kernel32.dll", "AddVectoredExceptionHandler"}, {"kernel32.dll", "GetLastError"},
        {"kernelbase.dll", "CreateFileW"},        {"ntdll.dll", "RtlAllocateHeap"},
        {"ntdll.dll", "wine_get_version"},
    };
    for (const Case& c : cases) {
        std::uintptr_t base = find_loaded_module(c.module);
        // A missing module ends the whole test here, because the export checks below need a real
        // base.
        ASSERT_NE(base, 0u) << c.module;
        // A module handle is the address the module is mapped at, so the two values can be
        // compared directly.
        EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(GetModuleHandleA(c.module))) << c.module;
        auto expected = reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleA(c.module), c.name));
        // Without this check, a name unknown to both lookups would give 0 on each side and pass as
        // agreement.
        EXPECT_NE(expected, 0u) << c.module << "!" << c.name;
        EXPECT_EQ(find_export(base, c.name), expected) << c.module << "!" << c.name;
    }
    EXPECT_EQ(find_export(find_loaded_module("kernel32.dll"), "NoSuchFunction"), 0u);
}

// Goes one step beyond comparing addresses: the function is called through the typed pointer,
// which also exercises the calling convention in Fn.
TEST(FindExport, lazy_cells_bind_once_and_call_through) {
    static constinit LazyWinFn tick{"kernel32.dll", "GetTickCount64"};
    using Fn = unsigned long long(MX_WINAPI*)();
    Fn fn = bound<Fn>(tick);
    ASSERT_NE(fn, nullptr);
    // The pointer returned and the address kept in the cell must be the same, so the next use can
    // skip the lookup.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fn), tick.address.load());
    // Both sides read the same millisecond counter, so a difference of up to 1000 allows one
    // second between the two calls.
    EXPECT_GE(fn(), GetTickCount64() - 1000);
}

// No fake block is set here, so the values come from the real thread's segment register and the
// real loader.
TEST(FindExport, the_process_environment_block_has_loader_data) {
    EXPECT_NE(process_peb(), 0u);
    EXPECT_NE(loader_data(), 0u);
}

}  // namespace
}  // namespace mx
