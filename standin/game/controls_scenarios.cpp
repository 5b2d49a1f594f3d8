// Scenarios of the controls start, run with the controls probe (the
// runtime's code plus one export) in the FidelityFX loader's place: the game
// puts its action table and camera functions where the supported build has
// them, then the probe starts the controls as the game's first UI file
// lookup would.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

bool has(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.starts_with(prefix)) return true;
    return false;
}

using StartFn = std::uint64_t (*)();

StartFn find_probe(Expect& expect) {
    auto start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    expect.that(start != nullptr, "the probe exports mx_probe_start_controls");
    return start;
}

// The game's own data the controls start reads: its action table and the
// camera functions it checks.
void place_game_data(const GameImage& game) {
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});
}

// `controls-start --run N`: the probe starts the controls; they write
// marlinox-run<N>.log (and, on the first run, the default marlinox.ini).
void controls_start(Expect& expect, const std::vector<std::string>& args) {
    int run = args.size() == 2 && args[0] == "--run" ? std::stoi(args[1]) : 1;
    // The game imports user32, as the real one does; the controls read raw input there.
    expect.that(GetModuleHandleW(L"user32.dll") != nullptr && GetDesktopWindow() != nullptr, "user32 is loaded");

    GameImage game = GameImage::current();
    place_game_data(game);
    StartFn start = find_probe(expect);
    if (start == nullptr) return;
    std::uint64_t result = start();
    expect.that((result & 1) == 1, "the controls started");
    expect.that(result >> 8 == static_cast<std::uint64_t>(run),
                "the run log is number " + std::to_string(run) + ", got " + std::to_string(result >> 8));

    const std::string folder = folder_of_exe();
    const std::string ini = read_file(folder + "marlinox.ini");
    expect.that(ini.starts_with("#") && ini.find("\n[foot]\n") != std::string::npos, "the default marlinox.ini is there");

    const std::string log = read_file(folder + "marlinox-run" + std::to_string(run) + ".log");
    expect.note("marlinox-run" + std::to_string(run) + ".log:\n" + log);
    std::vector<std::string> lines = run_log_messages(log);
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

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.starts_with(prefix) ? 1 : 0;
    return n;
}

