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
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// The map's functions, each past its checked bytes (no-ops that run on).
constexpr std::uint32_t PAN_RVA = 0x22DAAC0, PAN_CHECKED = 8;
constexpr std::uint32_t ZOOM_RVA = 0x22DAF20, ZOOM_CHECKED = 12;
constexpr std::uint32_t CURSOR_RVA = 0x23246D0, CURSOR_CHECKED = 8;
constexpr std::uint32_t PROJECT_RVA = 0x22DA8C0, PROJECT_CHECKED = 8;
// The map camera update and its caller, which keeps the map's UI object in RSI.
constexpr std::uint32_t MAP_CAMERA_UPDATE = 0x2324020;
constexpr std::uint32_t MAP_CAMERA_SITE = 0x2322EC3;
// The game's cursor code's call of its cursor function (map UI, point, mode).
constexpr std::uint32_t MAP_CURSOR_SITE = 0x2323392;

struct MapRecord {
    std::mutex lock;
    int pans = 0;
    float pan_y = 0;  // summed
    int zooms = 0;
    double zoom_product = 1.0;
    int cursors = 0;
    int own_points = 0;    // cursor calls that carried the game's own point
    int other_points = 0;  // cursor calls that carried another (the runtime's)
    int projects = 0;
    int updates = 0;
};
MapRecord record;

alignas(16) std::uint8_t map_object[0x500];
alignas(16) std::uint8_t map_view[0x100];
alignas(16) std::uint8_t map_ui[0x200];

void game_pan(std::uint64_t, const float* delta) {
    std::lock_guard guard(record.lock);
    ++record.pans;
    record.pan_y += delta[1];
}
void game_zoom(std::uint64_t, float factor, const float*) {
    std::lock_guard guard(record.lock);
    ++record.zooms;
    record.zoom_product *= factor;
}
// The point the game's own cursor code hands its cursor function.
constexpr float GAME_POINT[3] = {0.125f, 0.875f, 0.0f};

void game_cursor(std::uint64_t, const float* point, std::uint32_t) {
    std::lock_guard guard(record.lock);
    ++record.cursors;
    if (point[0] == GAME_POINT[0] && point[1] == GAME_POINT[1])
        ++record.own_points;
    else
        ++record.other_points;
}
bool game_project(std::uint64_t, const float* point, float, float* out) {
    {
        std::lock_guard guard(record.lock);
        ++record.projects;
    }
    out[0] = point[0] * 1000.0f;
    out[1] = point[1] * 1000.0f;
    out[2] = 0;
    return true;
}
std::uint64_t map_camera_update(std::uint64_t, std::uint64_t) {
    std::lock_guard guard(record.lock);
    ++record.updates;
    return reinterpret_cast<std::uint64_t>(map_object);
}

template <class T>
void put(std::uint8_t* object, std::uint32_t offset, T value) {
    std::memcpy(object + offset, &value, sizeof value);
}

void place_map(const GameImage& game) {
    game.place_function(PAN_RVA + PAN_CHECKED, &game_pan);
    game.place_function(ZOOM_RVA + ZOOM_CHECKED, &game_zoom);
    game.place_function(CURSOR_RVA + CURSOR_CHECKED, &game_cursor);
    game.place_function(PROJECT_RVA + PROJECT_CHECKED, &game_project);
    game.place_function(MAP_CAMERA_UPDATE, &map_camera_update);
    // push rsi; mov rsi, rdx; sub rsp, 20h; <the site's call>; add rsp, 20h; pop rsi; ret
    const std::uint8_t enter[] = {0x56, 0x48, 0x89, 0xD6, 0x48, 0x83, 0xEC, 0x20};
    const std::uint8_t leave[] = {0x48, 0x83, 0xC4, 0x20, 0x5E, 0xC3};
    game.place_bytes(MAP_CAMERA_SITE - sizeof enter, enter);
    game.place_bytes(MAP_CAMERA_SITE + 5, leave);
    // sub rsp, 28h; <the site's call>; add rsp, 28h; ret
    const std::uint8_t cursor_enter[] = {0x48, 0x83, 0xEC, 0x28};
    const std::uint8_t cursor_leave[] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
    game.place_bytes(MAP_CURSOR_SITE - sizeof cursor_enter, cursor_enter);
    game.place_bytes(MAP_CURSOR_SITE + 5, cursor_leave);
    put<std::uint64_t>(map_object, 0x1C0, reinterpret_cast<std::uint64_t>(map_view));
    put<float>(map_object, 0x308, 0.75f);
    put<float>(map_object, 0x314, 1.0f);
    put<std::uint8_t>(map_ui, 0x159, 1);
}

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

        {
            std::lock_guard guard(record.lock);
            expect.that(record.own_points > 0 && record.other_points == 0,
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
