#include "installer/uninstall.h"

#include <gtest/gtest.h>

#include "installer/tests/install_fixture.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;
using testing::GameFolder;
using testing::read_bytes;
using testing::snapshot;
using testing::StandInRelease;

// The report texts are spelled out here and not taken from the code under test, so a changed
// wording fails these tests.
const std::string LOADER_BACK = "removed marlinox; the game's amd_fidelityfx_loader_xbox.dll is back";
const std::string NOT_INSTALLED = "marlinox isn't installed here (the game's FidelityFX loader is as it was)";
const std::string LOADER_STAYS =
    "the game's own amd_fidelityfx_loader_xbox.dll isn't here as amd_fidelityfx_loader_xbox_original.dll; marlinox "
    "stays so the game keeps a working file. Restore the game's files (verify / reinstall) instead";

class Uninstall : public ::testing::Test {
protected:
    // An ASSERT in a helper ends only the helper: after a failed install the calling test still
    // goes on.
    void install(QuarnChoice choice = QuarnChoice::Keep) {
        std::vector<std::string> ignored;
        ASSERT_EQ(install_into(folder.path(), choice, ignored, stand_in.release), std::nullopt);
    }
    // uninstall_from appends to the lines it is given, so they are cleared first and a second run
    // in one test shows only its own report.
    StepError uninstall(std::optional<fs::path> holmvik = std::nullopt) {
        lines.clear();
        return uninstall_from(folder.path(), holmvik, lines, stand_in.identity, hash_file, keep);
    }

    GameFolder folder;
    StandInRelease stand_in;
    // Files the uninstall must not delete; empty unless a test fills it.
    std::vector<fs::path> keep;
    std::vector<std::string> lines;
};

TEST_F(Uninstall, an_installed_folder_gets_the_game_loader_back_and_loses_every_own_file) {
    install();
    folder.write("marlinox.ini.before-1", "old bindings");
    folder.write("marlinox-run1.log", "log");
    EXPECT_EQ(uninstall(), std::nullopt);
    // The loader's line comes first, then the own files in name order. '-' sorts before '.', which
    // puts marlinox-run1.log ahead of marlinox.ini.
    EXPECT_EQ(lines, (std::vector<std::string>{LOADER_BACK, "removed input_icons_marlinox.gfx",
                                               "removed marlinox-run1.log", "removed marlinox.ini",
                                               "removed marlinox.ini.before-1"}));
    // Comparing the whole folder also proves that the _original copy is gone: it was moved back,
    // not copied.
    EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{
                                           {"Game.exe", testing::GAME_EXE_BYTES},
                                           {"amd_fidelityfx_loader_xbox.dll", testing::GAME_LOADER_BYTES},
                                       }));
}

TEST_F(Uninstall, install_then_uninstall_leaves_the_folder_as_it_was_and_a_second_run_finds_nothing) {
    folder.write("bindings.ini", "[keys]\r\nEnabled = true\r\n");
    folder.write("notes.txt", "mine");
    // Taken after the player's files are written and before the install, so the comparison covers
    // their exact bytes, line endings included.
    const auto before = snapshot(folder.path());
    install(QuarnChoice::On);
    ASSERT_EQ(uninstall(), std::nullopt);
    EXPECT_EQ(snapshot(folder.path()), before);
    // Finding nothing to remove is a success with one line, not an error.
    EXPECT_EQ(uninstall(), std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{NOT_INSTALLED});
    EXPECT_EQ(snapshot(folder.path()), before);
}

TEST_F(Uninstall, the_runtime_stays_without_the_game_loader_and_the_rest_still_goes) {
    // The loader is recognised as marlinox' but no _original file lies beside it, so it must stay.
    // The ini file still goes, which shows that a failed step doesn't stop the later ones.
    folder.write("amd_fidelityfx_loader_xbox.dll", testing::OLDER_RUNTIME_BYTES);
    folder.write("marlinox.ini", "x");
    EXPECT_EQ(uninstall(), LOADER_STAYS);
    EXPECT_EQ(lines, (std::vector<std::string>{"failed: " + LOADER_STAYS, "removed marlinox.ini"}));
    EXPECT_EQ(read_bytes(folder / "amd_fidelityfx_loader_xbox.dll"), testing::OLDER_RUNTIME_BYTES);
}

TEST_F(Uninstall, patched_copies_and_interrupted_writes_are_removed) {
    // The loader here is the game's own, so the report begins with NOT_INSTALLED, yet leftovers
    // are cleaned up all the same.
    folder.write("Game_marlinox.exe", "MZ patched");
    folder.write("amd_fidelityfx_loader_xbox.marlinox-tmp", "half");
    EXPECT_EQ(uninstall(), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{NOT_INSTALLED, "removed Game_marlinox.exe (an older marlinox install)",
                                               "removed amd_fidelityfx_loader_xbox.marlinox-tmp"}));
}

// The release unpacked into the game folder: its installer and runtime file
// look like own files, and deleting them would pull the floor from under the
// running uninstall.
TEST_F(Uninstall, the_running_installer_and_its_runtime_file_are_never_removed) {
    install();
    // Both files match what detection lists as own files; only their presence in keep saves them.
    // Each gets a "kept" line at its place in the order.
    keep = {folder.write("marlinox-installer.exe", "MZ the installer"),
            folder.write("marlinox.dll", testing::RUNTIME_BYTES)};
    EXPECT_EQ(uninstall(), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{LOADER_BACK, "removed input_icons_marlinox.gfx",
                                               "kept marlinox-installer.exe (it belongs to the installer that is running)",
                                               "kept marlinox.dll (it belongs to the installer that is running)",
                                               "removed marlinox.ini"}));
    EXPECT_EQ(read_bytes(folder / "marlinox-installer.exe"), "MZ the installer");
    EXPECT_EQ(read_bytes(folder / "marlinox.dll"), testing::RUNTIME_BYTES);
}

