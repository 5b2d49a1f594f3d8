#include "installer/detect.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "installer/detect_names.h"
#include "installer/hash.h"
#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;
using testing::as_bytes;
using testing::TempFolder;

// Small stand-ins for the game's files and this release's runtime.
const std::string GAME_EXE = "MZ the supported game executable";
const std::string GAME_LOADER = "MZ the game's FidelityFX loader";
const std::string GAME_VCRUNTIME = "MZ the game's vcruntime";
// Both runtime texts are 57 bytes long, so size can't tell this release from the older one; only
// the digest can.
const std::string RUNTIME = "MZ runtime build, exports marlinox_dll_main, this release";
const std::string OLDER_RUNTIME = "MZ runtime build, exports marlinox_dll_main, an older one";

// Uses the same hashing code as detection, so the digest texts have the form that detection
// compares.
std::string digest_of(std::string_view content) { return hash_bytes(as_bytes(content)).value(); }

// identity holds string_views into the strings above it. They must be declared first, so that they
// exist when identity is built, and a Fixture must not be copied, as the copy's views would still
// point into the old one.
struct Fixture {
    std::string exe = digest_of(GAME_EXE);
    std::string loader = digest_of(GAME_LOADER);
    std::string vcruntime = digest_of(GAME_VCRUNTIME);
    std::string runtime = digest_of(RUNTIME);
    BuildIdentity identity{exe, loader, vcruntime, RUNTIME.size(), runtime};
};

// hash_file that records what it was asked for, and fails for chosen names
// as a file held open by another program would.
struct CountingHasher {
    std::vector<std::string> hashed;
    std::map<std::string, IoError> failures;

    FileHasher hasher() {
        return [this](const fs::path& path) -> IoResult<std::string> {
            // Recorded before the failure check, so a failed attempt counts too, and was_hashed
            // returning false means that the file was not even tried.
            hashed.push_back(display_file_name(path));
            if (auto it = failures.find(display_file_name(path)); it != failures.end()) return it->second;
            return hash_file(path);
        };
    }
    bool was_hashed(std::string_view name) const {
        return std::find(hashed.begin(), hashed.end(), name) != hashed.end();
    }
};

// The error given for files that a test declares held open; the comparisons check that detection
// passes it on unchanged.
const IoError HELD_OPEN{IoErrorKind::PermissionDenied, "The file is in use by another process"};

// Drops the folder part, which is random for each test, so the lists can be compared with fixed
// names.
std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const auto& p : paths) names.push_back(display_file_name(p));
    return names;
}

TEST(Detect, empty_folder_has_nothing) {
    TempFolder folder;
    Fixture f;
    auto status = detect_folder(folder.path(), f.identity, hash_file);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_TRUE(status->patched_copies.empty());
    EXPECT_TRUE(status->own_files.empty());
    EXPECT_FALSE(status->game_exe);
    EXPECT_FALSE(status->loader_original_ok);
    EXPECT_FALSE(status->vcruntime_original_ok);
    EXPECT_FALSE(status->quarn_on);
    // A DLL that isn't there is a state, not an error: an empty folder is detected successfully.
    EXPECT_EQ(status->loader, DllState::Missing);
    EXPECT_EQ(status->vcruntime, DllState::Missing);
    EXPECT_TRUE(status->unreadable_exes.empty());
}

TEST(Detect, unlistable_folder_is_an_error) {
    TempFolder folder;
    Fixture f;
    auto missing = detect_folder(folder / "no such folder", f.identity, hash_file);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // The path of a file is refused as a folder, even though that file has the game's content.
    auto file = detect_folder(folder.write("Game.exe", GAME_EXE), f.identity, hash_file);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, "Not a directory");
}

