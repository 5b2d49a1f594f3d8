// Scenarios of the world map mode, run with the controls probe in the
// FidelityFX loader's place on a virtual display: the game opens a window of
// its own, steps the controls from its input update every 16 ms and, while
// its map is open, runs the map's camera update through the redirected call
// site; its map functions record what the runtime asks of them.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/map_scenery.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

using namespace map_game;

// `map-mode`: with the window in front (the script clicks it), a scripted W
// pans the open map through the game's pan function, a wheel notch zooms it
// by 1.25 in all, a left drag pans it through the projection (where the
// moves arrive as relative raw input), and the map mode ends 300 ms after
// the camera's last update.
void map_mode(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    place_map(game);
    hold_keys(game, {});
    game.place<std::uint32_t>(KEY_INDEX_RVA, 0);
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || mouse == nullptr) return;

    HWND window = open_window(L"MarlinoxStandinMapGame", L"marlinox map game", 40);
    expect.that((start() & 1) == 1, "the controls started");
    const std::string log_path = folder_of_exe() + "marlinox-run1.log";

    // The game's frame: the map's camera update while the map is open, then the input update.
    std::atomic<bool> map_open{false}, stop{false};
    const std::uintptr_t input_update = game.base() + GAME_INPUT_UPDATE_CALLER;
    const std::uintptr_t map_caller = game.base() + MAP_CAMERA_SITE - 8;
    const std::uintptr_t cursor_caller = game.base() + MAP_CURSOR_SITE - 4;
    std::thread frames([&] {
        while (!stop.load()) {
            if (map_open.load()) {
                reinterpret_cast<std::uint64_t (*)(std::uint64_t, std::uint64_t)>(map_caller)(
                    0, reinterpret_cast<std::uint64_t>(map_ui));
                reinterpret_cast<void (*)(std::uint64_t, const float*, std::uint32_t)>(cursor_caller)(
                    reinterpret_cast<std::uint64_t>(map_ui), GAME_POINT, 0);
            }
            reinterpret_cast<void (*)()>(input_update)();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });

    auto focus = [&] {
        std::uint64_t m[11] = {};
        mouse(m);
        return m[3] != 0;
    };
    if (expect.that(pump(10000, focus), "the game window has the focus")) {
        map_open = true;
        expect.that(pump(2000, [&] { return count_lines(read_file(log_path), "MAP open: ") == 1; }),
                    "one MAP open line");

        // The line can come from the frame's camera update, before its cursor call.
        const bool own = pump(2000, [&] {
            std::lock_guard guard(record.lock);
            return record.own_points > 0;
        });
        {
            std::lock_guard guard(record.lock);
            expect.that(own && record.other_points == 0,
                        "before the mouse moves, the game's cursor code keeps its own point");
        }

        // W on foot moves forward: on the map it pans (up), through the game's pan function.
        hold_keys(game, {'W'});
        pump(300);
        hold_keys(game, {});
        pump(100);
        {
            std::lock_guard guard(record.lock);
            expect.that(record.pans > 3 && record.pan_y > 0,
                        "W panned the map up " + std::to_string(record.pans) + " times, dy " +
                            std::to_string(record.pan_y));
        }

        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(200, 200));
        pump(600);
        {
            std::lock_guard guard(record.lock);
            expect.that(record.zooms >= 1 && std::fabs(record.zoom_product - 1.25) < 0.01,
                        "a notch zoomed by 1.25 in " + std::to_string(record.zooms) + " steps (" +
                            std::to_string(record.zoom_product) + ")");
        }

        // A left drag. Where Wine hands the moves on as relative raw input,
        // the map pans through the projection; absolute records move nothing.
        std::uint64_t before[11] = {};
        mouse(before);
        int pans_before = 0;
        {
            std::lock_guard guard(record.lock);
            pans_before = record.pans;
        }
        INPUT press{};
        press.type = INPUT_MOUSE;
        press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendInput(1, &press, sizeof press);
        pump(100);
        for (int i = 0; i < 10; ++i) {
            INPUT move{};
            move.type = INPUT_MOUSE;
            move.mi.dx = 6;
            move.mi.dy = 4;
            move.mi.dwFlags = MOUSEEVENTF_MOVE;
            SendInput(1, &move, sizeof move);
            pump(30);
        }
        INPUT release = press;
        release.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &release, sizeof release);
        pump(300);
        std::uint64_t after[11] = {};
        mouse(after);
        if (after[8] > before[8]) {
            int own = 0;
            {
                std::lock_guard guard(record.lock);
                expect.that(count_lines(read_file(log_path), "MAP drag: ") == 1, "one MAP drag line");
                expect.that(record.projects >= 2 && record.pans > pans_before,
                            "the drag panned through the projection");
                own = record.own_points;
            }
            pump(100);
            std::lock_guard guard(record.lock);
            expect.that(record.own_points == own && record.other_points > 0,
                        "once the mouse moved, the cursor redirect hands the game the runtime's cursor");
        } else {
            expect.note("skipped: the moves came as absolute records (" + std::to_string(after[9] - before[9]) +
                        "), so no drag reached the map");
        }

        // A pause shorter than 300 ms keeps the map open; a longer one ends it.
        map_open = false;
        pump(120);
        map_open = true;
        pump(300);
        expect.that(count_lines(read_file(log_path), "MAP open: ") == 1, "a short pause keeps the map open");
        map_open = false;
        pump(700);
        map_open = true;
        expect.that(pump(2000, [&] { return count_lines(read_file(log_path), "MAP open: ") == 2; }),
                    "the map closed after 300 ms and opened again");
        {
            std::lock_guard guard(record.lock);
            expect.note("W: " + std::to_string(record.pans) + " pans, dy " + std::to_string(record.pan_y) +
                        "; a notch: " + std::to_string(record.zooms) + " zoom steps, x" +
                        std::to_string(record.zoom_product));
        }
    }
    stop = true;
    frames.join();
    expect.note("marlinox-run1.log:\n" + read_file(log_path));
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_MAP_MODE{{"map-mode", "", map_mode}};

}  // namespace
}  // namespace mx::standin
