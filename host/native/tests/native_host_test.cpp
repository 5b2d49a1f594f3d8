/*
 * Exercises the lookup of Windows functions under the native host, with fakes in place of the
 * host's own two lookup functions. The fixture stores the fakes' addresses in NATIVE_HOST, and a
 * lookup that needs the host goes through them, first for the module and then for the name. Both
 * fakes record what they are asked, so the tests check which calls were made as well as the
 * addresses returned. NATIVE_HOST and the records outlive a test, so the fixture resets them
 * before each one.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/native/libc.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

// The host's own GetModuleHandleW and GetProcAddress (Windows convention):
// one module, kernel32.dll, with a few functions.
struct FakeHost {
    // Static, because the fakes are reached as plain function addresses and have no object to keep
    // state in.
    static inline std::vector<std::u16string> modules_asked;
    static inline std::vector<std::string> names_asked;
    static inline std::map<std::string, std::uintptr_t> functions;

    static void* MX_WINAPI get_module_handle(const char16_t* name) {
        modules_asked.emplace_back(name);
        // user32.dll gets a handle too, so a zero for its GetCursorPos shows that the lookup
        // refused it, not that the host lacked it.
        return std::u16string(name) == u"kernel32.dll" || std::u16string(name) == u"user32.dll"
                   ? reinterpret_cast<void*>(0x4B00)
                   : nullptr;
    }
    static void* MX_WINAPI get_proc_address(void* module, const char* name) {
        names_asked.emplace_back(name);
        auto it = functions.find(name);
        return module == reinterpret_cast<void*>(0x4B00) && it != functions.end() ? reinterpret_cast<void*>(it->second)
                                                                                  : nullptr;
    }
};

struct NativeWinFns : ::testing::Test {
    void SetUp() override {
        reset_native_host_for_test();
        FakeHost::modules_asked.clear();
        FakeHost::names_asked.clear();
        // The addresses are markers, compared but never called.
        FakeHost::functions = {{"GetCurrentProcess", 0xC0DE}, {"GetCursorPos", 0xC1},
                               {std::string(63, 'n'), 0x63}};
        NATIVE_HOST.get_module_handle.store(reinterpret_cast<std::uintptr_t>(&FakeHost::get_module_handle));
        NATIVE_HOST.get_proc_address.store(reinterpret_cast<std::uintptr_t>(&FakeHost::get_proc_address));
    }
    void TearDown() override { reset_native_host_for_test(); }
};

TEST_F(NativeWinFns, memory_and_heap_functions_are_substitutes_whatever_the_module) {
    auto at = [](auto fn) { return reinterpret_cast<std::uintptr_t>(fn); };
    struct Case {
        const char* name;
        std::uintptr_t address;
    } cases[] = {
        {"HeapFree", at(&native::native_heap_free)},
        {"ReadProcessMemory", at(&native::native_read_process_memory)},
        {"HeapReAlloc", at(&native::native_heap_realloc)},
        {"HeapAlloc", at(&native::native_heap_alloc)},
        {"VirtualQuery", at(&native::native_virtual_query)},
        {"VirtualProtect", at(&native::native_virtual_protect)},
        {"GetProcessHeap", at(&native::native_return_one)},
        {"FlushInstructionCache", at(&native::native_return_one)},
    };
    for (const Case& c : cases) {
        for (const char* module : {"kernel32.dll", "ntdll.dll", "user32.dll", "no such module"})
            EXPECT_EQ(find_native_win_fn(module, c.name), c.address) << module << " " << c.name;
    }
    EXPECT_TRUE(FakeHost::names_asked.empty()) << "the host is not asked for a substitute";
    // The wrong case matches no substitute and falls through to the host, which records the name;
    // the check for an empty record has to come before this.
    EXPECT_EQ(find_native_win_fn("kernel32.dll", "heapalloc"), 0u) << "names match exactly";
    EXPECT_EQ(FakeHost::names_asked, std::vector<std::string>{"heapalloc"});
}

TEST_F(NativeWinFns, other_functions_come_from_the_host_with_a_widened_module_name) {
    EXPECT_EQ(find_native_win_fn("kernel32.dll", "GetCurrentProcess"), 0xC0DEu);
    EXPECT_EQ(FakeHost::modules_asked, std::vector<std::u16string>{u"kernel32.dll"});
    EXPECT_EQ(FakeHost::names_asked, std::vector<std::string>{"GetCurrentProcess"});
    EXPECT_EQ(find_native_win_fn("kernel32.dll", "Missing"), 0u);
    EXPECT_EQ(find_native_win_fn("absent.dll", "GetCurrentProcess"), 0u) << "no module handle";
    // Three lookups leave two names, because the one in absent.dll stops at the null module
    // handle.
    EXPECT_EQ(FakeHost::names_asked.size(), 2u) << "no GetProcAddress without a module";
}

TEST_F(NativeWinFns, nothing_from_user32_and_nothing_for_long_names_or_a_missing_host) {
    EXPECT_EQ(find_native_win_fn("user32.dll", "GetCursorPos"), 0u);
    EXPECT_EQ(find_native_win_fn("USER32.DLL", "GetCursorPos"), 0u);
    EXPECT_TRUE(FakeHost::modules_asked.empty());

    // The limit leaves room for a terminator: 63 characters and the null make 64. The module name
    // below is 60 + 4 = 64 characters and is refused as well, so the host sees just this one name.
    EXPECT_EQ(find_native_win_fn("kernel32.dll", std::string(63, 'n')), 0x63u) << "63 bytes fit";
    EXPECT_EQ(find_native_win_fn("kernel32.dll", std::string(64, 'n')), 0u);
    EXPECT_EQ(find_native_win_fn(std::string(60, 'm') + ".dll", "GetCurrentProcess"), 0u);
    EXPECT_EQ(FakeHost::names_asked.size(), 1u);

    NATIVE_HOST.get_proc_address.store(0);
    EXPECT_EQ(find_native_win_fn("kernel32.dll", "GetCurrentProcess"), 0u);
    // Restored before the other pointer is cleared, so that the second zero is due to the missing
    // GetModuleHandleW alone.
    NATIVE_HOST.get_proc_address.store(reinterpret_cast<std::uintptr_t>(&FakeHost::get_proc_address));
    NATIVE_HOST.get_module_handle.store(0);
    EXPECT_EQ(find_native_win_fn("kernel32.dll", "GetCurrentProcess"), 0u);
}

TEST_F(NativeWinFns, bound_cells_and_system_exports_go_through_the_host_once) {
    NATIVE_HOST.active.store(1);
    LazyWinFn present{"kernel32.dll", "GetCurrentProcess"};
    LazyWinFn missing{"kernel32.dll", "Missing"};
    // Three rounds over two cells make six calls but only two recorded names: each cell keeps its
    // first answer, a zero included.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resolve_win_fn(present), 0xC0DEu);
        EXPECT_EQ(resolve_win_fn(missing), 0u);
    }
    EXPECT_EQ(FakeHost::names_asked, (std::vector<std::string>{"GetCurrentProcess", "Missing"}))
        << "a missing function is remembered as missing";
    EXPECT_EQ(find_system_export("VirtualQuery"), reinterpret_cast<std::uintptr_t>(&native::native_virtual_query));
    EXPECT_EQ(find_system_export("GetCurrentProcess"), 0xC0DEu);
    // find_system_export takes no module name, so the record is what shows that it asked
    // kernel32.dll.
    EXPECT_EQ(FakeHost::modules_asked.back(), u"kernel32.dll");
}

}  // namespace
}  // namespace mx