TEST(Detect, executables_are_regular_files_with_the_exe_extension) {
    TempFolder folder;
    folder.make_folder("x.exe");
    // "..exe" has the extension .exe after the stem ".", but in ".exe" the leading dot starts the
    // name and there is no extension.
    for (const char* name : {"Game.EXE", "a.b.exe", "..exe", "exe", ".exe", "game.exe.txt", "game.ex"})
        folder.write(name, "content");
    // Links count by their target: link.exe leads to a regular file and is an executable,
    // dangling.exe leads nowhere and is not.
    fs::create_symlink(folder / "Game.EXE", folder / "link.exe");
    fs::create_symlink(folder / "missing", folder / "dangling.exe");

    std::map<std::string, bool> expected{
        {"Game.EXE", true}, {"a.b.exe", true},       {"..exe", true},    {"link.exe", true},
        {"exe", false},     {".exe", false},         {"x.exe", false},   {"game.exe.txt", false},
        {"game.ex", false}, {"dangling.exe", false},
    };
    auto entries = list_folder(folder.path());
    ASSERT_TRUE(entries);
    // The seven files, the folder and both links must all be listed; without this check a dropped
    // entry would go unnoticed, as the loop only sees what was returned.
    EXPECT_EQ(entries->size(), expected.size());
    for (const FolderEntry& entry : *entries) {
        std::string name = display_file_name(entry.path);
        ASSERT_TRUE(expected.count(name)) << name;
        EXPECT_EQ(is_exe_file(entry), expected[name]) << name;
    }
}

TEST(Detect, own_files_are_told_by_name) {
    TempFolder folder;
    folder.make_folder("marlinox-logs");
    // The name may start with marlinox in upper or lower case, end in .marlinox-tmp, or be the
    // icon library's. marlinox in the middle is not enough, as my_marlinox.txt shows, and a folder
    // doesn't count whatever its name.
    std::map<std::string, bool> expected{
        {"Marlinox.ini", true},
        {"marlinox.ini.before-2", true},
        {"marlinox-run3.log", true},
        {"marlinox.dll", true},
        {"INPUT_ICONS_MARLINOX.gfx", true},
        {"bindings.ini.marlinox-tmp", true},
        {"amd_fidelityfx_loader_xbox.marlinox-tmp", true},
        {".marlinox-tmp", true},
        {"my_marlinox.txt", false},
        {"amd_fidelityfx_loader_xbox.dll", false},
        {"vcruntime140_1.dll", false},
        {"input_icons.gfx", false},
        {"marlinox-logs", false},
    };
    // marlinox-logs already exists as a folder, so writing a file of that name would fail.
    for (const auto& [name, own] : expected)
        if (name != "marlinox-logs") folder.write(name, "x");
    auto entries = list_folder(folder.path());
    ASSERT_TRUE(entries);
    for (const FolderEntry& entry : *entries) {
        std::string name = display_file_name(entry.path);
        EXPECT_EQ(is_own_file(entry), expected.at(name)) << name;
    }
}

TEST(Detect, patched_copies_are_told_by_stem) {
    // The stem has to end in _marlinox, in either case. Game_marlinox2 goes on after it, the stem
    // of x_marlinox.a.exe is x_marlinox.a, and marlinox.exe has nothing in front. No files are
    // created, as the name alone decides.
    const std::pair<const char*, bool> cases[] = {
        {"Game_MARLINOX.exe", true}, {"game_marlinox.EXE", true}, {"Game_marlinox", true},
        {"marlinox.exe", false},     {"Game_marlinox2.exe", false}, {"Game.exe", false},
        {"x_marlinox.a.exe", false},
    };
    for (const auto& [name, patched] : cases) EXPECT_EQ(is_patched_copy(fs::path("/g") / name), patched) << name;
}

TEST(Detect, own_files_and_patched_copies_are_listed_in_byte_order) {
    TempFolder folder;
    Fixture f;
    for (const char* name : {"marlinox.ini", "Marlinox.log", "marlinox-run1.log", "b_marlinox.exe", "A_marlinox.exe"})
        folder.write(name, "x");
    auto status = detect_folder(folder.path(), f.identity, hash_file);
    ASSERT_TRUE(status);
    // Byte order puts "M" (0x4D) before "m" (0x6D) and "-" (0x2D) before ".", (0x2E), so
    // marlinox-run1.log comes before marlinox.ini. An order that ignored case would give another
    // list.
    EXPECT_EQ(names_of(status->own_files),
              (std::vector<std::string>{"Marlinox.log", "marlinox-run1.log", "marlinox.ini"}));
    EXPECT_EQ(names_of(status->patched_copies), (std::vector<std::string>{"A_marlinox.exe", "b_marlinox.exe"}));
    EXPECT_EQ(status->own_files.front(), folder / "Marlinox.log");
}

