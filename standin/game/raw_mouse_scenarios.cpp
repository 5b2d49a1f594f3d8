// Scenarios of the raw-input mouse, run with the controls probe in the
// FidelityFX loader's place on a virtual display: the game opens a window
// of its own with its own procedure and message loop; every 50 ms it runs
// the per-frame step's stages 3b and 3c (focus from the foreground window's
// process, then the hook and the raw-input thread), and traces the mouse
// exchange while a script moves and clicks.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// `raw-mouse --trace FILE --stop FILE --capture FILE`: one trace line each
// time the mouse exchange or the cursor clip changes.
void raw_mouse(Expect& expect, const std::vector<std::string>& args) {
    const std::string trace = option(args, "--trace"), stop = option(args, "--stop"), capture = option(args, "--capture");
    place_controls_data(GameImage::current());
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto step = probe<std::uint64_t (*)()>(expect, "mx_probe_focus_and_hooks");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    auto capture_now = probe<void (*)()>(expect, "mx_probe_capture");
    if (start == nullptr || step == nullptr || mouse == nullptr || capture_now == nullptr) return;
    expect.that((start() & 1) == 1, "the controls started");

    HWND window = open_window(L"MarlinoxStandinRawMouseGame", L"marlinox raw mouse game", 40);
    auto own_procedure = reinterpret_cast<LONG_PTR>(&probe_window_procedure);
    std::uint64_t hooked = 0;
    bool captured = false;
    std::string last;
    message_loop(stop, [&] {
        hooked = step();
        if (!captured && hooked != 0 && exists(capture)) {
            capture_now();
            captured = true;
        }
        std::uint64_t m[11] = {};
        mouse(m);
        RECT clip{};
        GetClipCursor(&clip);
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        char line[400];
        std::snprintf(line, sizeof line,
                      "hooked=%d replaced=%d focus=%llu status=%llu raw_window=%d dx=%d dy=%d buttons=%llu "
                      "notches=%d seen=%llu thread=%llu moves=%llu absolute=%llu failed=%llu "
                      "clip=%ld,%ld,%ld,%ld centre=%ld,%ld\n",
                      hooked != 0 ? 1 : 0, GetWindowLongPtrW(window, GWLP_WNDPROC) != own_procedure ? 1 : 0,
                      static_cast<unsigned long long>(m[3]), static_cast<unsigned long long>(m[4]), m[5] != 0 ? 1 : 0,
                      static_cast<int>(static_cast<std::uint32_t>(m[0])),
                      static_cast<int>(static_cast<std::uint32_t>(m[0] >> 32)), static_cast<unsigned long long>(m[1]),
                      static_cast<int>(static_cast<std::uint32_t>(m[2])), static_cast<unsigned long long>(m[6]),
                      static_cast<unsigned long long>(m[7]), static_cast<unsigned long long>(m[8]),
                      static_cast<unsigned long long>(m[9]), static_cast<unsigned long long>(m[10]), clip.left,
                      clip.top, clip.right, clip.bottom, origin.x + (client.right - client.left) / 2,
                      origin.y + (client.bottom - client.top) / 2);
        if (line == last) return;
        last = line;
        if (FILE* f = std::fopen(trace.c_str(), "ab")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    });
    DestroyWindow(window);
}

// `raw-mouse-other --stop FILE`: a window of another process, to take the
// foreground from the game.
void raw_mouse_other(Expect&, const std::vector<std::string>& args) {
    HWND window = open_window(L"MarlinoxStandinOtherWindow", L"marlinox raw mouse other", 440);
    SetForegroundWindow(window);
    message_loop(option(args, "--stop"), [] {});
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_RAW_MOUSE{{"raw-mouse", "--trace FILE --stop FILE --capture FILE", raw_mouse}};
const ScenarioRegistration REGISTER_RAW_MOUSE_OTHER{{"raw-mouse-other", "--stop FILE", raw_mouse_other}};

}  // namespace
}  // namespace mx::standin
