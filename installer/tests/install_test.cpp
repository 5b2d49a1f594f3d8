/*
 * Runs whole installs against a made-up game folder and checks three things: the returned error,
 * the report lines and the bytes left on disk. The order of the report follows the order of the
 * steps: game, loader, icons, bindings, then QUARN and the closing line, so a failing step can be
 * located by the last line before it. Later tests cover the parts that an install relies on:
 * numbered backups, replacing a file through a temporary one, and the shipped icon and bindings
 * data.
 */
#include "installer/install.h"

#include <gtest/gtest.h>

#include "installer/backup.h"
#include "installer/icon_library.h"
#include "installer/quarn_switch.h"
#include "installer/tests/install_fixture.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;
using testing::GameFolder;
using testing::read_bytes;
using testing::snapshot;
using testing::StandInRelease;

// Compared as a whole list, so the wording and the order are both fixed. The game's loader is kept
// before the runtime takes over its name.
const std::vector<std::string> FRESH_INSTALL_LINES = {
    "game: Game.exe (supported build)",
    "kept the game's amd_fidelityfx_loader_xbox.dll as amd_fidelityfx_loader_xbox_original.dll",
    "installed marlinox (amd_fidelityfx_loader_xbox.dll)",
    "wrote the key icons (input_icons_marlinox.gfx)",
    "wrote the default bindings (marlinox.ini)",
    "done: start Game.exe with your host as usual",
};

// One line shorter than a first install, because the game's loader has been kept already. Line
// numbers used in the tests below shift by one for the same reason.
const std::vector<std::string> REINSTALL_LINES = {
    "game: Game.exe (supported build)",
    "reinstalled marlinox (amd_fidelityfx_loader_xbox.dll)",
    "wrote the key icons (input_icons_marlinox.gfx)",
    "marlinox.ini: up to date",
    "done: start Game.exe with your host as usual",
};

// An earlier release's defaults: today's with a section that was dropped since.
const std::string OLD_DEFAULTS = std::string(current_default_ini()) + "\r\n[dropped]\r\nF8 = OLD_ACTION\r\n";
// The file name in this row turns up in the merge report as the version that the user's file
// started from.
const DefaultsVersion OLD_ROW[] = {{"001-0000000.ini", OLD_DEFAULTS}};

// A user's file that started from the earlier defaults, with one section of their own.
std::string edited_old_defaults(std::string_view section) {
    // Only the added section differs from OLD_DEFAULTS, so a merge has exactly one key, F9, to
    // carry over.
    return OLD_DEFAULTS + "\r\n[" + std::string(section) + "]\r\nF9 = JUMP\r\n";
}

// Each test gets its own folder and release. The past defaults hold one row unless a test empties
// them.
class Install : public ::testing::Test {
protected:
    void SetUp() override { stand_in.release.past_defaults = OLD_ROW; }
    StepError install(QuarnChoice choice = QuarnChoice::Keep) {
        // Clears the report first, so that after a second install the lines and their positions
        // belong to that run alone.
        lines.clear();
        return install_into(folder.path(), choice, lines, stand_in.release);
    }

    GameFolder folder;
    StandInRelease stand_in;
    std::vector<std::string> lines;
};

// On a fresh folder Keep and Off give the same result, with no QUARN line in either report.
TEST_F(Install, a_fresh_folder_gets_the_runtime_the_icons_and_the_crlf_default_bindings) {
    for (const QuarnChoice choice : {QuarnChoice::Keep, QuarnChoice::Off}) {
        GameFolder fresh;
        lines.clear();
        EXPECT_EQ(install_into(fresh.path(), choice, lines, stand_in.release), std::nullopt);
        EXPECT_EQ(lines, FRESH_INSTALL_LINES);
        const std::map<std::string, std::string> expected = {
            {"Game.exe", testing::GAME_EXE_BYTES},
            {"amd_fidelityfx_loader_xbox.dll", testing::RUNTIME_BYTES},
            {"amd_fidelityfx_loader_xbox_original.dll", testing::GAME_LOADER_BYTES},
            {"input_icons_marlinox.gfx", testing::ICON_BYTES},
            {"marlinox.ini", std::string(current_default_ini())},
        };
        // The whole folder is compared, so an extra file fails the test just as a missing or
        // changed one does.
        EXPECT_EQ(snapshot(fresh.path()), expected);  // no temporary file left, no bindings.ini
    }
}

