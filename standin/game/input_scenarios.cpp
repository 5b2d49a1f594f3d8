// Scenarios of the controls' input and notices, run with the controls probe
// in the FidelityFX loader's place: the game's notification feed takes a
// toast, the PlayStation detection reads hidraw devices of a fixture folder
// through the Linux system calls, and the controls' focus follows the
// foreground window between this game and another process.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// The game's notification feed as the runtime reaches it.
constexpr std::uint32_t TOAST_GATE_RVA = 0x225C3B0;
constexpr std::uint32_t TOAST_POST_RVA = 0x225CAA0;
constexpr std::uint32_t TOAST_CODE_LENGTH = 10;  // the checked bytes, then the body
constexpr std::uint32_t FEED_POINTER_RVA = 0x78AEF28;
constexpr std::uint32_t FEED_RVA = 0xA402000;  // the feed object, in the room

struct ToastRecord {
    int gate_calls = 0;
    std::uint64_t gate_feed = 0;
    std::uint32_t gate_channel = 0;
    std::uint32_t gate_kind = 0;
    int post_calls = 0;
    float seconds = 0;
    std::string text;
};
ToastRecord toast_record;

std::uint64_t toast_gate(std::uint64_t feed, std::uint32_t channel, std::uint32_t kind) {
    ++toast_record.gate_calls;
    toast_record.gate_feed = feed;
    toast_record.gate_channel = channel;
    toast_record.gate_kind = kind;
    return 1;
}

void toast_post(std::uint64_t, float seconds, const char* text) {
    ++toast_record.post_calls;
    toast_record.seconds = seconds;
    toast_record.text = text;
}

template <class Fn>
Fn probe_export(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), name)));
}

// The game as the controls need it, and the controls started.
bool start_controls(Expect& expect, const GameImage& game) {
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});
    game.place_function(TOAST_GATE_RVA + TOAST_CODE_LENGTH, &toast_gate);
    game.place_function(TOAST_POST_RVA + TOAST_CODE_LENGTH, &toast_post);
    game.place<std::uint64_t>(FEED_POINTER_RVA, game.base() + FEED_RVA);
    game.place<std::uint64_t>(FEED_RVA + 0x1448, 0x20000);
    auto start = probe_export<std::uint64_t (*)()>("mx_probe_start_controls");
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return false;
    return expect.that((start() & 1) == 1, "the controls started");
}

// `controls-notices --hidraw ROOT --no-sony ROOT2`: a toast reaches the
// game's functions; the detection finds the Sony pad under ROOT and none
// under ROOT2.
void controls_notices(Expect& expect, const std::vector<std::string>& args) {
    if (!expect.that(args.size() == 4 && args[0] == "--hidraw" && args[2] == "--no-sony", "usage")) return;
    GameImage game = GameImage::current();
    if (!start_controls(expect, game)) return;

    auto show_toast = probe_export<std::uint64_t (*)(const char*, std::uint64_t)>("mx_probe_show_toast");
    if (!expect.that(show_toast != nullptr, "the probe exports mx_probe_show_toast")) return;
    const char text[] = "marlinox\0 toast";
    expect.that(show_toast(text, sizeof text - 1) == 1, "the toast was shown");
    expect.that(toast_record.gate_calls == 1 && toast_record.post_calls == 1, "the gate and the post ran once each");
    expect.that(toast_record.gate_feed == game.base() + FEED_RVA && toast_record.gate_channel == 4 &&
                    toast_record.gate_kind == 0xEDE11BCF,
                "the gate got the feed, 4 and 0xEDE11BCF");
    expect.that(toast_record.text == "marlinox toast", "the post got the text without its NUL: " + toast_record.text);
    expect.that(toast_record.seconds == 7.0f, "the post got 7 seconds");

    auto detect = probe_export<std::uint64_t (*)(const char*)>("mx_probe_detect_playstation");
    if (!expect.that(detect != nullptr, "the probe exports mx_probe_detect_playstation")) return;
    expect.that(detect(args[1].c_str()) == 1, "a Sony pad under " + args[1] + " is found");
    expect.that(detect(args[3].c_str()) == 0, "none under " + args[3]);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

HWND open_window(const wchar_t* title, int x) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &window_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MarlinoxStandinGame";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, cls.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 0, 320, 240,
                                  nullptr, nullptr, cls.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// `controls-focus --trace FILE --stop FILE`: a window of its own, and a step
// every 20 ms; each change of the focus the step finds is appended to the
// trace ("1" or "0" a line) until the stop file appears (at most 60 s).
void controls_focus(Expect& expect, const std::vector<std::string>& args) {
    if (!expect.that(args.size() == 4 && args[0] == "--trace" && args[2] == "--stop", "usage")) return;
    GameImage game = GameImage::current();
    HWND window = open_window(L"marlinox stand-in game", 0);
    if (!expect.that(window != nullptr, "the game window opened")) return;
    if (!start_controls(expect, game)) return;
    auto frame = probe_export<std::uint64_t (*)()>("mx_probe_frame");
    if (!expect.that(frame != nullptr, "the probe exports mx_probe_frame")) return;
    std::uint64_t last = 2;
    for (int i = 0; i < 3000 && !exists(args[3]); ++i) {
        pump();
        std::uint64_t focus = frame();
        if (focus != last) {
            last = focus;
            if (FILE* trace = std::fopen(args[1].c_str(), "ab")) {
                std::fprintf(trace, "%llu\n", static_cast<unsigned long long>(focus));
                std::fclose(trace);
            }
        }
        Sleep(20);
    }
    expect.that(exists(args[3]), "the stop file came");
}

// `window-hold --stop FILE`: another process's window, open until the stop file appears.
void window_hold(Expect& expect, const std::vector<std::string>& args) {
    if (!expect.that(args.size() == 2 && args[0] == "--stop", "usage")) return;
    HWND window = open_window(L"marlinox other window", 400);
    if (!expect.that(window != nullptr, "the window opened")) return;
    for (int i = 0; i < 3000 && !exists(args[1]); ++i) {
        pump();
        Sleep(20);
    }
}

const ScenarioRegistration REGISTER_NOTICES{{"controls-notices", "--hidraw ROOT --no-sony ROOT", controls_notices}};
const ScenarioRegistration REGISTER_FOCUS{{"controls-focus", "--trace FILE --stop FILE", controls_focus}};
const ScenarioRegistration REGISTER_HOLD{{"window-hold", "--stop FILE", window_hold}};

}  // namespace
}  // namespace mx::standin
