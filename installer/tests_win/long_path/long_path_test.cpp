// Under Wine: the extended-length form of a path, and the installer's file
// calls on a folder whose path is far past 260 characters.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installer/detect.h"
#include "installer/folder_io.h"
#include "installer/install.h"
#include "installer/long_path.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;

// On success GetCurrentDirectoryW returns the length without the closing null, so the resize cuts
// the buffer to exactly the path.
std::wstring current_folder() {
    std::wstring folder(32768, L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

TEST(LongPath, system_path_gives_the_extended_form_of_the_absolute_path) {
    // 255 characters is the longest single name that must still be accepted; the next test shows
    // 256 being refused.
    const std::wstring name255(255, L'n');
    struct Case {
        std::wstring given, expected;
    };
    const Case cases[] = {
        {L"C:\\games\\x", L"\\\\?\\C:\\games\\x"},
        {L"C:/games/./a/../x", L"\\\\?\\C:\\games\\x"},
        {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"//server/share/x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\?\\C:\\kept/as given", L"\\\\?\\C:\\kept/as given"},
        {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
        {L"x", L"\\\\?\\" + current_folder() + L"\\x"},
        {L"C:\\" + name255, L"\\\\?\\C:\\" + name255},
    };
    for (const Case& c : cases) {
        auto got = system_path(fs::path(c.given));
        ASSERT_TRUE(got) << fs::path(c.given).string();
        EXPECT_EQ(*got, c.expected) << fs::path(c.given).string();
    }
}

TEST(LongPath, a_path_no_call_takes_is_too_long) {
    // Three ways to be too long: a name of 256 characters in the middle, one at the end of a path
    // that already has the prefix, and a path of 40000 characters in total.
    for (const std::wstring& given : {L"C:\\" + std::wstring(256, L'n') + L"\\x", L"\\\\?\\C:\\" + std::wstring(256, L'n'),
                                      L"C:\\" + std::wstring(40000, L'a')}) {
        auto got = system_path(fs::path(given));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().value(), ERROR_FILENAME_EXCED_RANGE);
    }
    // An empty path is an error too; which one is left open.
    EXPECT_FALSE(system_path(fs::path()));
}

TEST(LongPath, resolved_path_gives_the_file_itself_or_the_path_as_it_was) {
    const fs::path folder = fs::temp_directory_path() / "marlinox-resolve-test";
    fs::create_directories(folder / "sub");
    { std::ofstream(folder / "f.toml") << "x"; }
    // The detour through sub disappears and the result is in extended form, hence the comparison
    // with system_path of the direct path.
    EXPECT_EQ(resolved_path(folder / "sub" / ".." / "f.toml"), fs::path(*system_path(folder / "f.toml")));
    // A file that doesn't exist can't be resolved, so the path comes back as given, without a
    // prefix.
    EXPECT_EQ(resolved_path(folder / "missing.toml"), folder / "missing.toml");
    fs::remove_all(folder);
}

// A folder of some 400 characters under the temp folder, with the game's
// kind of files in it; removed afterwards.
class LongFolder : public ::testing::Test {
protected:
    // Each step adds about 54 characters, so every single name stays far below 255 while the whole
    // path passes 260.
    void SetUp() override {
        folder = fs::temp_directory_path() / "marlinox-long-path-test";
        made.push_back(folder);
        for (int i = 0; folder.native().size() < 400; ++i) {
            folder /= L"a folder of a deep game library " + std::to_wstring(i) + std::wstring(20, L'x');
            made.push_back(folder);
        }
        // CreateDirectoryW makes one level at a time, so the folders are created from the
        // outermost inwards, the order in which they were recorded.
        for (const fs::path& step : made) CreateDirectoryW(system_path(step)->c_str(), nullptr);
        ASSERT_GE(folder.native().size(), 400u);
    }
    void TearDown() override {
        // The names the tests may have created. Both calls are tried on each, as one removes files
        // and the other folders; the call that doesn't fit simply fails.
        for (const char* name : {"Game.exe", "sub", "marlinox.ini"}) {
            const std::wstring path = *system_path(folder / name);
            DeleteFileW(path.c_str());
            RemoveDirectoryW(path.c_str());
        }
        // RemoveDirectoryW takes only empty folders, so the innermost goes first.
        for (auto step = made.rbegin(); step != made.rend(); ++step) RemoveDirectoryW(system_path(*step)->c_str());
    }

    fs::path folder;
    std::vector<fs::path> made;
};

TEST_F(LongFolder, is_listed_written_read_and_cleared) {
    ASSERT_TRUE(write_atomic(folder / "Game.exe", std::string_view("MZ game")));
    ASSERT_TRUE(CreateDirectoryW(system_path(folder / "sub")->c_str(), nullptr));

    auto entries = list_folder(folder);
    ASSERT_TRUE(entries) << entries.error().text;
    // Exactly two entries also means that write_atomic left no temporary file behind.
    ASSERT_EQ(entries->size(), 2u);
    for (const FolderEntry& entry : *entries) {
        EXPECT_EQ(entry.path.parent_path(), folder);
        EXPECT_EQ(entry.regular_file, entry.path.filename() == "Game.exe");
    }
    EXPECT_TRUE(is_regular_file_at(folder / "Game.exe"));
    EXPECT_FALSE(is_regular_file_at(folder / "sub"));
    // The second path differs in letter case and takes a detour, so comparing the texts would not
    // be enough.
    EXPECT_TRUE(same_file(folder / "Game.exe", folder / "sub" / ".." / "GAME.EXE"));
    EXPECT_FALSE(same_file(folder / "Game.exe", folder / "sub"));
    EXPECT_FALSE(name_is_free(folder / "Game.exe"));
    EXPECT_TRUE(name_is_free(folder / "marlinox.ini"));
    EXPECT_EQ(read_utf8_file(folder / "Game.exe").value(), "MZ game");
    // (Wine resolves no path this long and gives it back as it was: either
    // form is one to write to.)
    ASSERT_TRUE(write_atomic(resolved_path(folder / "sub" / ".." / "Game.exe"), std::string_view("MZ again")));
    EXPECT_EQ(read_utf8_file(folder / "Game.exe").value(), "MZ again");

    // The result is an error, so false means the file was removed.
    EXPECT_FALSE(remove_file(folder / "Game.exe"));
    EXPECT_TRUE(name_is_free(folder / "Game.exe"));
    EXPECT_FALSE(remove_file(folder / "Game.exe")) << "a file that is not there is no error";
}

TEST_F(LongFolder, a_missing_name_in_it_stays_missing_and_a_file_is_no_folder) {
    auto read = read_utf8_file(folder / "marlinox.ini");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, IoErrorKind::NotFound);
    auto listed = list_folder(folder / "missing");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, IoErrorKind::NotFound);

    ASSERT_TRUE(write_atomic(folder / "Game.exe", std::string_view("MZ game")));
    auto file = list_folder(folder / "Game.exe");
    ASSERT_FALSE(file);
    // Listing a file must fail with the folder error, not return an empty list.
    EXPECT_EQ(file.error(), io_error_from(std::error_code(ERROR_DIRECTORY, std::system_category())));
}

TEST_F(LongFolder, detection_reads_it_whole) {
    // There is no Game.exe here: detection still succeeds, reads the switch from the ini file and
    // lists that file as an own one.
    ASSERT_TRUE(write_atomic(folder / "marlinox.ini", std::string_view("[options]\r\nquarn = on\r\n")));
    auto status = detect_folder(folder);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_TRUE(status->quarn_on);
    ASSERT_EQ(status->own_files.size(), 1u);
    EXPECT_EQ(status->own_files[0], folder / "marlinox.ini");
}

}  // namespace
}  // namespace mx::installer