TEST_F(Install, installing_twice_reinstalls_and_leaves_the_untouched_defaults_alone) {
    ASSERT_EQ(install(), std::nullopt);
    const auto after_first = snapshot(folder.path());
    ASSERT_EQ(install(), std::nullopt);
    EXPECT_EQ(lines, REINSTALL_LINES);
    EXPECT_EQ(snapshot(folder.path()), after_first);  // no backup
}

TEST_F(Install, an_older_runtime_is_updated_without_keeping_the_loader_again) {
    // Overwrites the game's loader that GameFolder wrote, leaving the older runtime under the
    // loader's name and the game's file under the kept one.
    folder.write("amd_fidelityfx_loader_xbox.dll", testing::OLDER_RUNTIME_BYTES);
    folder.write("amd_fidelityfx_loader_xbox_original.dll", testing::GAME_LOADER_BYTES);
    ASSERT_EQ(install(), std::nullopt);
    EXPECT_EQ(lines[1], "updated marlinox (amd_fidelityfx_loader_xbox.dll)");
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(read_bytes(folder / "amd_fidelityfx_loader_xbox.dll"), testing::RUNTIME_BYTES);
}

TEST_F(Install, an_empty_loader_name_with_the_game_loader_kept_is_completed) {
    // After the move nothing has the loader's name, but the game's own file can still be found
    // under the kept name. The report therefore has no "kept" line, and "installed" stands at
    // index 1.
    fs::rename(folder / "amd_fidelityfx_loader_xbox.dll", folder / "amd_fidelityfx_loader_xbox_original.dll");
    ASSERT_EQ(install(), std::nullopt);
    EXPECT_EQ(lines[1], "installed marlinox (amd_fidelityfx_loader_xbox.dll)");
}

TEST_F(Install, refusals_write_nothing) {
    struct Case {
        const char* what;
        std::function<void(const GameFolder&)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"the game's loader is missing, not kept either",
         [](const GameFolder& f) { fs::remove(f / "amd_fidelityfx_loader_xbox.dll"); },
         "the game's own amd_fidelityfx_loader_xbox.dll is missing (not here, not as "
         "amd_fidelityfx_loader_xbox_original.dll); restore the game's files (verify / reinstall) and try again"},
        {"an older runtime without the game's loader kept",
         [](const GameFolder& f) { f.write("amd_fidelityfx_loader_xbox.dll", testing::OLDER_RUNTIME_BYTES); },
         "the game's own amd_fidelityfx_loader_xbox.dll is missing (not here, not as "
         "amd_fidelityfx_loader_xbox_original.dll); restore the game's files (verify / reinstall) and try again"},
        {"another mod under the loader's name, even with the game's loader kept",
         [](const GameFolder& f) {
             // These bytes are neither the game's loader nor marked as marlinox. The kept loader
             // would be enough for an install, but going on would destroy the other mod's file.
             f.write("amd_fidelityfx_loader_xbox.dll", "MZ another mod");
             f.write("amd_fidelityfx_loader_xbox_original.dll", testing::GAME_LOADER_BYTES);
         },
         "amd_fidelityfx_loader_xbox.dll here is neither the game's own nor marlinox (another mod?); left alone. "
         "Put the game's own file back to install"},
        {"no supported game",
         [](const GameFolder& f) { f.write("Game.exe", "MZ another build"); },
         "no supported game exe in this folder (marlinox supports one build; see the README)"},
    };
    for (const Case& c : cases) {
        GameFolder fresh;
        c.arrange(fresh);
        const auto before = snapshot(fresh.path());
        lines.clear();
        // On is the choice that would change the most files, so an unchanged folder afterwards
        // says more than it would with Keep.
        EXPECT_EQ(install_into(fresh.path(), QuarnChoice::On, lines, stand_in.release), c.error) << c.what;
        EXPECT_EQ(snapshot(fresh.path()), before) << c.what;
        EXPECT_LE(lines.size(), 1u) << c.what;  // at most the game's line
    }
}

