// The game's frames while another program keeps the disk busy, with
// marlinox.dll in the FidelityFX loader's place of the game that carries the
// key caps' code. In the game's own window (focused by the script, so that
// F11 and F8 act), the game's frame thread runs its input update every 16 ms
// and times each call. The scenario plays, one after the other: frames that
// only log, F11 presses, F8 recordings started and stopped, and saves of
// marlinox.ini that the runtime reloads; it prints the slowest input update
// of each, and how many updates took over 5 ms. The load on the disk is the
// script's (tools/disk-load-check); the scenario measures, it sets no limit.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/padded_functions.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/keycap_code.h"
#include "standin/keycap_prompt_game.h"

namespace mx::standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t F8 = 0x77;
constexpr std::uint8_t F11 = 0x7A;
constexpr const char* INI = "[foot]\nH = JUMP\n";

enum Phase : int { LOGGING, F11_DUMPS, F8_RECORDINGS, RELOADS, PHASES };
constexpr const char* PHASE_NAMES[PHASES] = {"logging", "F11", "F8", "reload"};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Timings {
    std::atomic<int> phase{LOGGING};
    std::atomic<std::uint8_t> held{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    // Per phase: the slowest update (microseconds), the updates over 5 ms, the updates.
    std::atomic<std::uint64_t> worst_us[PHASES] = {};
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
    std::thread frames([&] {
        std::uint32_t frame = 0;
        while (!t.stop.load()) {
            foot.begin_frame(t.held.load(), ++frame);
            const int phase = t.phase.load();
            const auto begun = Clock::now();
            foot.input_update();
            const auto us = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun).count());
            t.updates[phase].fetch_add(1);
            if (us > 5000) t.over_5_ms[phase].fetch_add(1);
            std::uint64_t worst = t.worst_us[phase].load();
            while (us > worst && !t.worst_us[phase].compare_exchange_weak(worst, us)) {
            }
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
    }
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_DISK_LOAD{{"disk-load", "", disk_load}};

}  // namespace
}  // namespace mx::standin
