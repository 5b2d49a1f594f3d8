// Scenarios of the in-game menus, run with the controls probe in the
// FidelityFX loader's place: the player drives a car; the game's UI screen
// table holds the car menu's screen, up or down as the scenario says; the
// game's input mapper marks the car menu's previous-tab action and the car's
// accelerate action live, through its mapping lookup (behind that
// function's checked bytes, recording every call); the game's frame calls
// its input update, then reads its accelerate action through the action
// read's main site, as its vehicle code does.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standin/game/player_scenery.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

constexpr std::uint32_t CAR_MENU_SCREEN = 0x4CE02008;
constexpr std::uint8_t TAB = 0x09;

// The two actions by their index in the game's action table.
constexpr std::uint32_t GAME_MENU_TAB_LEFT = 0x1B1;
constexpr std::uint32_t VEH_ACCELERATE = 0x0A5;

struct CarGame : PlayerGame {
    LiveValueRecord accelerate{};
    std::uint64_t accelerate_key = 0;

    // `stock_lookup` false puts other bytes at the lookup's checked code.
    explicit CarGame(bool stock_lookup) : PlayerGame(true, CAR_MENU_SCREEN, stock_lookup) {
        accelerate_key = mark(VEH_ACCELERATE, &accelerate);
        mark(GAME_MENU_TAB_LEFT, nullptr);
    }

    void car_menu_up(bool up) { screen_up(up); }

    // One game frame with Tab down or not: the key state the game filled,
    // its input update through the redirected site, then its read of the
    // accelerate action. The window's messages run in between.
    GameValue frame(bool tab) {
        if (tab)
            hold_keys({TAB});
        else
            hold_keys({});
        input_update();
        const GameValue* value = read(0, 0, 0, accelerate_key);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(16);
        return value != nullptr ? *value : GameValue{};
    }
    // `n` frames; the last one's read.
    GameValue frames(int n, bool tab) {
        GameValue last{};
        for (int i = 0; i < n; ++i) last = frame(tab);
        return last;
    }
};

LRESULT CALLBACK game_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// The game's window, in front: the menus are checked only while it has the
// focus.
HWND open_game_window(Expect& expect) {
    WNDCLASSW c{};
    c.lpfnWndProc = &game_window_procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"MarlinoxStandinMenusGame";
    RegisterClassW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"marlinox menus game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  320, 240, nullptr, nullptr, c.hInstance, nullptr);
    SetForegroundWindow(window);
    // The check's script clicks it in front once it shows.
    for (int i = 0; i < 500 && window != nullptr && GetForegroundWindow() != window; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    expect.that(window != nullptr && GetForegroundWindow() == window, "the game's window is in front");
    return window;
}

std::string describe(const GameValue& v) {
    return "source " + hex(v.source) + " value " + std::to_string(v.value);
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
}

const std::string LOOKUP_WARNING =
    "WARNING: game function 0x14501bdd0 is not as expected; the game's mappings are not read";

// `menus-car [--other-lookup-bytes]`: in the car with the car menu up, Tab
// held is the menu's extra option, and the game's read of its accelerate
// action gives the trigger-pressure level (1, the meter untouched) with the
// runtime's source; once the menu closes, the same Tab gives it nothing
// again. With other bytes at the lookup's checked code, the lookup is never
// called, the run log warns once, and the game's read stays its own.
void menus_car(Expect& expect, const std::vector<std::string>& args) {
    const bool stock = !(args.size() == 1 && args[0] == "--other-lookup-bytes");
    CarGame car(stock);
    HWND window = open_game_window(expect);
    auto start = reinterpret_cast<std::uint64_t (*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return;
    if (!expect.that((start() & 1) == 1, "the controls started")) return;

    GameValue v = car.frames(10, false);  // in the car, the menu down
    expect.that(v.source == GAME_SOURCE, "no key, no menu: the game's own value (" + describe(v) + ")");
    car.car_menu_up(true);
    v = car.frames(10, false);
    expect.that(v.source == GAME_SOURCE, "the menu up, Tab up: the game's own value (" + describe(v) + ")");
    // Tab held for more than the 80 ms between the menu checks.
    v = car.frames(10, true);
    if (stock)
        expect.that(v.source == RUNTIME_SOURCE && v.value == 1.0f,
                    "Tab held in the car menu: the level with the runtime's source (" + describe(v) + ")");
    else
        expect.that(v.source == GAME_SOURCE, "no lookup: Tab held gives the game's own value (" + describe(v) + ")");
    car.car_menu_up(false);
    v = car.frames(10, true);
    expect.that(v.source == GAME_SOURCE && v.value == 0.0f,
                "the menu closed, Tab still held: the game's own value (" + describe(v) + ")");

    car.frames(40, false);  // slow steps flush the run log
    DestroyWindow(window);
    const std::string log = read_file(folder_of_exe() + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    const std::vector<std::string> lines = run_log_messages(log);
    expect.that(count(lines, "STATE car (kind 0)") == 1, "the player is in a car");
    if (stock) {
        expect.that(scenery::lookups > 0, "the game's lookup was called");
        expect.that(count(lines, LOOKUP_WARNING) == 0, "no warning about the lookup");
    } else {
        expect.that(scenery::lookups == 0, "the game's lookup was never called (" + std::to_string(scenery::lookups) + " calls)");
        expect.that(count(lines, LOOKUP_WARNING) == 1, "one warning about the lookup");
    }
}

const ScenarioRegistration REGISTER_MENUS_CAR{{"menus-car", "[--other-lookup-bytes]", menus_car}};

}  // namespace
}  // namespace mx::standin