TEST_F(Install, a_folder_that_cannot_be_read_and_a_payload_that_cannot_be_used_end_it_at_once) {
    // Needs a direct call, since install() is tied to the fixture's existing folder.
    EXPECT_EQ(install_into(folder / "missing", QuarnChoice::Keep, lines, stand_in.release),
              "reading the folder: No such file or directory");
    stand_in.payload_failure = "marlinox.dll isn't next to the installer (x)";
    const auto before = snapshot(folder.path());
    EXPECT_EQ(install(), "marlinox.dll isn't next to the installer (x)");
    // The payload is asked for before anything is reported, so not even the game's line appears.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(snapshot(folder.path()), before);
}

// The user's file is compared with the earlier defaults it came from. [mine] isn't in them, so it
// is the user's and stays; [dropped] is in them unchanged but gone from today's defaults, so it
// goes.
TEST_F(Install, user_edits_are_merged_and_each_merge_keeps_the_old_file_under_the_next_number) {
    const std::string first = edited_old_defaults("mine");
    folder.write("marlinox.ini", first);
    ASSERT_EQ(install(), std::nullopt);
    EXPECT_EQ(lines[4],
              "marlinox.ini: brought up to the new defaults (it started from 001-0000000.ini); kept your changes to "
              "1 key(s); the old file is marlinox.ini.before-1");
    EXPECT_EQ(lines[5], "    [mine] (whole section)");
    EXPECT_EQ(read_bytes(folder / "marlinox.ini.before-1"), first);
    const std::string merged = read_bytes(folder / "marlinox.ini");
    EXPECT_NE(merged.find("[mine]\nF9 = JUMP\n"), std::string::npos);  // merged text has LF ends
    EXPECT_EQ(merged.find("[dropped]"), std::string::npos);

    // The next release's install finds the user's file from the earlier defaults again.
    const std::string second = edited_old_defaults("also_mine");
    folder.write("marlinox.ini", second);
    ASSERT_EQ(install(), std::nullopt);
    // The report is at index 3 here and at 4 above, because the second run has no line about
    // keeping the game's loader.
    EXPECT_NE(lines[3].find("the old file is marlinox.ini.before-2"), std::string::npos) << lines[3];
    // The second merge must not reuse the first number, or the user's oldest file would be lost.
    EXPECT_EQ(read_bytes(folder / "marlinox.ini.before-1"), first);
    EXPECT_EQ(read_bytes(folder / "marlinox.ini.before-2"), second);
}

// A name taken by anything, even a link to nowhere, is never written through.
TEST_F(Install, a_backup_never_goes_through_a_name_that_is_taken) {
    folder.write("marlinox.ini.before-1", "an older backup");
    // A plain exists check follows the link, finds no target and would call this name free. A
    // file, a link and a folder take the numbers 1 to 3, which leaves 4.
    fs::create_symlink(folder / "elsewhere.txt", folder / "marlinox.ini.before-2");
    fs::create_directory(folder / "marlinox.ini.before-3");
    folder.write("marlinox.ini", edited_old_defaults("mine"));
    ASSERT_EQ(install(), std::nullopt);
    EXPECT_NE(lines[4].find("the old file is marlinox.ini.before-4"), std::string::npos) << lines[4];
    EXPECT_EQ(read_bytes(folder / "marlinox.ini.before-1"), "an older backup");
    // Writing through the link would have created this file.
    EXPECT_FALSE(fs::exists(folder / "elsewhere.txt"));
    EXPECT_EQ(read_bytes(folder / "marlinox.ini.before-4"), edited_old_defaults("mine"));
}