// The game's frame: a thread that calls its input update every 16 ms
// through the call site the controls redirect.
struct GameFrames {
    std::uintptr_t caller;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    std::thread thread;
    explicit GameFrames(const GameImage& game) : caller(game.base() + GAME_INPUT_UPDATE_CALLER) {
        thread = std::thread([this] {
            while (!stop.load()) {
                reinterpret_cast<void (*)()>(caller)();
                frames.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
    }
    ~GameFrames() {
        stop = true;
        thread.join();
    }
};

// `controls-run`: the game carries every redirected site; while its frame
// thread runs, the probe starts the controls, which then step from the
// input update, write FRAME lines, and apply an edit of marlinox.ini within
// about a second.
void controls_run(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    place_game_data(game);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    StartFn start = find_probe(expect);
    if (start == nullptr) return;

    const std::string folder = folder_of_exe();
    const std::string log_path = folder + "marlinox-run1.log";
    GameFrames frames(game);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    expect.that((start() & 1) == 1, "the controls started");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    std::vector<std::string> lines = run_log_messages(read_file(log_path));
    expect.that(has(lines, "HOOKS action values on, pressed bit on, pad on, input update on"),
                "all four first hook groups are in");
    expect.that(has(lines, "MENU hover: the menu item under the mouse gets the focus ([mouse] menu_hover)"),
                "the menu hover is in");
    expect.that(has(lines, "FRAME per-frame step from the game's input update (once per game frame)"),
                "the step comes from the input update");
    expect.that(count_starting(lines, "CONFIG loaded: ") == 1, "one load so far");
    const std::size_t size_before = read_file(log_path).size();

    std::ofstream(folder + "marlinox.ini", std::ios::app) << "\n# edited while the game runs\n";
    auto edited = std::chrono::steady_clock::now();
    bool reloaded = false;
    while (!reloaded && std::chrono::steady_clock::now() - edited < std::chrono::milliseconds(2500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reloaded = count_starting(run_log_messages(read_file(log_path)), "CONFIG loaded: ") == 2;
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - edited);
    expect.that(reloaded && took.count() <= 1500,
                "the edit was loaded within about a second (" + std::to_string(took.count()) + " ms)");

    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    const std::string log = read_file(log_path);
    expect.note("marlinox-run1.log:\n" + log);
    lines = run_log_messages(log);
    std::size_t stats = 0;
    for (const std::string& l : lines)
        if (l.starts_with("FRAME ") && l.ends_with(" from the input update)")) ++stats;
    expect.that(stats >= 2, "FRAME statistics lines name the input update");
    expect.that(log.size() > size_before, "the run log grows during the run");
    expect.that(frames.frames.load() > 100, "the game's frames ran on");
}

// The camera's two look sites, each in a caller of its own: sub rsp, 28h;
// <the site's call>; add rsp, 28h; ret. The look object passes in RCX.
using LookCaller = void (*)(std::uintptr_t look_object);

LookCaller place_look_caller(const GameImage& game, std::uint32_t site) {
    return reinterpret_cast<LookCaller>(game.base() + place_site_caller(game, site));
}

// `controls-quarn-look`: started by QUARN's launcher (its bindings.ini in the
// game folder, its mode on) with `quarn = on`, the controls switch the mode
// off with the undo marker; with neither the input update nor the pad
// reader called, the camera's updates through both look sites drive the
// per-frame steps.
void controls_quarn_look(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    place_game_data(game);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    LookCaller looks[2] = {place_look_caller(game, 0x3220CD3), place_look_caller(game, 0x420A142)};
    StartFn start = find_probe(expect);
    if (start == nullptr) return;

    const std::string folder = folder_of_exe();
    const std::string bindings = folder + "bindings.ini";
    std::ofstream(bindings, std::ios::binary) << "[keyboard]\r\nEnabled = 1\r\nMouseSpeed = 40\r\n";
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[options]\nquarn = on\n";
    std::wstring wide(bindings.begin(), bindings.end());
    SetEnvironmentVariableW(L"QOVE_MNK_BINDINGS", wide.c_str());
    SetEnvironmentVariableW(L"QOVE_MNK", nullptr);

    expect.that((start() & 1) == 1, "the controls started");
    std::vector<std::string> lines = run_log_messages(read_file(folder + "marlinox-run1.log"));
    expect.that(has(lines, "QUARN: its own keyboard mode was on; switched off in " + bindings +
                               " (Enabled = 0): restart the game once for it to apply"),
                "the QUARN line says the mode was switched off");
    expect.that(read_file(bindings) ==
                    "[keyboard]\r\nEnabled = 0  # marlinox; before: Enabled = 1\r\nMouseSpeed = 40\r\n",
                "bindings.ini carries the switched-off line with the old one after the marker");

    // The game's camera thread updates every 16 ms, one object per site.
    alignas(64) static std::uint8_t cameras[2][0x400] = {};
    std::thread camera_thread([&] {
        auto begun = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(1200)) {
            for (int i = 0; i < 2; ++i) looks[i](reinterpret_cast<std::uintptr_t>(cameras[i]));
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    camera_thread.join();
    const std::string log = read_file(folder + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    bool from_camera = false;
    for (const std::string& l : run_log_messages(log))
        from_camera = from_camera || (l.starts_with("FRAME ") && l.ends_with(" from the camera / action reads)"));
    expect.that(from_camera, "a FRAME statistics line names the camera / action reads");
}

const ScenarioRegistration REGISTER_CONTROLS_START{{"controls-start", "--run N", controls_start}};
const ScenarioRegistration REGISTER_CONTROLS_RUN{{"controls-run", "", controls_run}};
const ScenarioRegistration REGISTER_CONTROLS_QUARN_LOOK{{"controls-quarn-look", "", controls_quarn_look}};

}  // namespace
}  // namespace mx::standin
