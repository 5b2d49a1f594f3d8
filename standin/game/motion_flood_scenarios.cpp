// A flood of mouse motion at a fast gaming mouse's rate over the stand-in
// game's own window, run with the controls probe in the FidelityFX loader's
// place on a virtual display. Twice in one run: first over a window of the
// game's own with a raw-input thread of its own and no controls in it (the
// cursor hidden and pinned 1 x 1 as the controls would), then over a window
// hooked by the controls (their raw-input thread, their routing every
// frame, their cursor policy). The game's frame loop drains its messages
// and counts the longest gap between two frames in each flood; before the
// second flood it times messages through the hooked window's procedure.
// The hooked window's longest gap and its cost of a mouse move are held to
// bounds made of the same run's figures of the plain window, so that a
// loaded machine moves both sides; the other figures are for reading.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

void write_marker(const std::string& path, const std::string& text = "") {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// ---- the game's own raw-input thread ----------------------------------------

std::atomic<std::uint64_t> own_raw_moves{0};
std::atomic<DWORD> own_raw_thread_id{0};

LRESULT CALLBACK own_raw_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INPUT) {
        RAWINPUT record;
        UINT size = sizeof record;
        if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &record, &size, sizeof(RAWINPUTHEADER)) !=
                static_cast<UINT>(-1) &&
            record.header.dwType == RIM_TYPEMOUSE && (record.data.mouse.lLastX != 0 || record.data.mouse.lLastY != 0))
            own_raw_moves.fetch_add(1, std::memory_order_relaxed);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

DWORD WINAPI own_raw_thread(void*) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &own_raw_procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"MarlinoxStandinOwnRawInput";
    RegisterClassExW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    RAWINPUTDEVICE mouse{1, 2, RIDEV_INPUTSINK, window};
    RegisterRawInputDevices(&mouse, 1, sizeof mouse);
    own_raw_thread_id.store(GetCurrentThreadId());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    RAWINPUTDEVICE remove{1, 2, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&remove, 1, sizeof remove);
    DestroyWindow(window);
    return 0;
}

// ---- the frame loop -----------------------------------------------------------

struct FloodFigures {
    double worst_gap_ms = 0;
    std::uint64_t frames = 0;
    std::uint64_t moves = 0;  // WM_MOUSEMOVE messages the window's procedure saw
    bool ended = false;       // the motion stopped coming within the limit
};

// Frames in a row without new motion after which the flood has reached the game.
constexpr std::uint64_t QUIET_FRAMES = 30;

std::atomic<std::uint64_t> window_moves{0};

LRESULT CALLBACK flood_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MOUSEMOVE) window_moves.fetch_add(1, std::memory_order_relaxed);
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

// Frames from the moment `from` exists (then `counting` is written) until
// `until` exists and `seen` (the motion the game has had) has stayed the same
// for QUIET_FRAMES frames, at most WAIT_LIMIT_MS: each drains the thread's
// messages, runs `each`, and waits for input or 4 ms. Files are looked for
// every 50 ms. The longest gap between two frames is the figure.
template <class Each, class Seen>
FloodFigures run_frames(const std::string& from, const std::string& counting_file, const std::string& until,
                        Each each, Seen seen) {
    FloodFigures figures;
    const std::uint64_t moves_before = window_moves.load();
    const double began = clock_ms();
    double last = 0, last_look = 0;
    bool counting = false, flooded = false;
    std::uint64_t seen_last = seen(), quiet = 0;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const double t = clock_ms();
        if (counting && last != 0) figures.worst_gap_ms = std::max(figures.worst_gap_ms, t - last);
        last = t;
        if (counting) ++figures.frames;
        each();
        const std::uint64_t seen_now = seen();
        quiet = seen_now == seen_last ? quiet + 1 : 0;
        seen_last = seen_now;
        if (flooded && quiet >= QUIET_FRAMES) {
            figures.ended = true;
            break;
        }
        if (t - last_look >= 50) {
            last_look = t;
            if (!counting && exists(from)) {
                counting = true;
                write_marker(counting_file);
            }
            if (!flooded) flooded = exists(until);
            if (t - began > WAIT_LIMIT_MS) break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 4, QS_ALLINPUT);
    }
    figures.moves = window_moves.load() - moves_before;
    return figures;
}