TEST(Backup, a_name_that_appears_after_the_search_moves_the_copy_to_the_next_number) {
    testing::TempFolder folder;
    const fs::path ini = folder / "marlinox.ini";
    EXPECT_EQ(find_backup_path(ini), folder / "marlinox.ini.before-1");
    // Another program takes the free name between the search and the copy: the
    // exclusive create refuses it and the copy goes on to the next number.
    ASSERT_EQ(backup_disk::create_new_flushed(find_backup_path(ini), "theirs").value(),
              backup_disk::Created::Yes);
    // The second create must report the taken name as AlreadyExists, not as an error, because that
    // answer is what tells a caller to try another number.
    ASSERT_EQ(backup_disk::create_new_flushed(folder / "marlinox.ini.before-1", "mine").value(),
              backup_disk::Created::AlreadyExists);
    // Number 1 holds the other program's bytes by now, so the copy lands at 2. The returned path
    // says where it really went.
    auto saved = save_backup(ini, "mine");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, folder / "marlinox.ini.before-2");
    EXPECT_EQ(read_bytes(folder / "marlinox.ini.before-1"), "theirs");
    EXPECT_EQ(read_bytes(*saved), "mine");
}

// The byte 0xFF can't occur in UTF-8. The runtime and the icons are in place by the time the
// bindings are read, so the install ends partway, with the user's file untouched.
TEST_F(Install, a_bindings_file_that_is_not_utf8_stops_the_install_after_the_icons) {
    folder.write("marlinox.ini", "[foot]\nW = \xFF\n");
    EXPECT_EQ(install(), "reading marlinox.ini: not valid UTF-8");
    EXPECT_EQ(lines.back(), "wrote the key icons (input_icons_marlinox.gfx)");
    EXPECT_EQ(read_bytes(folder / "marlinox.ini"), "[foot]\nW = \xFF\n");
}

// The ending is matched whatever its capitals, as Old_MARLINOX.exe shows. A first install uses
// indexes 0 to 4 for its own steps, so the notes about the two copies follow at 5 and 6. They are
// only named here; the report leaves removing them to uninstall.
TEST_F(Install, patched_copies_are_named_and_left_in_place) {
    folder.write("Game_marlinox.exe", "MZ patched by an older release");
    folder.write("Old_MARLINOX.exe", "MZ patched by an older release");
    ASSERT_EQ(install(), std::nullopt);
    const std::string tail =
        " is an older marlinox install (a patched copy of the game); it isn't needed any more: start Game.exe the "
        "usual way. Uninstall removes it";
    EXPECT_EQ(lines[5], "Game_marlinox.exe" + tail);
    EXPECT_EQ(lines[6], "Old_MARLINOX.exe" + tail);
    EXPECT_TRUE(fs::exists(folder / "Game_marlinox.exe"));
    EXPECT_TRUE(fs::exists(folder / "Old_MARLINOX.exe"));
}

const std::string SWITCHED_OFF = "QUARN: switched its own keyboard mode off (bindings.ini: Enabled = 0)";
const std::string SWITCH_NOTE =
    "QUARN: if its launcher uses another bindings file, marlinox switches the mode off there at the first start and "
    "asks for one restart";

