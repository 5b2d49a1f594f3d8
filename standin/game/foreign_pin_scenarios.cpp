// Another program pins and hides the cursor under the menu's arrow, run with
// the controls probe in the FidelityFX loader's place on a virtual display:
// the game's window, hooked by the controls, shows a menu with the menu
// pointer and the arrow (confined to the client area). Each round the other
// program (controls/input/tests_win/foreign_pin) hides the game's cursor and
// pins it 1 x 1 where the arrow is; the window then gets only what Wine
// delivers. The game measures, from the other program's pin, how long until
// the arrow shows and moves in the client area again, and counts the
// messages its window got meanwhile.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

// The arrow must be free again this soon after the other program's pin.
constexpr double UNDONE_WITHIN_MS = 300;
// A round begins once the arrow has been free this long.
constexpr double SETTLED_MS = 300;
constexpr double FRAME_MS = 16;
// How long a round watches for the arrow before it gives up.
constexpr double GIVE_UP_MS = 5000;

// Every message the game's own procedure gets (after the controls' in front
// of it), with its time, while a round records.
struct Arrival {
    double at_ms;
    UINT message;
};
std::vector<Arrival> arrivals;
bool recording = false;

LRESULT CALLBACK counting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (recording && arrivals.size() < arrivals.capacity()) arrivals.push_back({clock_ms(), message});
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

void write_file(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// What the user sees of the cursor: shown, and its clip.
struct CursorView {
    bool showing = false;
    RECT clip{};
    RECT client{};  // the client area on the screen
};

CursorView look(HWND window) {
    CursorView v;
    CURSORINFO info{};
    info.cbSize = sizeof info;
    GetCursorInfo(&info);
    v.showing = (info.flags & CURSOR_SHOWING) != 0;
    GetClipCursor(&v.clip);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    v.client = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return v;
}

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// The menu's arrow as the controls keep it: shown, confined to the client area.
bool arrow_free(const CursorView& v) { return v.showing && same(v.clip, v.client); }

// The game's loop: messages as they come, the controls' routing step every
// FRAME_MS (a menu with the menu pointer), and after each wake-up a look at
// the cursor, until `done` holds or `limit_ms` passed. False at the limit.
template <class Step, class Done>
bool frames(double limit_ms, Step step, Done done) {
    const double until = clock_ms() + limit_ms;
    double next_frame = clock_ms();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const double now = clock_ms();
        if (now >= next_frame) {
            step();
            next_frame = std::max(next_frame + FRAME_MS, now + 1);
        }
        if (done()) return true;
        if (now >= until) return false;
        const double wait = std::max(0.0, std::min(next_frame, until) - clock_ms());
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait) + 1, QS_ALLINPUT);
    }
}

// The other program's report of a pin: "at=MS joined=J count=C clipped=P
// clip=L,T,R,B showing=S" (the clip and visibility as it read them back).
struct Pin {
    bool read = false;
    double at_ms = 0;
    int joined = 0, count = 0, clipped = 0;
    RECT clip{};
    int showing = -1;
    // Its hide and its 1 x 1 clip both took.
    bool took() const { return joined == 1 && count < 0 && clipped == 1; }
};

Pin read_pin(const std::string& path) {
    Pin p;
    const std::string text = read_file(path);
    long l = 0, t = 0, r = 0, b = 0;
    if (std::sscanf(text.c_str(), "at=%lf joined=%d count=%d clipped=%d clip=%ld,%ld,%ld,%ld showing=%d", &p.at_ms,
                    &p.joined, &p.count, &p.clipped, &l, &t, &r, &b, &p.showing) == 9) {
        p.read = true;
        p.clip = {l, t, r, b};
    }
    return p;
}

std::size_t count_between(UINT message, double from, double to) {
    std::size_t n = 0;
    for (const Arrival& a : arrivals)
        if (a.at_ms >= from && a.at_ms < to && (message == 0 || a.message == message)) ++n;
    return n;
}