TEST_F(Uninstall, failures_are_reported_one_by_one_and_the_first_is_the_result) {
    install();
    // Names that a file cannot be moved over: both renames fail.
    fs::remove(folder / "amd_fidelityfx_loader_xbox.dll");
    // A folder under the DLL's name doesn't count as a foreign DLL, so with a good _original
    // beside it the put-back is still tried and fails at the rename itself.
    folder.make_folder("amd_fidelityfx_loader_xbox.dll");
    folder.write("amd_fidelityfx_loader_xbox.dll/inside", "x");
    folder.make_folder("vcruntime140_1.dll");
    folder.write("vcruntime140_1.dll/inside", "x");
    folder.write("vcruntime140_1_original.dll", testing::GAME_VCRUNTIME_BYTES);
    const auto result = uninstall();
    ASSERT_TRUE(result.has_value());
    // rfind with position 0 tests for a prefix; the rest of the message is the system's error
    // text, which is not compared.
    EXPECT_EQ(result->rfind("putting the game's FidelityFX loader back: ", 0), 0u) << *result;
    // An ASSERT, because the lines below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "failed: " + *result);
    EXPECT_EQ(lines[1].rfind("failed: putting the game's vcruntime140_1.dll back: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "removed input_icons_marlinox.gfx");
    EXPECT_EQ(lines[3], "removed marlinox.ini");
    // A failed rename leaves its source in place, so a later run can still put the loader back.
    EXPECT_TRUE(fs::exists(folder / "amd_fidelityfx_loader_xbox_original.dll"));
}

TEST_F(Uninstall, an_unreadable_folder_ends_it_without_lines) {
    lines.clear();
    // Detection fails before any step starts, so the error is only returned and gets no "failed: "
    // line.
    EXPECT_EQ(uninstall_from(folder / "missing", std::nullopt, lines, stand_in.identity, hash_file, keep),
              "reading the folder: No such file or directory");
    EXPECT_TRUE(lines.empty());
}

// The Linux installer's set-up: the runtime as vcruntime140_1.dll, the game's
// file kept beside it, and its edit of Holmvik's configuration.
class UninstallHolmvik : public Uninstall {
protected:
    void SetUp() override {
        config = home.make_folder("Holmvik") / "config.toml";
        home.write("Holmvik/config.toml", EDITED);
    }
    // Passing false gives a folder where the runtime is in place but the game's file was not kept.
    void linux_set_up(bool keep_game_file) {
        folder.write("vcruntime140_1.dll", testing::RUNTIME_BYTES);
        if (keep_game_file) folder.write("vcruntime140_1_original.dll", testing::GAME_VCRUNTIME_BYTES);
    }

    // The trailing comment carries the old value, so the undo can rebuild the line: "grab = false
    // # marlinox; before: true" becomes "grab = true".
    static constexpr std::string_view EDITED = "[input]\ngrab = false  # marlinox; before: true\n";
    testing::TempFolder home;
    fs::path config;
};

TEST_F(UninstallHolmvik, the_game_vcruntime_comes_back_and_the_configuration_is_undone) {
    linux_set_up(true);
    EXPECT_EQ(uninstall(config), std::nullopt);
    // The loader was never replaced in this set-up, hence NOT_INSTALLED ahead of the two Holmvik
    // lines.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         NOT_INSTALLED, "Holmvik: removed marlinox; the game's vcruntime140_1.dll is back",
                         "Holmvik: its keyboard settings are back as they were (" + config.string() + ")"}));
    EXPECT_EQ(read_bytes(folder / "vcruntime140_1.dll"), testing::GAME_VCRUNTIME_BYTES);
    EXPECT_EQ(read_bytes(config), "[input]\ngrab = true\n");
}

TEST_F(UninstallHolmvik, without_the_game_vcruntime_the_runtime_and_the_configuration_stay) {
    linux_set_up(false);
    const std::string stays =
        "the game's own vcruntime140_1.dll isn't here as vcruntime140_1_original.dll; marlinox' stays so the game "
        "keeps a working file. Restore the game's files (verify / reinstall) instead";
    // The configuration is undone only once the runtime is out, so this failure leaves the edit
    // untouched.
    EXPECT_EQ(uninstall(config), stays);
    EXPECT_EQ(lines, (std::vector<std::string>{NOT_INSTALLED, "failed: " + stays}));
    EXPECT_EQ(read_bytes(folder / "vcruntime140_1.dll"), testing::RUNTIME_BYTES);
    EXPECT_EQ(read_bytes(config), EDITED);
}

TEST_F(UninstallHolmvik, a_folder_never_set_up_for_holmvik_leaves_the_configuration_alone) {
    // The game's own DLL without an _original beside it means no set-up took place. The
    // configuration stays even though it carries marlinox' mark.
    folder.write("vcruntime140_1.dll", testing::GAME_VCRUNTIME_BYTES);
    EXPECT_EQ(uninstall(config), std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{NOT_INSTALLED});
    EXPECT_EQ(read_bytes(config), EDITED);
}

}  // namespace
}  // namespace mx::installer
