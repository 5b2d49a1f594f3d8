/*
 * Builds small fake PE images and a fake loader list, then checks what the lookups in win_fns
 * return for them. Fixture tests start from the module set that SetUp builds, while the plain TEST
 * cases build their own lists and images. Lookups run from module name to base, from base to
 * export or import, and finally into cells and slots. Bound slots and the import directory
 * override are process-wide, so tests that touch them set or clear them explicitly.
 */
#include <gtest/gtest.h>

#include "host/tests/fake_modules.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

using testing::FakeLoader;
using testing::FakePe;

// Three modules: kernel32 forwards to kernelbase, kernelbase forwards in a
// chain of its own, ntdll exports directly.
struct SystemModules : ::testing::Test {
    FakePe kernel32, kernelbase, ntdll, lonely;
    FakeLoader loader;

    // Each image gets its last export before finish(), and its base goes to the loader only after
    // that. Keep this order when adding entries.
    void SetUp() override {
        kernel32.add_export("Direct", 0x100);
        kernel32.add_forward("Forwarded", "kernelbase.Forwarded");
        kernel32.add_forward("ToMissing", "notloaded.Function");
        // A forward to an ordinal and the one below without a dot both name a loaded module, so
        // the 0 expected for them comes from the form of the forward and not from an absent
        // module.
        kernel32.add_forward("ByOrdinal", "kernelbase.#12");
        kernel32.add_forward("NoDot", "kernelbase");
        kernel32.add_forward("Chain4", "kernelbase.Chain3");
        // Chain5 adds one hop in front of Chain4: Chain4, Chain3, Chain2, Chain1, Target makes
        // five forwards, while starting at Chain4 takes four.
        kernel32.add_forward("Chain5", "kernel32.Chain4");
        kernel32.finish();
        kernelbase.add_export("Forwarded", 0x200);
        kernelbase.add_export("OnlyInBase", 0x300);
        // The upper-case module name makes the chain depend on case folding as well as on the
        // forward count.
        kernelbase.add_forward("Chain3", "KERNELBASE.Chain2");
        kernelbase.add_forward("Chain2", "kernelbase.Chain1");
        kernelbase.add_forward("Chain1", "kernelbase.Target");
        kernelbase.add_export("Target", 0x400);
        kernelbase.finish();
        ntdll.add_export("NtThing", 0x500);
        ntdll.finish();
        loader.add_module(u"KERNEL32.DLL", kernel32.base());
        loader.add_module(u"KernelBase.dll", kernelbase.base());
        loader.add_module(u"ntdll.dll", ntdll.base());
    }
    // A binding test fills the process's slots with the fake modules'
    // addresses: the next test must not call them.
    void TearDown() override {
        for (auto& slot : REQUIRED_WIN_FNS) slot.address.store(0);
        for (auto& fn : GAME_FILE_FNS) fn.store(0);
    }
};

