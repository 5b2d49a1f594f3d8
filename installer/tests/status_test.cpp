/*
 * Checks describe_status, which turns a FolderStatus into one line of text and a flag that says
 * whether installing is offered. The first test combines each table row with each vcruntime state
 * and both quarn settings, 10 * 5 * 2 = 100 cases, and builds the expected text from the row's
 * template and a suffix. The second leaves the game exe unset and expects one fixed refusal
 * whatever the other fields say.
 */
#include "installer/status.h"

#include <gtest/gtest.h>

namespace mx::installer {
namespace {

// The loops see only the states listed here. A new DllState has to be added by hand, along with
// two rows in LOADER_ROWS.
constexpr DllState ALL_STATES[] = {DllState::OursOlder, DllState::OursCurrent, DllState::Missing,
                                   DllState::GameOwn, DllState::Other};

// The text must contain {}: otherwise find gives npos and replace throws. The caller checks for it
// first.
std::string fill(std::string text, std::string_view value) {
    return text.replace(text.find("{}"), 2, value);
}

// One row per loader state and kept-loader flag: the line's template (its
// first {} the game's name or the loader's file name), whether the set-up
// suffix follows, and whether installing is offered.
struct LoaderRow {
    DllState loader;
    bool original_ok;
    const char* line;
    bool suffix;
    bool can_install;
};

// The kept original matters for a missing loader only: with it installing is offered, without it
// the user has to restore the game's files. The suffix follows only where the loader is marlinox's
// own, older or current.
const LoaderRow LOADER_ROWS[] = {
    {DllState::OursCurrent, false, "marlinox is installed and up to date ({}).", true, true},
    {DllState::OursCurrent, true, "marlinox is installed and up to date ({}).", true, true},
    {DllState::OursOlder, false, "An older marlinox is installed ({}). Update to this version.", true, true},
    {DllState::OursOlder, true, "An older marlinox is installed ({}). Update to this version.", true, true},
    {DllState::GameOwn, false, "Supported game found ({}). Ready to install.", false, true},
    {DllState::GameOwn, true, "Supported game found ({}). Ready to install.", false, true},
    {DllState::Missing, true, "Supported game found ({}). Ready to install.", false, true},
    {DllState::Missing, false, "The game's amd_fidelityfx_loader_xbox.dll is missing: restore the game's files first.", false, false},
    {DllState::Other, false, "amd_fidelityfx_loader_xbox.dll here isn't the game's own (another mod?). Put the game's file back first.", false, false},
    {DllState::Other, true, "amd_fidelityfx_loader_xbox.dll here isn't the game's own (another mod?). Put the game's file back first.", false, false},
};

// An older and a current vcruntime of ours both count as set up for Holmvik; the other states do
// not. With neither that nor quarn the suffix is empty and the line stays as the template gives
// it.
std::string suffix_for(DllState vcruntime, bool quarn_on) {
    bool holmvik = vcruntime == DllState::OursOlder || vcruntime == DllState::OursCurrent;
    if (holmvik) return quarn_on ? " It is set up for Holmvik and QUARN too." : " It is set up for Holmvik too.";
    return quarn_on ? " It is set up for QUARN too." : "";
}

TEST(Status, line_for_every_loader_vcruntime_and_quarn_combination) {
    for (const LoaderRow& row : LOADER_ROWS) {
        for (DllState vcruntime : ALL_STATES) {
            for (bool quarn_on : {false, true}) {
                FolderStatus status;
                // The folder part and the blank in the name are deliberate input: the line must
                // show "GTA Game.exe", without /games/.
                status.game_exe = "/games/GTA Game.exe";
                status.loader = row.loader;
                status.loader_original_ok = row.original_ok;
                status.vcruntime = vcruntime;
                status.quarn_on = quarn_on;
                // The templates that refuse an install have no {} and are taken as they stand.
                std::string expected = std::string(row.line).find("{}") != std::string::npos
                                           ? fill(row.line, "GTA Game.exe")
                                           : std::string(row.line);
                if (row.suffix) expected += suffix_for(vcruntime, quarn_on);

                StatusLine line = describe_status(status);
                SCOPED_TRACE(::testing::Message() << "loader " << int(row.loader) << ", original "
                                                  << row.original_ok << ", vcruntime " << int(vcruntime)
                                                  << ", quarn " << quarn_on);
                EXPECT_EQ(line.line, expected);
                EXPECT_EQ(line.can_install, row.can_install);
            }
        }
    }
}

// game_exe stays at its default, and that alone must decide the result. Even a current loader with
// both originals kept gives the refusal, so the exe has to be tested before the loader state.
TEST(Status, no_game_exe_wins_over_everything) {
    for (DllState loader : ALL_STATES) {
        for (DllState vcruntime : ALL_STATES) {
            for (bool flags : {false, true}) {
                FolderStatus status;
                status.loader = loader;
                status.vcruntime = vcruntime;
                status.loader_original_ok = flags;
                status.vcruntime_original_ok = flags;
                status.quarn_on = flags;
                StatusLine line = describe_status(status);
                EXPECT_EQ(line.line, "No supported game exe in this folder. Pick the folder that has the game's .exe.");
                EXPECT_FALSE(line.can_install);
            }
        }
    }
}

}  // namespace
}  // namespace mx::installer
