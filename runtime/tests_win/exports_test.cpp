// marlinox.dll loaded into an ordinary Windows process (not the game): its
// exports as the system loader sees them.

#include <windows.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// The fixture loads the DLL before each test and releases it afterwards, while the tests look up
// exports by name and check addresses or data without calling any export. Each pair here holds two
// names expected to resolve to one address.
constexpr const char* FORWARDED[][2] = {
    {"ffxConfigure", "marlinox_ffx_configure"},       {"ffxCreateContext", "marlinox_ffx_create_context"},
    {"ffxDestroyContext", "marlinox_ffx_destroy_context"}, {"ffxDispatch", "marlinox_ffx_dispatch"},
    {"ffxQuery", "marlinox_ffx_query"},
};

class RuntimeDll : public testing::Test {
protected:
    void SetUp() override {
        dll_ = LoadLibraryW(L"marlinox.dll");
        // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
        ASSERT_NE(dll_, nullptr) << "LoadLibraryW failed: " << GetLastError();
    }
    void TearDown() override {
        if (dll_ != nullptr) FreeLibrary(dll_);
    }
    HMODULE dll_ = nullptr;
};

TEST_F(RuntimeDll, second_names_are_the_same_entries) {
    for (const auto& names : FORWARDED) {
        FARPROC entry = GetProcAddress(dll_, names[0]);
        ASSERT_NE(entry, nullptr) << names[0];
        // Compares addresses, so a separate stub that merely jumps to the first entry would fail.
        EXPECT_EQ(GetProcAddress(dll_, names[1]), entry) << names[1];
    }
}

TEST_F(RuntimeDll, loading_it_loads_the_original_loader_beside_it) {
    // GetModuleHandleW finds only modules already loaded and adds no reference, so there is
    // nothing to free.
    EXPECT_NE(GetModuleHandleW(L"amd_fidelityfx_loader_xbox_original.dll"), nullptr);
}

TEST_F(RuntimeDll, import_dir_stays_zero_outside_the_game) {
    // This export is data: the address returned is the variable's own, readable only while the DLL
    // stays loaded.
    auto* import_dir = reinterpret_cast<const std::uint64_t*>(GetProcAddress(dll_, "MARLINOX_IMPORT_DIR"));
    ASSERT_NE(import_dir, nullptr);
    EXPECT_EQ(*import_dir, 0u);
}

TEST_F(RuntimeDll, start_and_entry_are_exported) {
    EXPECT_NE(GetProcAddress(dll_, "marlinox_start"), nullptr);
    EXPECT_NE(GetProcAddress(dll_, "marlinox_dll_main"), nullptr);
}

}  // namespace