// A failed lookup is expected to give 0, which callers read as "not available". The last two names
// differ from "Direct" by one missing and one added character, so a comparison that stops at the
// shorter length would be caught.
TEST_F(SystemModules, export_lookup_rules) {
    struct Case {
        const char* name;
        std::uintptr_t expected;
    } cases[] = {
        {"Direct", kernel32.base() + 0x100},
        {"Forwarded", kernelbase.base() + 0x200},
        {"ToMissing", 0},  // a module that is not loaded is never loaded
        {"ByOrdinal", 0},
        {"NoDot", 0},
        {"Chain4", kernelbase.base() + 0x400},  // four forwards are followed
        {"Chain5", 0},                          // the fifth is refused
        {"Direc", 0},                           // a prefix is no match
        {"DirectX", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(find_export(kernel32.base(), c.name), c.expected) << c.name;
}

TEST_F(SystemModules, module_names_match_ignoring_ascii_case) {
    EXPECT_EQ(find_loaded_module("kernel32.dll"), kernel32.base());
    EXPECT_EQ(find_loaded_module("NTDLL.DLL"), ntdll.base());
    // The name must include its extension: "ntdll" has 5 characters against the 9 of "ntdll.dll",
    // so the length test already refuses it.
    EXPECT_EQ(find_loaded_module("ntdll"), 0u);
    EXPECT_EQ(find_loaded_module("user32.dll"), 0u);
}

TEST_F(SystemModules, kernelbase_fallback_only_for_the_exact_lower_case_name) {
    LazyWinFn exact{"kernel32.dll", "OnlyInBase"};
    // This spelling still finds the kernel32 module, because module names fold case, but the
    // fallback compares the cell's text exactly and is not tried.
    LazyWinFn upper{"KERNEL32.dll", "OnlyInBase"};
    EXPECT_EQ(resolve_win_fn(exact), kernelbase.base() + 0x300);
    EXPECT_EQ(resolve_win_fn(upper), 0u);
}

TEST_F(SystemModules, a_missing_function_stays_unbound_and_is_looked_up_again) {
    LazyWinFn cell{"ntdll.dll", "Later"};
    EXPECT_EQ(resolve_win_fn(cell), 0u);
    // The cell still holds 0, not a "missing" mark, so a module or export that appears later can
    // still be bound.
    EXPECT_EQ(cell.address.load(), 0u);
    LazyWinFn found{"ntdll.dll", "NtThing"};
    EXPECT_EQ(resolve_win_fn(found), ntdll.base() + 0x500);
    EXPECT_EQ(found.address.load(), ntdll.base() + 0x500);  // cached
}

TEST_F(SystemModules, system_exports_prefer_kernelbase_then_kernel32_then_ntdll) {
    EXPECT_EQ(find_system_export("Forwarded"), kernelbase.base() + 0x200);
    EXPECT_EQ(find_system_export("Direct"), kernel32.base() + 0x100);
    EXPECT_EQ(find_system_export("NtThing"), ntdll.base() + 0x500);
    EXPECT_EQ(find_system_export("Nowhere"), 0u);
}

// The walk has two ends besides returning to the list head, and each gets its own loader here.
TEST(ModuleList, walk_stops_at_a_null_link_and_after_512_entries) {
    FakePe module;
    module.add_export("F", 0x10);
    module.finish();
    {
        FakeLoader loader;
        loader.add_module(u"a.dll", 0x1000);
        loader.end_with_null_link();
        EXPECT_EQ(find_loaded_module("a.dll"), 0x1000u);
        EXPECT_EQ(find_loaded_module("b.dll"), 0u);
    }
    {
        FakeLoader loader;
        // With 511 fillers in front, "at512.dll" is examined at index 511, the last one allowed,
        // and "at513.dll" would need index 512.
        for (int i = 0; i < 511; ++i) loader.add_module(u"filler.dll", 0x2000);
        loader.add_module(u"at512.dll", 0x3000);
        loader.add_module(u"at513.dll", 0x4000);
        EXPECT_EQ(find_loaded_module("at512.dll"), 0x3000u);
        EXPECT_EQ(find_loaded_module("at513.dll"), 0u);
    }
}

// Import names are compared whole, and an entry imported by ordinal has no name to match, so even
// the text "#7" finds nothing.
TEST(Imports, lookup_by_name_across_modules_skipping_ordinals) {
    FakePe game;
    game.add_import_module({{"#7", 0x7777}, {"GetTickCount64", 0x1111}});
    game.add_import_module({{"CreateFileW", 0x2222}, {"GetTickCount64", 0x9999}});
    game.finish();
    set_import_directory_override(0, 0);
    EXPECT_EQ(find_import(game.base(), "GetTickCount64"), 0x1111u);  // first module wins
    EXPECT_EQ(find_import(game.base(), "CreateFileW"), 0x2222u);
    EXPECT_EQ(find_import(game.base(), "CreateFile"), 0u);
    EXPECT_EQ(find_import(game.base(), "#7"), 0u);
}

TEST(Imports, override_replaces_the_header_directory) {
    FakePe game;
    game.add_import_module({{"ReadFile", 0x3333}});
    game.finish();
    // Read the real location before the next line erases it from the header, since the override
    // needs it afterwards.
    std::uint32_t real = game.import_directory_rva();
    // 24 bytes of PE signature and file header, then 112 bytes of the 64-bit optional header, lead
    // to the data directories. Entry 1, 8 bytes further, is the import directory.
    game.put32(0x80 + 24 + 112 + 8, 0);  // the header now names no import directory
    set_import_directory_override(0, 0);
    EXPECT_EQ(find_import(game.base(), "ReadFile"), 0u);
    set_import_directory_override(real, 40);
    EXPECT_EQ(find_import(game.base(), "ReadFile"), 0x3333u);
    // The override outlives the test, so it is cleared to keep later lookups on the header's
    // directory.
    set_import_directory_override(0, 0);
}

// Covers the three sources of a slot with a game that imports one function of the first group and
// two of the file group. The fake system modules export no file functions, which forces the
// fallback to the game's own.
TEST_F(SystemModules, binding_at_start_fills_groups_and_game_file_functions) {
    FakePe game;
    game.add_import_module({{"GetTickCount64", 0xA1}, {"CreateFileW", 0xB1}, {"ReadFile", 0xB3}});
    game.finish();
    set_import_directory_override(0, 0);
    bind_required_win_fns(game.base());
    EXPECT_EQ(required_address(RequiredFn::GetTickCount64), 0xA1u);
    // The first group has no fallback: a function the game doesn't import stays 0.
    EXPECT_EQ(required_address(RequiredFn::GetModuleFileNameW), 0u);
    EXPECT_EQ(required_address(RequiredFn::CreateFileW), 0xB1u);  // no system export: the game's own
    EXPECT_EQ(required_address(RequiredFn::ReadFile), 0xB3u);
    EXPECT_EQ(GAME_FILE_FNS[0].load(), 0xB1u);
    EXPECT_FALSE(switch_to_game_file_fns());  // the game imports only two of the six
}

}  // namespace
}  // namespace mx