// The cursor as the controls leave it in the game's view: hidden and pinned
// 1 x 1 at the client centre.
void hide_and_pin(HWND window) {
    while (ShowCursor(FALSE) >= 0) {
    }
    RECT client{};
    GetClientRect(window, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &centre);
    SetCursorPos(centre.x, centre.y);
    RECT pin{centre.x, centre.y, centre.x + 1, centre.y + 1};
    ClipCursor(&pin);
}

bool pinned_and_hidden() {
    RECT clip{};
    GetClipCursor(&clip);
    CURSORINFO info{};
    info.cbSize = sizeof info;
    GetCursorInfo(&info);
    return clip.right - clip.left == 1 && clip.bottom - clip.top == 1 && (info.flags & CURSOR_SHOWING) == 0;
}

// The median cost of one call, in microseconds, over `n` calls.
template <class Call>
double median_us(int n, Call call) {
    std::vector<double> us;
    us.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = clock_ms();
        call();
        us.push_back((clock_ms() - t) * 1000.0);
    }
    std::nth_element(us.begin(), us.begin() + n / 2, us.end());
    return us[n / 2];
}

struct MessageCosts {
    double mouse_move_us = 0, set_cursor_us = 0;
};

MessageCosts time_messages(HWND window) {
    const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    MessageCosts costs;
    costs.mouse_move_us =
        median_us(4000, [&] { CallWindowProcW(procedure, window, WM_MOUSEMOVE, 0, MAKELPARAM(160, 120)); });
    costs.set_cursor_us = median_us(4000, [&] {
        CallWindowProcW(procedure, window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                        MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    });
    return costs;
}

// Under Wine a flood over a pinned cursor stalls the frames of the game's
// own window for most of the flood too, and its longest gap swings run to
// run by up to about twice: the hooked window's may be at most three times
// that one, or 250 ms more. A mouse move through the controls' procedure
// costs at most 10 us, or ten moves through a plain procedure on a machine
// that slow; one server round trip a move (SetCursor alone) is more.
constexpr double GAP_RATIO_BOUND = 3.0;
constexpr double GAP_SLACK_MS = 250;
constexpr double MOVE_BOUND_US = 10;
constexpr double MOVE_PLAIN_RATIO = 10;

char figure_text[200];
const char* figures_text(const FloodFigures& f) {
    std::snprintf(figure_text, sizeof figure_text, "longest frame gap %.1f ms over %llu frames, %llu moves",
                  f.worst_gap_ms, static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.moves));
    return figure_text;
}