// Takes one folder through On, Keep, Off and Off again, each step starting from the files that the
// one before left. The order matters: Keep has to find the option on, and the first Off needs a
// switch to undo.
TEST_F(Install, quarn_is_set_up_kept_and_undone_as_chosen) {
    stand_in.release.past_defaults = {};  // the quarn line is the only edit: nothing to merge
    folder.write("bindings.ini", "Enabled = 1\r\n");

    ASSERT_EQ(install(QuarnChoice::On), std::nullopt);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{SWITCHED_OFF, SWITCH_NOTE, "QUARN: set up (marlinox.ini: quarn = on)",
                                        "done: start Game.exe with your host as usual"}));
    std::string ini_on(current_default_ini());
    // Replaces the 11 characters of "quarn = off" and nothing else, so the CRLF behind them and
    // the rest of the defaults must match byte for byte.
    ini_on.replace(ini_on.find("quarn = off"), 11, "quarn = on");
    EXPECT_EQ(read_bytes(folder / "marlinox.ini"), ini_on);
    // The old setting is stored in a comment on the switched line. Off later restores the line
    // from it, so losing that comment would lose the user's value.
    EXPECT_EQ(read_bytes(folder / "bindings.ini"), "Enabled = 0  # marlinox; before: Enabled = 1\r\n");

    // Keep with the option on: the switch is applied again, marlinox.ini stays.
    ASSERT_EQ(install(QuarnChoice::Keep), std::nullopt);
    // With the mode off already, the report says so and leaves out SWITCH_NOTE, which makes three
    // closing lines instead of four.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"QUARN: its own keyboard mode is off already (bindings.ini)",
                                        "QUARN: set up (marlinox.ini: quarn = on)",
                                        "done: start Game.exe with your host as usual"}));
    EXPECT_EQ(read_bytes(folder / "marlinox.ini"), ini_on);

    ASSERT_EQ(install(QuarnChoice::Off), std::nullopt);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"QUARN: its keyboard mode setting is back as it was (bindings.ini)",
                                        "QUARN: no longer set up (marlinox.ini: quarn = off)",
                                        "done: start Game.exe with your host as usual"}));
    EXPECT_EQ(read_bytes(folder / "marlinox.ini"), current_default_ini());
    // Undoing gives back the exact first bytes, CRLF included, with no trace of the marlinox
    // comment.
    EXPECT_EQ(read_bytes(folder / "bindings.ini"), "Enabled = 1\r\n");

    // Off with the option off: neither file is touched, no QUARN line.
    folder.write("bindings.ini", "Enabled = 1 # mine\n");
    // The option is off already and this line has no stored setting from marlinox, so "Enabled = 1
    // # mine" is the user's own and must stay.
    ASSERT_EQ(install(QuarnChoice::Off), std::nullopt);
    EXPECT_EQ(lines, REINSTALL_LINES);
    EXPECT_EQ(read_bytes(folder / "bindings.ini"), "Enabled = 1 # mine\n");
}

// The user's choice counts whatever the size of marlinox.ini.
TEST_F(Install, no_quarn_undoes_the_switch_of_a_bindings_file_over_1_mib) {
    stand_in.release.past_defaults = {};
    folder.write("bindings.ini", "Enabled = 1\r\n");
    ASSERT_EQ(install(QuarnChoice::On), std::nullopt);
    std::string big = read_bytes(folder / "marlinox.ini");
    // Adds 1 << 20 = 1048576 characters behind a ";", which takes marlinox.ini past 1 MiB without
    // adding a binding.
    big += "; " + std::string(1 << 20, 'x') + "\r\n";
    folder.write("marlinox.ini", big);

    ASSERT_EQ(install(QuarnChoice::Off), std::nullopt);
    // Stops one short of the end, so only the two QUARN lines are compared and not the closing
    // one.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end() - 1),
              (std::vector<std::string>{"QUARN: its keyboard mode setting is back as it was (bindings.ini)",
                                        "QUARN: no longer set up (marlinox.ini: quarn = off)"}));
    std::string big_off = big;
    // The line ends in the search text make it match the whole option line and not a mention
    // inside a comment. Its length is 1 + 10 + 1 = 12.
    big_off.replace(big_off.find("\nquarn = on\r"), 12, "\nquarn = off\r");
    EXPECT_EQ(read_bytes(folder / "marlinox.ini"), big_off);
    EXPECT_EQ(read_bytes(folder / "bindings.ini"), "Enabled = 1\r\n");
}

TEST_F(Install, a_failing_quarn_switch_is_the_result) {
    // A folder under this name makes reading the bindings file fail.
    fs::create_directory(folder / "bindings.ini");
    // Searching backwards from position 0 tests for a prefix, so the rest of the message may vary.
    // If the install succeeded, value_or gives an empty text and the check fails.
    EXPECT_EQ(install(QuarnChoice::On).value_or("").rfind("reading ", 0), 0u);
    // The switch comes after the bindings are written, so those stay in place, and no closing line
    // claims that the install is done.
    EXPECT_EQ(lines.back(), "wrote the default bindings (marlinox.ini)");
}

