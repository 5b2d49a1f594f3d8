// Scenarios about the runtime's start inside the game: what the entry point
// left behind by the time the game's own code runs.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"

namespace mx::standin {
namespace {

std::uint64_t import_dir_export() {
    HMODULE runtime = GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll");
    auto* value = reinterpret_cast<const std::uint64_t*>(GetProcAddress(runtime, "MARLINOX_IMPORT_DIR"));
    return value != nullptr ? *value : ~std::uint64_t{0};
}

// "     0.123 ": the seconds right-aligned in six places, a point, three digits.
bool has_time_prefix(const std::string& line) {
    if (line.size() < 11 || line.compare(0, 5, "     ") != 0 || line[6] != '.' || line[10] != ' ') return false;
    for (int i : {5, 7, 8, 9})
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

// `started-log`: the runtime started: MARLINOX_IMPORT_DIR holds the supported
// build's import directory, and marlinox.log beside the executable opens with
// the banner and the function check, in the log's line format.
void started_log(Expect& expect, const std::vector<std::string>&) {
    const std::uint64_t expected_dir = (std::uint64_t{GAME_IMPORT_DIR_SIZE} << 32) | GAME_IMPORT_DIR_RVA;
    expect.that(import_dir_export() == expected_dir,
                "MARLINOX_IMPORT_DIR is " + hex(expected_dir) + ", got " + hex(import_dir_export()));
    std::ifstream file(folder_of_exe() + "marlinox.log", std::ios::binary);
    if (!expect.that(file.good(), "marlinox.log is beside the executable")) return;
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    expect.note("marlinox.log:\n" + log);
    const std::string image = hex(GameImage::current().base());
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    if (!expect.that(lines.size() >= 2, "the log holds at least two lines")) return;
    expect.that(has_time_prefix(lines[0]) && lines[0].substr(11) == "marlinox-runtime 0.5.2 started, image at " + image,
                "the log opens with the banner for image " + image);
    expect.that(has_time_prefix(lines[1]) && lines[1].substr(11) == "windows: all 21 functions found",
                "the second line says all 21 functions were found");
    expect.that(log.find("game folder: candidate 0 has amd_fidelityfx_loader_xbox_original.dll\n") != std::string::npos,
                "the executable's folder is the game folder, by the original loader beside it");
}

// `no-log`: the runtime stayed off: no marlinox.log, MARLINOX_IMPORT_DIR at 0.
void no_log(Expect& expect, const std::vector<std::string>&) {
    std::ifstream file(folder_of_exe() + "marlinox.log");
    expect.that(!file.good(), "no marlinox.log was created");
    expect.that(import_dir_export() == 0, "MARLINOX_IMPORT_DIR is 0, got " + hex(import_dir_export()));
}

std::string current_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, path);
    std::string narrow;
    for (DWORD i = 0; i < n; ++i) narrow.push_back(static_cast<char>(path[i]));
    return narrow + "\\";
}

// `game-folder-log`, run with the game folder (marlinox.ini and the original
// loader) as the current directory and the executable elsewhere: the log
// opened beside the executable moved into the game folder, which begins with
// the same lines (the early copy) and names the candidate that held the ini.
void game_folder_log(Expect& expect, const std::vector<std::string>&) {
    const std::string beside = read_file(folder_of_exe() + "marlinox.log");
    const std::string moved = read_file(current_folder() + "marlinox.log");
    expect.note("beside the executable:\n" + beside);
    expect.note("in the game folder:\n" + moved);
    if (!expect.that(!beside.empty(), "marlinox.log was opened beside the executable")) return;
    if (!expect.that(!moved.empty(), "marlinox.log moved into the game folder")) return;
    expect.that(moved.compare(0, beside.size(), beside) == 0, "the game folder's log begins with the early lines");
    expect.that(moved.find("windows: all 21 functions found\n") != std::string::npos, "the function check is there");
    expect.that(moved.find(" has marlinox.ini\n") != std::string::npos &&
                    moved.find("game folder: candidate ") != std::string::npos,
                "the log names the candidate that holds marlinox.ini");
}

const ScenarioRegistration REGISTER_GAME_FOLDER{{"game-folder-log", "", game_folder_log}};
const ScenarioRegistration REGISTER_STARTED{{"started-log", "", started_log}};
const ScenarioRegistration REGISTER_NO_LOG{{"no-log", "", no_log}};

}  // namespace
}  // namespace mx::standin
