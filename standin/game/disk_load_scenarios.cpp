// The game's frames while another program keeps the disk busy, with
// marlinox.dll in the FidelityFX loader's place of the game that carries the
// key caps' code. In the game's own window (focused by the script, so that
// F11 and F8 act), the game's frame thread runs its input update every 16 ms
// and times each call. The scenario plays, one after the other: frames that
// only log, F11 presses, F8 recordings started and stopped, and saves of
// marlinox.ini that the runtime reloads; it prints the slowest input update
// of each, and how many updates took over 5 ms. Last come saves of 1 MiB
// files of the shapes that cost the parse most, each loaded by the controls
// in an input update and parsed by the key caps in the button list the frame
// draws after it; every phase also gives its longest gap between the starts
// of two frames. The load on the disk is the script's (tools/disk-load-check),
// and so are the limits: the scenario measures.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/padded_functions.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/ini_shapes.h"
#include "standin/keycap_code.h"
#include "standin/keycap_prompt_game.h"

namespace mx::standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t F8 = 0x77;
constexpr std::uint8_t F11 = 0x7A;
constexpr const char* INI = "[foot]\nH = JUMP\n";

constexpr std::uint32_t BUTTON_INPUT = 0x3F;

enum Phase : int { LOGGING, F11_DUMPS, F8_RECORDINGS, RELOADS, BIG_SAVES, PHASES };
constexpr const char* PHASE_NAMES[PHASES] = {"logging", "F11", "F8", "reload", "1 MiB saves"};

