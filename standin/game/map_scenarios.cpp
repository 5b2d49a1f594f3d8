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
// The game's key state: two 256-byte buffers and the index of the current one.
constexpr std::uint32_t KEY_BUFFERS = 0x9AB17E8;
constexpr std::uint32_t KEY_INDEX = 0x9AB1AE8;

struct MapRecord {
    std::mutex lock;
    int pans = 0;
    float pan_y = 0;  // summed
    int zooms = 0;
    double zoom_product = 1.0;
    int cursors = 0;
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
void game_cursor(std::uint64_t, const float*, std::uint32_t) {
    std::lock_guard guard(record.lock);
    ++record.cursors;
}
bool game_project(std::uint64_t, const float* point, float, float* out) {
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
    put<std::uint64_t>(map_object, 0x1C0, reinterpret_cast<std::uint64_t>(map_view));
    put<float>(map_object, 0x308, 0.75f);
    put<float>(map_object, 0x314, 1.0f);
    put<std::uint8_t>(map_ui, 0x159, 1);
}

void hold_keys(const GameImage& game, std::initializer_list<std::uint8_t> keys) {
    std::uint8_t bytes[256] = {};
    for (std::uint8_t k : keys) bytes[k] = 0x80;
    game.place_bytes(KEY_BUFFERS, bytes);
    game.place_bytes(KEY_BUFFERS + 256, bytes);
}

LRESULT CALLBACK game_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND open_window() {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &game_procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = L"MarlinoxStandinMapGame";
    RegisterClassExW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"marlinox map game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                  100, 320, 240, nullptr, nullptr, c.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

// Runs the window's messages for `ms`, or until `done` holds.
template <class Done>
bool pump(std::uint32_t ms, Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
}
void pump(std::uint32_t ms) {
    pump(ms, [] { return false; });
}

std::size_t count_lines(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
}

template <class Fn>
Fn probe(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), name)));
}

// `map-mode`: with the window in front (the script clicks it), a scripted W
// pans the open map through the game's pan function, a wheel notch zooms it
// by 1.25 in all, and the map mode ends 300 ms after the camera's last update.
void map_mode(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    place_map(game);
    hold_keys(game, {});
    game.place<std::uint32_t>(KEY_INDEX, 0);
    auto start = probe<std::uint64_t (*)()>("mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>("mx_probe_mouse");
    if (!expect.that(start != nullptr && mouse != nullptr, "the probe exports its functions")) return;

    HWND window = open_window();
    expect.that((start() & 1) == 1, "the controls started");
    const std::string log_path = folder_of_exe() + "marlinox-run1.log";

    // The game's frame: the map's camera update while the map is open, then the input update.
    std::atomic<bool> map_open{false}, stop{false};
    const std::uintptr_t input_update = game.base() + GAME_INPUT_UPDATE_CALLER;
    const std::uintptr_t map_caller = game.base() + MAP_CAMERA_SITE - 8;
    std::thread frames([&] {
        while (!stop.load()) {
            if (map_open.load())
                reinterpret_cast<std::uint64_t (*)(std::uint64_t, std::uint64_t)>(map_caller)(
                    0, reinterpret_cast<std::uint64_t>(map_ui));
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
        expect.note("skipped: the drag through the projection waits for the mouse routing's map branch");
    }
    stop = true;
    frames.join();
    expect.note("marlinox-run1.log:\n" + read_file(log_path));
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_MAP_MODE{{"map-mode", "", map_mode}};

}  // namespace
}  // namespace mx::standin