TEST(Detect, first_matching_exe_in_byte_order_is_the_game_and_the_rest_are_not_read) {
    TempFolder folder;
    Fixture f;
    folder.write("Z.exe", "some tool");
    folder.write("a.exe", GAME_EXE);
    folder.write("backup.exe", GAME_EXE);
    folder.write("c.exe", "another tool");
    CountingHasher counter;
    auto status = detect_folder(folder.path(), f.identity, counter.hasher());
    ASSERT_TRUE(status) << status.error().text;
    ASSERT_TRUE(status->game_exe);
    EXPECT_EQ(*status->game_exe, folder / "a.exe");
    // "Z" sorts before "a", so Z.exe is read and rejected, then a.exe matches and ends the search.
    // backup.exe has the same content but comes later and is never opened.
    EXPECT_EQ(counter.hashed, (std::vector<std::string>{"Z.exe", "a.exe"}));
}

TEST(Detect, patched_copies_are_never_hashed_or_taken_for_the_game) {
    TempFolder folder;
    Fixture f;
    // Holds exactly the game's bytes, so only its name can keep it from being taken for the game.
    folder.write("Game_MARLINOX.exe", GAME_EXE);
    CountingHasher counter;
    auto alone = detect_folder(folder.path(), f.identity, counter.hasher());
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->game_exe);
    EXPECT_EQ(names_of(alone->patched_copies), std::vector<std::string>{"Game_MARLINOX.exe"});

    folder.write("Game.exe", GAME_EXE);
    auto beside = detect_folder(folder.path(), f.identity, counter.hasher());
    ASSERT_TRUE(beside);
    ASSERT_TRUE(beside->game_exe);
    EXPECT_EQ(*beside->game_exe, folder / "Game.exe");
    // The counter has served both detections, so this covers the folder with and without the real
    // game.
    EXPECT_FALSE(counter.was_hashed("Game_MARLINOX.exe"));
}

// A crash reporter held open by another program must not hide the game
// behind it; it only counts when there is no game to find.
TEST(Detect, unreadable_exe_is_noted_and_fails_detection_only_without_a_game) {
    TempFolder folder;
    Fixture f;
    folder.write("CrashReporter.exe", "reporter");
    CountingHasher counter;
    counter.failures.emplace("CrashReporter.exe", HELD_OPEN);

    // With no game found, the unreadable file might have been it, so its error becomes the result
    // of the detection.
    auto without_game = detect_folder(folder.path(), f.identity, counter.hasher());
    ASSERT_FALSE(without_game);
    EXPECT_EQ(without_game.error(), HELD_OPEN);

    // "C" sorts before "G", so the reporter is still tried first; its failure must not stop the
    // search from reaching the game.
    folder.write("Game.exe", GAME_EXE);
    auto with_game = detect_folder(folder.path(), f.identity, counter.hasher());
    ASSERT_TRUE(with_game) << with_game.error().text;
    ASSERT_TRUE(with_game->game_exe);
    EXPECT_EQ(*with_game->game_exe, folder / "Game.exe");
    ASSERT_EQ(with_game->unreadable_exes.size(), 1u);
    EXPECT_EQ(with_game->unreadable_exes[0].path, folder / "CrashReporter.exe");
    EXPECT_EQ(with_game->unreadable_exes[0].error, HELD_OPEN);
}

TEST(Detect, unreadable_exe_after_the_game_is_never_read) {
    TempFolder folder;
    Fixture f;
    folder.write("Game.exe", GAME_EXE);
    folder.write("Reporter.exe", "reporter");
    CountingHasher counter;
    counter.failures.emplace("Reporter.exe", HELD_OPEN);
    auto status = detect_folder(folder.path(), f.identity, counter.hasher());
    ASSERT_TRUE(status);
    // The search ends at Game.exe, so the reporter's failure is never met and nothing is noted.
    EXPECT_TRUE(status->unreadable_exes.empty());
    EXPECT_FALSE(counter.was_hashed("Reporter.exe"));
}

