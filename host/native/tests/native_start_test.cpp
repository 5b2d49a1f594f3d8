/*
 * Checks how the runtime decides that it runs on the native host, binds the functions it needs
 * there, and reports why it stays off. Fake PE and ELF images, a fake memory map and a fake
 * process environment block take the place of the real process. Control runs in two steps:
 * start_native_host fills the global NATIVE_HOST and returns a result, and check_native_host later
 * takes that result, inspects the game's code, logs and says whether to go on. NATIVE_HOST, the
 * block's address and the early log outlive a test, so each test resets them before it starts.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/process/log.h"
#include "host/native/native_host.h"
#include "host/native/native_start.h"
#include "host/game/supported_build.h"
#include "host/tests/fake_modules.h"
#include "host/tests/fake_win.h"
#include "host/native/tests/native_fixtures.h"
#include "host/win/win_fns.h"
#include "standin/host/fake_image.h"

namespace mx {
namespace {

using testing::FakeElf;
using testing::FakePe;
using testing::MapsFixture;

// Two log lines, not three: the adjacent literals of the second join into one string.
constexpr const char* KEYBOARD_MODE_ON[] = {
    "Holmvik's own keyboard and mouse mode is on and works on the same game code; marlinox stays off.",
    "To use marlinox, put keyboard_mouse = false under [input] in ~/.config/Holmvik/config.toml (the marlinox "
    "installer does it)",
};
constexpr const char* KEY_PROMPTS_ON =
    "Holmvik draws its own key prompts too: put key_prompts = false under [dev.lumo] in ~/.config/Holmvik/config.toml";
constexpr const char* NATIVE_HOST_LINE =
    "native host (Holmvik): no Windows underneath; the mouse comes from the display server";

// A process environment block without loader data: what the native host gives.
struct NativeProcess : ::testing::Test {
    // All zero, so the pointer to the loader data is null, which is what marks the native host
    // here.
    std::vector<unsigned char> peb = std::vector<unsigned char>(0x100, 0);
    FakePe game;
    testing::FakeWindows win;

    void SetUp() override {
        reset_native_host_for_test();
        reset_log_for_test();
        set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(peb.data()));
        // The numbers stand for the addresses bound to the imports. The tests expect the first two
        // back in NATIVE_HOST; ReadFile is there as an import that is not looked for.
        game.add_import_module({{"GetModuleHandleW", 0x6A01}, {"GetProcAddress", 0x6A02}, {"ReadFile", 0x6A03}});
        game.finish();
        set_import_directory_override(0, 0);
    }
    void TearDown() override {
        set_process_peb_for_test(0);
        reset_native_host_for_test();
        reset_log_for_test();
    }

    // The log's lines without their time prefixes.
    static std::vector<std::string> logged() {
        std::string text(log_early_copy().data(), log_early_copy().size());
        std::vector<std::string> lines;
        // Cuts 11 characters of prefix from each line. For a first line of 30 characters, end is
        // 30, the text is the 19 characters from 11 on, and the next line starts at 31. Each line
        // must hold at least 11 characters and end in a newline, as the step to the next one
        // counts from it.
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start + 11, end - start - 11));
            start = end + 1;
        }
        return lines;
    }
};

TEST_F(NativeProcess, binds_the_hosts_functions_and_the_c_library_and_sets_the_flag) {
    EXPECT_TRUE(is_native_host_process());
    NativeHostStart start = start_native_host(game.base());
    EXPECT_TRUE(start.native());
    EXPECT_EQ(start.failure(), "");
    EXPECT_TRUE(native_host_active());
    EXPECT_EQ(NATIVE_HOST.get_module_handle.load(), 0x6A01u);
    EXPECT_EQ(NATIVE_HOST.get_proc_address.load(), 0x6A02u);
    // RTLD_NOLOAD only gives a handle to a library that is already loaded, so the expected
    // addresses come from the copy this process runs on. The handle still counts as a reference,
    // hence the dlclose.
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(NATIVE_HOST.malloc.load(), reinterpret_cast<std::uint64_t>(::dlsym(libc, "malloc")));
    EXPECT_EQ(NATIVE_HOST.dlsym.load(), reinterpret_cast<std::uint64_t>(::dlsym(libc, "dlsym")));
    ::dlclose(libc);
}

TEST_F(NativeProcess, without_the_c_librarys_allocator_the_runtime_stays_off_and_says_why) {
    // Lacks two of the three allocator functions, so the message must list both missing names and
    // leave out malloc.
    FakeElf no_realloc_free({{"malloc", 0x11}, {"dlopen", 0x14}, {"dlsym", 0x15}}, FakeElf::TableValues::offsets);
    FakeElf nothing({{"puts", 0x11}}, FakeElf::TableValues::offsets);
    // Writes a map line whose address range is that of the fake image, so a search for libc.so.6
    // ends up reading the fake's symbols.
    auto libc_at = [](const FakeElf& elf) {
        return testing::hex(elf.base()) + "-" + testing::hex(elf.base() + FakeElf::SIZE) +
               " r--p 00000000 fe:00 9 /usr/lib/x86_64-linux-gnu/libc.so.6\n";
    };
    struct Case {
        std::string maps;  // empty: the map cannot be opened
        const char* message;
    } cases[] = {
        {"", "native host: /proc/self/maps cannot be opened, so the C library is not found; the runtime stays off"},
        {"1000-2000 r--p 00000000 fe:00 9 /usr/lib/libm.so.6\n",
         "native host: no libc.so.6 in /proc/self/maps; the runtime stays off"},
        {libc_at(no_realloc_free), "native host: realloc, free not found in libc.so.6; the runtime stays off"},
        {libc_at(nothing), "native host: malloc, realloc, free not found in libc.so.6; the runtime stays off"},
    };
    for (const Case& c : cases) {
        reset_native_host_for_test();
        reset_log_for_test();
        // The map fixture lives only inside this lambda. The check further down therefore has to
        // work from what start carries, not from a second look at the map.
        NativeHostStart start = [&] {
            if (c.maps.empty()) {
                MapsFixture maps = MapsFixture::missing();
                return start_native_host(game.base());
            }
            MapsFixture maps(c.maps);
            return start_native_host(game.base());
        }();
        // A failed binding still counts as native: failure() is what tells the two apart, and the
        // functions taken from the game's imports are bound all the same.
        EXPECT_TRUE(start.native()) << c.message;
        EXPECT_EQ(start.failure(), c.message);
        EXPECT_TRUE(native_host_active()) << "the flag is set on every native-host path";
        EXPECT_EQ(NATIVE_HOST.get_proc_address.load(), 0x6A02u);
        EXPECT_TRUE(logged().empty()) << "nothing is logged before the log is open";

        // The message kept in the result is logged only now, once, and the native host line does
        // not follow it.
        EXPECT_FALSE(check_native_host(game.base(), start));
        EXPECT_EQ(logged(), std::vector<std::string>{c.message});
    }
}

TEST(NativeStart, elsewhere_nothing_is_bound_and_nothing_is_checked) {
    reset_native_host_for_test();
    reset_log_for_test();
    auto expect_not_native = [](const char* what) {
        EXPECT_FALSE(is_native_host_process()) << what;
        // A made-up base with no image behind it: the start has to decide from the environment
        // block before it reads the module.
        NativeHostStart start = start_native_host(0x1000);
        EXPECT_FALSE(start.native()) << what;
        EXPECT_EQ(start.failure(), "") << what;
        EXPECT_FALSE(native_host_active()) << what;
        EXPECT_EQ(NATIVE_HOST.malloc.load(), 0u) << what;
        EXPECT_TRUE(check_native_host(0x1000, start)) << what;
    };
    set_process_peb_for_test(0);
    expect_not_native("no process environment block");
    {
        testing::FakeLoader loader;
        expect_not_native("a process environment block with loader data");
    }
    EXPECT_TRUE(log_early_copy().empty());
}

// The stand-in game image with the supported build's code bytes at the two
// functions the host's own modes rewrite, or other bytes where it rewrote one.
struct GameCode : NativeProcess {
    // Mapping can fail, so a test asserts has_value() before it calls place().
    std::optional<standin::FakeImage> image = standin::FakeImage::map();

    // Writes the stock bytes of the function at rva, or the same bytes with the last one changed.
    // XOR with a nonzero value always gives a different byte, and since only the last differs, a
    // comparison that stopped early would take it for stock.
    void place(std::uint32_t rva, bool stock) {
        const supported_build::StockCode* code = supported_build::stock_code(rva);
        ASSERT_NE(code, nullptr);
        std::vector<std::uint8_t> bytes(code->bytes, code->bytes + code->length);
        if (!stock) bytes.back() ^= 0x5A;
        image->place_bytes(rva, bytes);
    }
};

// A rewritten keyboard function stops the runtime, while rewritten prompts only add a line before
// the usual one. With both rewritten, the prompts go unmentioned.
TEST_F(GameCode, the_hosts_own_modes_are_told_from_the_game_code) {
    struct Case {
        bool keyboard_stock, prompts_stock;
        bool goes_on;
        std::vector<std::string> lines;
    } cases[] = {
        {true, true, true, {NATIVE_HOST_LINE}},
        {true, false, true, {KEY_PROMPTS_ON, NATIVE_HOST_LINE}},
        {false, true, false, {KEYBOARD_MODE_ON[0], KEYBOARD_MODE_ON[1]}},
        {false, false, false, {KEYBOARD_MODE_ON[0], KEYBOARD_MODE_ON[1]}},
    };
    ASSERT_TRUE(image.has_value());
    NativeHostStart start = start_native_host(game.base());
    ASSERT_EQ(start.failure(), "");
    // One start serves all four cases, because the code is read anew at each check. Both functions
    // are written each time, so no case inherits bytes from the one before.
    for (const Case& c : cases) {
        reset_log_for_test();
        place(0x1D67C0, c.keyboard_stock);
        place(0x1B4E7C0, c.prompts_stock);
        EXPECT_EQ(check_native_host(image->base(), start), c.goes_on) << c.keyboard_stock << c.prompts_stock;
        EXPECT_EQ(logged(), c.lines) << c.keyboard_stock << c.prompts_stock;
    }
}

TEST(NativeStart, a_runtime_in_vcruntimes_place_is_told_by_its_entry_export) {
    FakePe runtime, vcruntime;
    runtime.add_export("__CxxFrameHandler4", 0x100);
    runtime.add_export("marlinox_dll_main", 0x200);
    runtime.finish();
    vcruntime.add_export("__CxxFrameHandler4", 0x100);
    // One letter longer than the real entry, so a prefix match would wrongly accept it. The
    // handler export is in both images and can't tell them apart.
    vcruntime.add_export("marlinox_dll_mainx", 0x200);
    vcruntime.finish();
    EXPECT_TRUE(holds_marlinox_entry(runtime.base()));
    EXPECT_FALSE(holds_marlinox_entry(vcruntime.base()));
    EXPECT_FALSE(holds_marlinox_entry(0)) << "no vcruntime140_1.dll loaded";
}

}  // namespace
}  // namespace mx
