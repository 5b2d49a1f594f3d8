#pragma once
// The stand-in game's own window for the scenarios that run with the
// controls probe on a virtual display: a plain window, a message loop that
// runs until the script's stop file appears, the game data the controls
// start reads, and the probe's exports.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {

inline LRESULT CALLBACK probe_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) return 0;  // the script ends the game through its stop file
    return DefWindowProcW(window, message, wparam, lparam);
}

inline HWND open_window(const wchar_t* class_name, const wchar_t* title, int x, int y = 100, int width = 320,
                        int height = 240, WNDPROC procedure = &probe_window_procedure) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = class_name;
    RegisterClassExW(&c);
    HWND window = CreateWindowExW(0, class_name, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr,
                                  nullptr, c.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

inline bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs the window's messages until the stop file appears; `each` every 50 ms.
template <class Each>
void message_loop(const std::string& stop, Each each) {
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (exists(stop)) return;
        each();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

inline std::string option(const std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

// What the controls start reads of the game: its action table and the
// checked code of the functions it calls.
inline void place_controls_data(const GameImage& game) {
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});
}

// The limit of a wait for something the game or the controls show: generous,
// since a busy machine only makes it take longer.
inline constexpr std::uint32_t WAIT_LIMIT_MS = 30000;

// Runs the window's messages for `ms`, or until `done` holds.
template <class Done>
inline bool pump(std::uint32_t ms, Done done) {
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
inline void pump(std::uint32_t ms) {
    pump(ms, [] { return false; });
}

// The last line of a text (of a run log: what a wait saw last).
inline std::string last_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t from = text.rfind('\n');
    return from == std::string::npos ? text : text.substr(from + 1);
}

inline std::size_t count_lines(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
}

template <class Fn>
Fn probe(Expect& expect, const char* name) {
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), name)));
    expect.that(fn != nullptr, std::string("the probe exports ") + name);
    return fn;
}

// Whether the controls see the game window focused, by the probe's
// mx_probe_mouse (its fourth word is the mouse exchange's focus).
inline bool probe_sees_focus(void (*mouse)(std::uint64_t*)) {
    std::uint64_t m[11] = {};
    mouse(m);
    return m[3] != 0;
}

}  // namespace mx::standin