TEST(Detect, dll_states_of_the_loader_and_vcruntime) {
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: a folder under the name
        DllState loader;
        DllState vcruntime;
    };
    // Each row puts the same content under both DLL names, so it also shows that one DLL's own
    // content is not accepted under the other's name. This release's runtime is current only as
    // the loader; as vcruntime it counts as older. An empty file is Other because it exists, while
    // a folder of that name counts as no file.
    const Case cases[] = {
        {"the game's loader", GAME_LOADER, DllState::GameOwn, DllState::Other},
        {"the game's vcruntime", GAME_VCRUNTIME, DllState::Other, DllState::GameOwn},
        {"this release's runtime", RUNTIME, DllState::OursCurrent, DllState::OursOlder},
        {"an older runtime", OLDER_RUNTIME, DllState::OursOlder, DllState::OursOlder},
        {"another mod", "MZ another mod", DllState::Other, DllState::Other},
        {"an empty file", "", DllState::Other, DllState::Other},
        {"a folder", std::nullopt, DllState::Missing, DllState::Missing},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Fixture f;
        for (std::string_view name : {LOADER_DLL_NAME, VCRUNTIME_DLL_NAME}) {
            if (c.content)
                folder.write(name, *c.content);
            else
                folder.make_folder(name);
        }
        auto status = detect_folder(folder.path(), f.identity, hash_file);
        ASSERT_TRUE(status) << c.what << ": " << status.error().text;
        EXPECT_EQ(status->loader, c.loader) << c.what;
        EXPECT_EQ(status->vcruntime, c.vcruntime) << c.what;
    }
}