// `motion-flood --work FOLDER`: the script floods between the game's
// `ready-<phase>` and its own `flooded-<phase>` (phases `own` and
// `controls`); `stop` ends the game.
void motion_flood(Expect& expect, const std::vector<std::string>& args) {
    const std::string work = option(args, "--work");
    const std::string stop = work + "\\stop";
    place_controls_data(GameImage::current());
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto route = probe<std::uint64_t (*)(int)>(expect, "mx_probe_route_mouse");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || route == nullptr || mouse == nullptr) return;
    expect.that((start() & 1) == 1, "the controls started");

    // ---- a window of the game's own -----------------------------------------------
    HWND own = open_window(L"MarlinoxStandinFloodOwn", L"marlinox flood own window", 40, 60, 440, 340,
                           &flood_window_procedure);
    HANDLE raw_thread = CreateThread(nullptr, 0, &own_raw_thread, nullptr, 0, nullptr);
    pump(WAIT_LIMIT_MS, [&] { return GetForegroundWindow() == own && own_raw_thread_id.load() != 0; });
    hide_and_pin(own);
    expect.that(GetForegroundWindow() == own && pinned_and_hidden(), "the own window is in front, its cursor pinned");
    const MessageCosts plain = time_messages(own);
    write_marker(work + "\\ready-own");
    const std::uint64_t raw_before = own_raw_moves.load();
    const FloodFigures own_flood = run_frames(work + "\\flooding-own", work + "\\counting-own", work + "\\flooded-own",
                                              [] {}, [] { return window_moves.load() + own_raw_moves.load(); });
    const std::uint64_t own_raw = own_raw_moves.load() - raw_before;
    PostThreadMessageW(own_raw_thread_id.load(), WM_QUIT, 0, 0);
    WaitForSingleObject(raw_thread, 2000);
    CloseHandle(raw_thread);
    ClipCursor(nullptr);
    while (ShowCursor(TRUE) < 0) {
    }
    DestroyWindow(own);

    // ---- the controls' window ---------------------------------------------------------
    HWND game = open_window(L"MarlinoxStandinFloodGame", L"marlinox flood game", 40, 60, 440, 340,
                            &flood_window_procedure);
    SetForegroundWindow(game);
    std::uint64_t m[11] = {};
    const bool captured = pump(WAIT_LIMIT_MS, [&] {
        route(0);  // the game's view on foot: the routing asks for the cursor hidden and pinned
        mouse(m);
        return GetForegroundWindow() == game && m[4] == 2 && pinned_and_hidden();
    });
    expect.that(captured, "the controls hooked the game's window, run their raw-input thread and pinned the cursor");
    const MessageCosts hooked = time_messages(game);
    const double set_cursor_alone_us = median_us(4000, [] { SetCursor(nullptr); });
    write_marker(work + "\\ready-controls");
    const std::uint64_t events_before = m[6];
    const FloodFigures controls_flood = run_frames(
        work + "\\flooding-controls", work + "\\counting-controls", work + "\\flooded-controls", [&] { route(0); },
        [&] {
            mouse(m);
            return window_moves.load() + m[6];
        });
    mouse(m);
    const std::uint64_t controls_raw = m[6] - events_before;

    expect.note(std::string("own window: ") + figures_text(own_flood) + ", " + std::to_string(own_raw) +
                " raw moves its thread read");
    expect.note(std::string("controls' window: ") + figures_text(controls_flood) + ", " +
                std::to_string(controls_raw) + " raw records the controls saw");
    const double gap_bound_ms =
        std::max(GAP_RATIO_BOUND * own_flood.worst_gap_ms, own_flood.worst_gap_ms + GAP_SLACK_MS);
    const double move_bound_us = std::max(MOVE_BOUND_US, MOVE_PLAIN_RATIO * plain.mouse_move_us);
    char line[500];
    std::snprintf(line, sizeof line,
                  "longest gap ratio %.2f (the hooked window's at most %.1f ms: 3 times the own window's, or 250 ms "
                  "more); WM_MOUSEMOVE median %.2f us through the controls' procedure (at most %.2f us: 10, or 10 "
                  "plain ones), %.2f us through a plain one; for reading: WM_SETCURSOR median %.2f us (a plain one "
                  "%.2f us), SetCursor alone %.2f us",
                  own_flood.worst_gap_ms > 0 ? controls_flood.worst_gap_ms / own_flood.worst_gap_ms : 0.0,
                  gap_bound_ms, hooked.mouse_move_us, move_bound_us, plain.mouse_move_us, hooked.set_cursor_us,
                  plain.set_cursor_us, set_cursor_alone_us);
    expect.note(line);
    expect.that(controls_flood.worst_gap_ms <= gap_bound_ms,
                "the hooked window's longest frame gap stays within its bound (see the line above)");
    expect.that(hooked.mouse_move_us <= move_bound_us,
                "a WM_MOUSEMOVE through the controls' procedure stays within its bound (see the line above)");
    for (const auto* f : {&own_flood, &controls_flood})
        expect.that(f->ended, std::string("within ") + std::to_string(WAIT_LIMIT_MS / 1000) +
                                  " s the script's flood ended and its motion stopped coming for " +
                                  std::to_string(QUIET_FRAMES) + " frames (saw last: " + figures_text(*f) + ")");
    expect.that(own_flood.moves + own_raw > 1000, "the first flood reached the own window");
    expect.that(controls_flood.moves + controls_raw > 1000, "the second flood reached the controls' window");
    write_marker(work + "\\done");
    message_loop(stop, [&] { route(0); });
    DestroyWindow(game);
}

const ScenarioRegistration REGISTER_MOTION_FLOOD{{"motion-flood", "--work FOLDER", motion_flood}};

}  // namespace
}  // namespace mx::standin
