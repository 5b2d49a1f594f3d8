// The native host layer as PE code under Wine. Wine always gives the process
// loader data, so the test forces the native-host path with a process
// environment block without it; everything below that is real: the raw
// system calls, /proc/self/maps of the Wine process, its glibc, and the calls
// into glibc through the System V bridge.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/native/bridge.h"
#include "host/native/libc.h"
#include "host/native/memory.h"
#include "host/native/syscalls.h"
#include "host/native/native_host.h"
#include "host/native/native_start.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"

// The system's own functions, declared here: the platform header's macros
// would clash with the runtime's own Windows constants. The game image's
// imports (this executable's, here) must hold GetModuleHandleW and
// GetProcAddress: the native host's are found there.
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleW(const wchar_t* name);
extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
extern "C" __declspec(dllimport) void* __stdcall VirtualAlloc(void* address, std::size_t size, unsigned long type,
                                                               unsigned long protect);
extern "C" __declspec(dllimport) int __stdcall VirtualFree(void* address, std::size_t size, unsigned long type);

namespace mx {
namespace {

constexpr int RTLD_NOW = 2;
constexpr int RTLD_NOLOAD = 4;
using GetpidFn = int(MX_SYSV*)();

struct NativeHostUnderWine : ::testing::Test {
    std::vector<unsigned char> peb = std::vector<unsigned char>(0x100, 0);  // no loader data
    std::uintptr_t image = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));

    void SetUp() override {
        reset_native_host_for_test();
        set_import_directory_override(0, 0);
        set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(peb.data()));
        ASSERT_TRUE(is_native_host_process());
    }
    void TearDown() override {
        set_process_peb_for_test(0);
        reset_native_host_for_test();
    }
};

TEST_F(NativeHostUnderWine, finds_the_real_c_library_and_calls_it_through_the_bridge) {
    NativeHostStart start = start_native_host(image);
    ASSERT_TRUE(start.native());
    ASSERT_EQ(start.failure(), "");
    EXPECT_TRUE(native_host_active());
    ASSERT_NE(NATIVE_HOST.malloc.load(), 0u);
    ASSERT_NE(NATIVE_HOST.realloc.load(), 0u);
    ASSERT_NE(NATIVE_HOST.free.load(), 0u);
    ASSERT_NE(NATIVE_HOST.dlopen.load(), 0u);
    ASSERT_NE(NATIVE_HOST.dlsym.load(), 0u);

    // The heap, the way the runtime reaches it: bound slots of the Windows kind.
    auto alloc = reinterpret_cast<win::HeapAllocFn>(find_system_export("HeapAlloc"));
    auto realloc = reinterpret_cast<win::HeapReAllocFn>(find_system_export("HeapReAlloc"));
    auto free = reinterpret_cast<win::HeapFreeFn>(find_system_export("HeapFree"));
    auto heap = reinterpret_cast<win::GetProcessHeapFn>(find_system_export("GetProcessHeap"))();
    auto* p = static_cast<char*>(alloc(heap, 0, 32));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "from the host's malloc", 23);
    p = static_cast<char*>(realloc(heap, 0, p, 1 << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "from the host's malloc");
    EXPECT_EQ(free(heap, 0, p), 1);

    // dlopen and dlsym agree with the ELF walk, and a function found by dlsym
    // runs through the bridge.
    void* libc = native::host_dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(native::host_dlsym(libc, "malloc")), NATIVE_HOST.malloc.load());
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(native::host_dlsym(libc, "free")), NATIVE_HOST.free.load());
    auto getpid = reinterpret_cast<GetpidFn>(native::host_dlsym(libc, "getpid"));
    ASSERT_NE(getpid, nullptr);
    EXPECT_EQ(getpid(), sys::getpid());
}

TEST_F(NativeHostUnderWine, other_functions_come_from_the_hosts_own_lookups_in_the_game_imports) {
    (void)start_native_host(image);
    EXPECT_EQ(NATIVE_HOST.get_module_handle.load(), reinterpret_cast<std::uint64_t>(&GetModuleHandleW));
    EXPECT_EQ(NATIVE_HOST.get_proc_address.load(), reinterpret_cast<std::uint64_t>(&GetProcAddress));
    LazyWinFn cell{"kernel32.dll", "GetCurrentProcessId"};
    EXPECT_EQ(resolve_win_fn(cell),
              reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentProcessId")));
    LazyWinFn window{"user32.dll", "GetCursorPos"};
    EXPECT_EQ(resolve_win_fn(window), 0u);
}

TEST_F(NativeHostUnderWine, memory_substitutes_work_on_the_wine_process) {
    (void)start_native_host(image);
    auto* page = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, 0x3000, 0x04));  // commit, read-write
    ASSERT_NE(page, nullptr);
    std::memset(page, 0x5A, 4096);

    auto protect = reinterpret_cast<win::VirtualProtectFn>(find_system_export("VirtualProtect"));
    win::Dword old = 0;
    ASSERT_EQ(protect(page, 4096, native::PAGE_NOACCESS, &old), 1);
    EXPECT_EQ(old, native::PAGE_READWRITE);
    native::MemoryBasicInformation info{};
    auto query = reinterpret_cast<win::VirtualQueryFn>(find_system_export("VirtualQuery"));
    ASSERT_EQ(query(page, &info, sizeof info), 48u);
    EXPECT_EQ(info.base_address, reinterpret_cast<std::uint64_t>(page));
    EXPECT_EQ(info.protect, native::PAGE_NOACCESS);

    unsigned char out[16] = {};
    EXPECT_FALSE(native::read_own_memory(reinterpret_cast<std::uintptr_t>(page), out, sizeof out));
    native::set_self_read_pipe_only_for_test(true);
    EXPECT_FALSE(native::read_own_memory(reinterpret_cast<std::uintptr_t>(page), out, sizeof out));
    ASSERT_EQ(protect(page, 4096, native::PAGE_READONLY, &old), 1);
    EXPECT_EQ(old, native::PAGE_NOACCESS);
    EXPECT_TRUE(native::read_own_memory(reinterpret_cast<std::uintptr_t>(page), out, sizeof out));
    native::set_self_read_pipe_only_for_test(false);
    EXPECT_EQ(out[15], 0x5A);
    EXPECT_TRUE(native::read_own_memory(reinterpret_cast<std::uintptr_t>(page), out, sizeof out));
    VirtualFree(page, 0, 0x8000);
}

}  // namespace
}  // namespace mx