// `foreign-pin --work FOLDER --rounds N`: per round the game writes
// `ready-<i>` once the arrow is settled, the check `go-<i>`, the other
// program `pinned-<i>` after its pin, the game `round-<i>` with its figures, and the script
// `next-<i>` when the next round may begin; `stop` ends the game.
void foreign_pin(Expect& expect, const std::vector<std::string>& args) {
    const std::string work = option(args, "--work");
    const int rounds = std::max(1, std::atoi(option(args, "--rounds").c_str()));
    place_controls_data(GameImage::current());
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto route = probe<std::uint64_t (*)(int)>(expect, "mx_probe_route_mouse");
    if (start == nullptr || route == nullptr) return;
    expect.that((start() & 1) == 1, "the controls started");
    arrivals.reserve(1 << 20);

    HWND window = open_window(L"MarlinoxStandinForeignPinGame", L"marlinox foreign pin game", 60, 80, 440, 340,
                              &counting_procedure);
    std::uint64_t hooked = 0;
    auto step = [&] { hooked = route(1); };
    for (int i = 1; i <= rounds; ++i) {
        const std::string n = std::to_string(i);
        double free_since = 0;
        const bool settled = frames(WAIT_LIMIT_MS, step, [&] {
            if (hooked == 0 || GetForegroundWindow() != window || !arrow_free(look(window))) {
                free_since = 0;
                return false;
            }
            if (free_since == 0) free_since = clock_ms();
            return clock_ms() - free_since >= SETTLED_MS;
        });
        if (!expect.that(settled, "round " + n + ": the hooked window in front shows the arrow, confined")) break;
        arrivals.clear();
        recording = true;
        const double ready_at = clock_ms();
        write_file(work + "\\ready-" + n, "");

        Pin pin;
        const std::string pinned = work + "\\pinned-" + n;
        frames(WAIT_LIMIT_MS, step, [&] { return (pin = read_pin(pinned)).read; });
        if (!expect.that(pin.read, "round " + n + ": the other program pinned the cursor (its " + pinned + ")")) break;
        expect.that(pin.took(), "round " + n + ": the other program's hide and 1 x 1 pin both took (its report: " +
                                    read_file(pinned) + ")");
        // The pin may bring the window a message (a move, seen under Wine 8):
        // the controls may then free the arrow before the other program
        // reads its pin back.
        const bool read_back = pin.clip.right - pin.clip.left == 1 && pin.clip.bottom - pin.clip.top == 1 &&
                               pin.showing == 0;
        double undone_at = 0;
        bool seen_pinned = false;
        frames(GIVE_UP_MS, step, [&] {
            const CursorView v = look(window);
            if (!v.showing && v.clip.right - v.clip.left == 1) seen_pinned = true;
            if (!arrow_free(v)) return false;
            undone_at = clock_ms();
            return true;
        });
        recording = false;
        const bool freed = undone_at != 0;
        if (!freed) undone_at = clock_ms();
        const double undone_ms = undone_at - pin.at_ms;
        char free_text[80];
        std::snprintf(free_text, sizeof free_text,
                      freed ? "free again %.1f ms after the pin" : "still pinned %.1f ms after the pin", undone_ms);
        char line[400];
        std::snprintf(line, sizeof line,
                      "round %d: the arrow %s (bound %.0f ms), %s; the game's procedure "
                      "got %zu messages meanwhile, %zu of them WM_MOUSEMOVE (%zu WM_MOUSEMOVE in the %.0f ms before "
                      "it)",
                      i, free_text, UNDONE_WITHIN_MS,
                      !read_back ? "freeing before the other program read its pin back"
                      : seen_pinned ? "the game saw the pin and hide"
                                    : "too soon for the game to see them",
                      count_between(0, pin.at_ms, undone_at), count_between(WM_MOUSEMOVE, pin.at_ms, undone_at),
                      count_between(WM_MOUSEMOVE, ready_at, pin.at_ms), pin.at_ms - ready_at);
        expect.note(line);
        const bool in_time = expect.that(freed && undone_ms <= UNDONE_WITHIN_MS,
                                         "round " + n + ": the arrow shown and confined again within " +
                                             std::to_string(static_cast<int>(UNDONE_WITHIN_MS)) +
                                             " ms of the other program's pin");
        write_file(work + "\\round-" + n, std::string(line) + "\n");
        if (!in_time) break;
        frames(WAIT_LIMIT_MS, step, [&] { return exists(work + "\\next-" + n); });
    }
    write_file(work + "\\done", "");
    message_loop(work + "\\stop", [&] { route(1); });
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_FOREIGN_PIN{{"foreign-pin", "--work FOLDER --rounds N", foreign_pin}};

}  // namespace
}  // namespace mx::standin
