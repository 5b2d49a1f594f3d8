// Scenarios of the controls start, run with the controls probe (the
// runtime's code plus one export) in the FidelityFX loader's place: the game
// puts its action table and camera functions where the supported build has
// them, then the probe starts the controls as the game's first UI file
// lookup would.

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

std::string folder_of_exe() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring wide(path, n);
    wide.resize(wide.find_last_of(L"\\/") + 1);
    std::string narrow;
    for (wchar_t c : wide) narrow.push_back(static_cast<char>(c));
    return narrow;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The messages of a run log, each line's time prefix removed.
std::vector<std::string> messages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        std::size_t point = line.find('.');
        out.push_back(point == std::string::npos ? line : line.substr(point + 5));
    }
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.starts_with(prefix)) return true;
    return false;
}

// `controls-start --run N`: the probe starts the controls; they write
// marlinox-run<N>.log (and, on the first run, the default marlinox.ini).
void controls_start(Expect& expect, const std::vector<std::string>& args) {
    int run = args.size() == 2 && args[0] == "--run" ? std::stoi(args[1]) : 1;
    // The game imports user32, as the real one does; the controls read raw input there.
    expect.that(GetModuleHandleW(L"user32.dll") != nullptr && GetDesktopWindow() != nullptr, "user32 is loaded");

    GameImage game = GameImage::current();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});

    using StartFn = std::uint64_t (*)();
    auto start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return;
    std::uint64_t result = start();
    expect.that((result & 1) == 1, "the controls started");
    expect.that(result >> 8 == static_cast<std::uint64_t>(run),
                "the run log is number " + std::to_string(run) + ", got " + std::to_string(result >> 8));

    const std::string folder = folder_of_exe();
    const std::string ini = read_file(folder + "marlinox.ini");
    expect.that(ini.starts_with("#") && ini.find("\n[foot]\n") != std::string::npos, "the default marlinox.ini is there");

    const std::string log = read_file(folder + "marlinox-run" + std::to_string(run) + ".log");
    expect.note("marlinox-run" + std::to_string(run) + ".log:\n" + log);
    std::vector<std::string> lines = messages(log);
    if (!expect.that(lines.size() >= 4, "the run log holds at least four lines")) return;
    expect.that(lines.front() == "START marlinox base=" + hex(game.base()), "it opens with the START line");
    expect.that(has(lines, "MOUSE raw input: user32 GetRawInputData; camera functions match the supported build"),
                "the MOUSE line names user32 and the matching camera functions");
    expect.that(has(lines, "CONFIG marlinox.ini not found: wrote the default (ok)") == (run == 1),
                run == 1 ? "the first run wrote the default" : "a later run finds the file");
    expect.that(has(lines, "CONFIG loaded: "), "the bindings were loaded");
    expect.that(lines.back() == "FRAME per-frame step from nowhere (input update and pad hooks missing)",
                "it ends with the FRAME line");
}

const ScenarioRegistration REGISTER_CONTROLS_START{{"controls-start", "--run N", controls_start}};

}  // namespace
}  // namespace mx::standin