TEST(Detect, original_copies_count_only_with_the_game_digest) {
    struct Case {
        const char* what;
        std::optional<std::string> loader_original;  // none: a folder under the name
        std::optional<std::string> vcruntime_original;
        bool held_open;
        bool loader_ok;
        bool vcruntime_ok;
    };
    // "swapped" shows that each copy is compared with its own digest, not with either of the two.
    // "held open" shows that an unreadable copy only counts as not usable: unlike an executable,
    // it doesn't fail the detection.
    const Case cases[] = {
        {"the game's files", GAME_LOADER, GAME_VCRUNTIME, false, true, true},
        {"swapped", GAME_VCRUNTIME, GAME_LOADER, false, false, false},
        {"runtime builds", RUNTIME, RUNTIME, false, false, false},
        {"folders", std::nullopt, std::nullopt, false, false, false},
        {"held open", GAME_LOADER, GAME_VCRUNTIME, true, false, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Fixture f;
        // Writes the content as a file or, without any, makes a folder of that name, which
        // detection must not take for a copy.
        auto put = [&](std::string_view name, const std::optional<std::string>& content) {
            if (content)
                folder.write(name, *content);
            else
                folder.make_folder(name);
        };
        put(LOADER_ORIGINAL_NAME, c.loader_original);
        put(VCRUNTIME_ORIGINAL_NAME, c.vcruntime_original);
        CountingHasher counter;
        if (c.held_open) {
            counter.failures.emplace(LOADER_ORIGINAL_NAME, HELD_OPEN);
            counter.failures.emplace(VCRUNTIME_ORIGINAL_NAME, HELD_OPEN);
        }
        auto status = detect_folder(folder.path(), f.identity, counter.hasher());
        ASSERT_TRUE(status) << c.what << ": " << status.error().text;
        EXPECT_EQ(status->loader_original_ok, c.loader_ok) << c.what;
        EXPECT_EQ(status->vcruntime_original_ok, c.vcruntime_ok) << c.what;
    }
}

TEST(Detect, quarn_option_is_read_from_the_bindings_file) {
    struct Case {
        const char* what;
        std::optional<std::string> ini;  // none: a folder under the name
        bool quarn_on;
    };
    // The last quarn line wins, and a comment after the value is ignored. Bytes that aren't UTF-8
    // on another line do no harm. The large case has 21 bytes of settings before 1048576 of
    // comment, so size alone must not make the file be skipped. A folder under the name reads as
    // off, without an error.
    const Case cases[] = {
        {"on", "[Options]\n[options]\nquarn = on # QUARN\n", true},
        {"off after on", "[options]\nquarn = on\nquarn = off\n", false},
        {"not valid UTF-8 elsewhere", "[options]\nname = \xFF\xFE\nquarn = on\n", true},
        {"over 1 MiB", "[options]\nquarn = on\n" + std::string(1 << 20, '#'), true},
        {"a folder", std::nullopt, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Fixture f;
        if (c.ini)
            folder.write(BINDINGS_FILE_NAME, *c.ini);
        else
            folder.make_folder(BINDINGS_FILE_NAME);
        auto status = detect_folder(folder.path(), f.identity, hash_file);
        ASSERT_TRUE(status) << c.what << ": " << status.error().text;
        EXPECT_EQ(status->quarn_on, c.quarn_on) << c.what;
    }
}

// Puts the single findings together in a folder as an install for QUARN without Holmvik leaves it,
// and checks that they don't disturb one another.
TEST(Detect, installed_folder_is_read_whole) {
    TempFolder folder;
    Fixture f;
    folder.write("Game.exe", GAME_EXE);
    folder.write("Game_marlinox.exe", GAME_EXE);
    folder.write(LOADER_DLL_NAME, RUNTIME);
    folder.write(LOADER_ORIGINAL_NAME, GAME_LOADER);
    folder.write(VCRUNTIME_DLL_NAME, GAME_VCRUNTIME);
    folder.write(BINDINGS_FILE_NAME, "[options]\nquarn = on\n");
    folder.write("input_icons_marlinox.gfx", "GFX");
    auto status = detect_folder(folder.path(), f.identity, hash_file);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(status->game_exe, folder / "Game.exe");
    EXPECT_EQ(names_of(status->patched_copies), std::vector<std::string>{"Game_marlinox.exe"});
    // The runtime under the loader's name and the kept copy of the game's loader are not listed as
    // own files; they are reported through loader and loader_original_ok.
    EXPECT_EQ(names_of(status->own_files), (std::vector<std::string>{"input_icons_marlinox.gfx", "marlinox.ini"}));
    EXPECT_EQ(status->loader, DllState::OursCurrent);
    EXPECT_TRUE(status->loader_original_ok);
    EXPECT_EQ(status->vcruntime, DllState::GameOwn);
    // False because no copy was written; the game's vcruntime is still in its own place.
    EXPECT_FALSE(status->vcruntime_original_ok);
    EXPECT_TRUE(status->quarn_on);
}

// The shipped identity holds placeholders until the real game's digests are
// known: nothing may pass for the game's or this release's file.
TEST(Detect, shipped_placeholders_recognise_nothing) {
    TempFolder folder;
    folder.write("Game.exe", GAME_EXE);
    folder.write("empty.exe", "");
    folder.write(LOADER_DLL_NAME, "");
    // Called without identity or hasher, which selects the shipped ones; the other tests pass
    // their own.
    auto status = detect_folder(folder.path());
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->game_exe);
    // Other, not Missing: the file is there, but its content matches nothing known.
    EXPECT_EQ(status->loader, DllState::Other);
}

TEST(Detect, display_names_replace_what_is_not_text) {
    // Valid UTF-8 passes through unchanged, and the bytes EF BF BD are U+FFFD, the replacement
    // character. The cut-off sequence E2 82 becomes one of them, while C0 AF becomes two, since C0
    // can't start a character and AF can't stand alone. The root path has no file name, so its
    // name is empty.
    EXPECT_EQ(display_file_name("/games/G\xC3\xA4me.exe"), "G\xC3\xA4me.exe");
    EXPECT_EQ(display_file_name("/games/G\xFFme.exe"), "G\xEF\xBF\xBDme.exe");
    EXPECT_EQ(display_file_name("/games/\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(display_file_name("/"), "");
    EXPECT_EQ(display_path("/g\xC0\xAF/x"), "/g\xEF\xBF\xBD\xEF\xBF\xBD/x");
}

}  // namespace
}  // namespace mx::installer
