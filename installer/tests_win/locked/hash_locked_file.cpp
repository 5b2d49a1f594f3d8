// Under Wine: a file another program holds open without sharing cannot be
// hashed, and the open error comes back as it is, not as a digest.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/hash.h"

namespace mx::installer {
namespace {

TEST(HashLockedFile, a_file_held_open_without_sharing_gives_the_open_error) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "marlinox-locked-test.exe";
    { std::ofstream(path, std::ios::binary) << "MZ locked"; }
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto locked = hash_file(path);
    CloseHandle(held);
    ASSERT_FALSE(locked);
    EXPECT_FALSE(locked.error().text.empty());

    auto free_again = hash_file(path);
    ASSERT_TRUE(free_again);
    EXPECT_EQ(free_again->size(), 64u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace mx::installer