// The 1 MiB files the scenario saves, each a shape that makes the parse and
// the load work hardest for its size.
struct BigFile {
    const char* name;
    std::string text;
};
std::vector<BigFile> big_files() {
    std::vector<BigFile> files;
    files.push_back({"a section and a binding each", up_to_a_mib("", [](int i) {
                         std::string lines = "[s";
                         lines += std::to_string(i);
                         lines += "]\nW = JUMP\n";
                         return lines;
                     })});
    files.push_back({"short sections with a short binding", up_to_a_mib("", [](int i) {
                         std::string lines = "[";
                         lines += short_name(i);
                         lines += "]\nW=A\n";
                         return lines;
                     })});
    files.push_back({"native words of distinct unknown actions", up_to_a_mib("[native]\n", [](int i) {
                         std::string line = "W =";
                         for (int j = 0; j < 1000; ++j) {
                             line += " N";
                             line += std::to_string(i * 1000 + j);
                         }
                         line += "\n";
                         return line;
                     })});
    files.push_back({"groups of nothing", up_to_a_mib("[groups]\n", [](int i) {
                         std::string line = short_name(i, GROUP_NAME_CHARACTERS);
                         line += "=\n";
                         return line;
                     })});
    return files;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Timings {
    std::atomic<int> phase{LOGGING};
    std::atomic<std::uint8_t> held{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    // Per phase: the slowest update (microseconds), the longest gap between
    // the starts of two frames, the updates over 5 ms, the updates.
    std::atomic<std::uint64_t> worst_us[PHASES] = {};
    std::atomic<std::uint64_t> worst_gap_us[PHASES] = {};
    // The same two of the 1 MiB save under way.
    std::atomic<std::uint64_t> save_worst_us{0};
    std::atomic<std::uint64_t> save_worst_gap_us{0};
    std::atomic<std::uint64_t> over_5_ms[PHASES] = {};
    std::atomic<std::uint64_t> updates[PHASES] = {};
};

std::size_t logged(const std::string& log_path, const std::string& text) {
    return count_lines(read_file(log_path), text);
}

// `disk-load`: the folder holds the icon library and marlinox.ini.
void disk_load(Expect& expect, const std::vector<std::string>&) {
    // The game's padding between functions, where the hooks' jumps go.
    const GameImage loaded = GameImage::current();
    const ExceptionDirectory load = loaded.swap_exception_directory({0, 0});
    loaded.swap_exception_directory(load);
    PlayerGame foot(false, 0, true);
    append_padded_functions(foot.game, load);
    place_prompt_game(foot.game);
    const std::string folder = folder_of_exe();
    const std::string ini = folder + "marlinox.ini", log_path = folder + "marlinox-run1.log";
    std::ofstream(ini, std::ios::binary) << INI;
    HWND window = open_window(L"MarlinoxStandinDiskLoadGame", L"marlinox disk load game", 40);
    // The game's first UI file lookup starts the controls.
    using LookupFn = std::uint64_t (*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t);
    const bool looked_up =
        reinterpret_cast<LookupFn>(foot.game.base() + GAME_UI_FILE_LOOKUP_CALLER)(1, "input_icons.gfx", 3, 4) != 0;
    if (!expect.that(looked_up && read_file(folder + "marlinox.log").find("controls: started") != std::string::npos,
                     "the key caps' library looked up and the controls started"))
        return;

    Timings t;
    auto raise = [](std::atomic<std::uint64_t>& worst, std::uint64_t us) {
        std::uint64_t seen = worst.load();
        while (us > seen && !worst.compare_exchange_weak(seen, us)) {
        }
    };
    auto us_between = [](Clock::time_point from, Clock::time_point to) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
    };
    std::thread frames([&] {
        std::uint32_t frame = 0;
        std::optional<Clock::time_point> last_begun;
        while (!t.stop.load()) {
            foot.begin_frame(t.held.load(), ++frame);
            const int phase = t.phase.load();
            const auto begun = Clock::now();
            if (last_begun) {
                raise(t.worst_gap_us[phase], us_between(*last_begun, begun));
                raise(t.save_worst_gap_us, us_between(*last_begun, begun));
            }
            last_begun = begun;
            foot.input_update();
            const std::uint64_t us = us_between(begun, Clock::now());
            // The frame's button list: the key caps look at marlinox.ini here.
            enter_button_icon(foot.game.base(), BRANCH_BUTTON_ICONS_1, BUTTON_INPUT);
            t.updates[phase].fetch_add(1);
            if (us > 5000) t.over_5_ms[phase].fetch_add(1);
            raise(t.worst_us[phase], us);
            raise(t.save_worst_us, us);
            t.frames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    auto press = [&](std::uint8_t key) {
        t.held.store(key);
        pump(150);
        t.held.store(0);
        pump(150);
    };
    auto wait_for = [&](const std::string& start, std::size_t count) {
        return pump(60000, [&] { return logged(log_path, start) >= count; });
    };
    auto focused = [&] { return logged(log_path, "F11 dump 1:") > 0; };

    // The script clicks the window; until then F11 does nothing: pressed
    // until its first dump is told.
    t.phase.store(F11_DUMPS);
    const auto asked = Clock::now();
    while (!focused() && ms_since(asked) < 60000) press(F11);
    if (expect.that(focused(), "F11 acted once the window had the focus")) {
        t.phase.store(LOGGING);
        for (int p = 0; p < PHASES; ++p) {
            t.worst_us[p].store(0);
            t.worst_gap_us[p].store(0);
            t.over_5_ms[p].store(0);
            t.updates[p].store(0);
        }
        pump(10000);

        t.phase.store(F11_DUMPS);
        for (std::size_t n = 2; n <= 6; ++n) {
            press(F11);
            expect.that(wait_for("F11 dump " + std::to_string(n) + ":", 1), "F11 dump " + std::to_string(n));
            pump(700);
        }

        t.phase.store(F8_RECORDINGS);
        for (std::size_t n = 1; n <= 4; ++n) {
            press(F8);
            expect.that(wait_for("F8 recording " + std::to_string(n) + " started", 1),
                        "F8 recording " + std::to_string(n) + " started");
            pump(1000);
            press(F8);
            expect.that(wait_for("F8 recording " + std::to_string(n) + " stopped", 1),
                        "F8 recording " + std::to_string(n) + " stopped");
            pump(500);
        }

        t.phase.store(RELOADS);
        const std::size_t loads = logged(log_path, "CONFIG loaded: ");
        for (std::size_t n = 1; n <= 6; ++n) {
            std::ofstream(ini, std::ios::binary) << INI << "; save " << n << "\n";
            expect.that(wait_for("CONFIG loaded: ", loads + n), "save " + std::to_string(n) + " reloaded");
            pump(300);
        }

        // Each big file loaded by the controls and read by the key caps.
        t.phase.store(BIG_SAVES);
        const std::string keycaps_log = folder + "marlinox.log";
        const std::string keycaps_read = "settings: marlinox.ini read";
        std::size_t big_loads = logged(log_path, "CONFIG loaded: ");
        std::size_t keycap_reads = logged(keycaps_log, keycaps_read);
        const std::vector<BigFile> files = big_files();
        for (std::size_t n = 0; n < files.size(); ++n) {
            const std::string name = "1 MiB save " + std::to_string(n + 1);
            const std::string fresh = ini + ".new";
            std::ofstream(fresh, std::ios::binary) << files[n].text;
            t.save_worst_us.store(0);
            t.save_worst_gap_us.store(0);
            expect.that(MoveFileExA(fresh.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING) != 0, name + " made");
            expect.that(wait_for("CONFIG loaded: ", ++big_loads), name + " loaded by the controls");
            expect.that(pump(60000, [&] { return logged(keycaps_log, keycaps_read) > keycap_reads; }),
                        name + " read by the key caps");
            keycap_reads = logged(keycaps_log, keycaps_read);
            pump(500);
            char line[200];
            std::snprintf(line, sizeof line, "%s (%s): worst input update %.1f ms, longest frame gap %.1f ms",
                          name.c_str(), files[n].name, static_cast<double>(t.save_worst_us.load()) / 1000.0,
                          static_cast<double>(t.save_worst_gap_us.load()) / 1000.0);
            expect.note(line);
        }
    }
    t.stop = true;
    frames.join();
    for (int p = 0; p < PHASES; ++p) {
        char line[200];
        std::snprintf(line, sizeof line, "worst input update while %s: %.1f ms (%llu of %llu updates over 5 ms)",
                      PHASE_NAMES[p], static_cast<double>(t.worst_us[p].load()) / 1000.0,
                      static_cast<unsigned long long>(t.over_5_ms[p].load()),
                      static_cast<unsigned long long>(t.updates[p].load()));
        expect.note(line);
        std::snprintf(line, sizeof line, "longest frame gap while %s: %.1f ms", PHASE_NAMES[p],
                      static_cast<double>(t.worst_gap_us[p].load()) / 1000.0);
        expect.note(line);
    }
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_DISK_LOAD{{"disk-load", "", disk_load}};

}  // namespace
}  // namespace mx::standin