// Only the last extension is replaced, and a name without one gets it added. The folder stays the
// same, so the final move never leaves it.
TEST(WriteAtomic, the_temporary_file_takes_the_target_name_with_its_extension_replaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"amd_fidelityfx_loader_xbox.dll", "amd_fidelityfx_loader_xbox.marlinox-tmp"},
        {"input_icons_marlinox.gfx", "input_icons_marlinox.marlinox-tmp"},
        {"marlinox.ini", "marlinox.marlinox-tmp"},
        {"noext", "noext.marlinox-tmp"},
    };
    for (const auto& [target, temp] : cases) EXPECT_EQ(temp_path_for(fs::path("/g") / target), fs::path("/g") / temp);
}

TEST(WriteAtomic, replaces_the_target_and_leaves_no_temporary_file) {
    testing::TempFolder folder;
    folder.write("marlinox.ini", "old");
    ASSERT_TRUE(write_atomic(folder / "marlinox.ini", std::string_view("new")).has_value());
    EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{{"marlinox.ini", "new"}}));
}

// Covers both halves of the write. First the temporary file is written but can't be moved, and
// must be cleaned up; then it can't be created at all, and the target must not appear.
TEST(WriteAtomic, a_failed_move_deletes_the_temporary_file_and_a_failed_write_reports) {
    testing::TempFolder folder;
    folder.make_folder("marlinox.ini");
    // The file inside matters: a folder with contents can't be replaced by a move.
    folder.write("marlinox.ini/inside", "x");  // a folder that a file cannot replace
    auto moved = write_atomic(folder / "marlinox.ini", std::string_view("new"));
    EXPECT_FALSE(moved.has_value());
    EXPECT_FALSE(fs::exists(folder / "marlinox.marlinox-tmp"));

    // This is the temporary name for x.dll, so the write fails before any move is tried.
    folder.make_folder("x.marlinox-tmp");  // the temporary file cannot be written
    auto written = write_atomic(folder / "x.dll", std::string_view("new"));
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().text.empty());
    EXPECT_FALSE(fs::exists(folder / "x.dll"));
}

TEST(IconLibrary, is_a_movie_that_the_runtime_accepts) {
    // Fatal, because the signature and the length below are read from the first 8 bytes without
    // further checks.
    ASSERT_GE(ICON_LIBRARY.size(), 8u);
    const std::string_view signature(reinterpret_cast<const char*>(ICON_LIBRARY.data()), 3);
    EXPECT_TRUE(signature == "GFX" || signature == "CFX" || signature == "FWS") << signature;
    // The length in a compressed movie's header is the size after unpacking, so it can't be
    // compared with the stored bytes.
    if (signature != "CFX") {
        // The length has its lowest byte first: 01 02 00 00 would mean 1 + 2 * 256 = 513. The last
        // byte is widened to unsigned before the shift, since 0x80 or more moved up by 24 bits
        // doesn't fit a signed 32-bit int.
        const std::uint32_t stated = ICON_LIBRARY[4] | ICON_LIBRARY[5] << 8 | ICON_LIBRARY[6] << 16 |
                                     static_cast<std::uint32_t>(ICON_LIBRARY[7]) << 24;
        EXPECT_EQ(stated, ICON_LIBRARY.size());
    }
}

// Each CR and LF must find its partner right beside it, so in "a\r\n" the CR at 1 looks ahead to 2
// and the LF at 2 looks back to 1. The index tests come first in both conditions, which keeps the
// lookups inside the text at either end.
TEST(DefaultBindings, have_crlf_line_ends_only) {
    const std::string_view text = current_default_ini();
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at byte " << i;
        } else if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a bare CR at byte " << i;
        }
    }
}

}  // namespace
}  // namespace mx::installer
