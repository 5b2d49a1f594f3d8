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

// Every wait of the scenario is for what the game recorded, with this limit.
constexpr std::uint32_t LIMIT_MS = 30000;

// The mouse exchange as the probe hands it on (mx_probe_mouse's words).
struct MouseCounts {
    std::uint64_t motion = 0, buttons = 0, events = 0, moves = 0, absolute = 0;

    bool operator==(const MouseCounts&) const = default;
    std::string text() const {
        return "motion " + std::to_string(motion) + ", events " + std::to_string(events) + ", moves " +
               std::to_string(moves) + ", absolute " + std::to_string(absolute) + ", buttons " +
               std::to_string(buttons);
    }
};

MouseCounts mouse_counts(void (*mouse)(std::uint64_t*)) {
    std::uint64_t m[11] = {};
    mouse(m);
    return {.motion = m[0], .buttons = m[1], .events = m[6], .moves = m[8], .absolute = m[9]};
}

// What the game's frame thread did, on the scenario's clock (microseconds
// since the scenario began).
struct FrameTimes {
    std::atomic<std::uint64_t> frames{0};          // frames done
    std::atomic<std::int64_t> frame_begun_us{-1};  // when the last frame done began its input update
    std::atomic<std::int64_t> update_begun_us{-1}, update_done_us{-1};  // the last camera update's
    // The widest span of two camera updates in a row, from the first one's
    // start to the second one's end, since it was last set to 0: the map mode
    // cannot have measured a longer pause between them.
    std::atomic<std::int64_t> widest_gap_us{0};
};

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
    auto map_opens = [&] { return count_lines(read_file(log_path), "MAP open: "); };

    const auto begun = std::chrono::steady_clock::now();
    auto now_us = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
    };

    // The game's frame: the map's camera update while the map is open, then the input update.
    std::atomic<bool> map_open{false}, stop{false};
    FrameTimes times;
    const std::uintptr_t input_update = game.base() + GAME_INPUT_UPDATE_CALLER;
    const std::uintptr_t map_caller = game.base() + MAP_CAMERA_SITE - 8;
    const std::uintptr_t cursor_caller = game.base() + MAP_CURSOR_SITE - 4;
    std::thread frames([&] {
        while (!stop.load()) {
            if (map_open.load()) {
                const std::int64_t before = now_us();
                reinterpret_cast<std::uint64_t (*)(std::uint64_t, std::uint64_t)>(map_caller)(
                    0, reinterpret_cast<std::uint64_t>(map_ui));
                const std::int64_t after = now_us();
                const std::int64_t previous = times.update_begun_us.load();
                if (previous >= 0 && after - previous > times.widest_gap_us.load())
                    times.widest_gap_us.store(after - previous);
                times.update_begun_us.store(before);
                times.update_done_us.store(after);
                reinterpret_cast<void (*)(std::uint64_t, const float*, std::uint32_t)>(cursor_caller)(
                    reinterpret_cast<std::uint64_t>(map_ui), GAME_POINT, 0);
            }
            const std::int64_t frame_begun = now_us();
            reinterpret_cast<void (*)()>(input_update)();
            times.frame_begun_us.store(frame_begun);
            times.frames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    // Until `n` more frames are done.
    auto frames_pass = [&](std::uint64_t n) {
        const std::uint64_t until = times.frames.load() + n;
        return pump(LIMIT_MS, [&] { return times.frames.load() >= until; });
    };
    // Until what `look` sees has stayed the same over `n` frames in a row (and `still` holds of it).
    auto settles = [&](std::uint64_t n, auto look, auto still) {
        auto seen = look();
        std::uint64_t since = times.frames.load();
        return pump(LIMIT_MS, [&] {
            const std::uint64_t frame = times.frames.load();
            auto now = look();
            if (!(now == seen) || !still(now)) seen = now, since = frame;
            return frame >= since + n;
        });
    };
    auto mouse_now = [&] { return mouse_counts(mouse); };
    auto no_motion_waiting = [](const MouseCounts& m) { return m.motion == 0; };
    // The run log reaches its file at the end of a slow step (one every
    // 250 ms of the frames): until a frame that began more than that after
    // `at_us` is done.
    auto logged_since = [&](std::int64_t at_us) {
        return pump(LIMIT_MS, [&] { return times.frame_begun_us.load() > at_us + 300000; });
    };
    auto pan_record = [&] {
        std::lock_guard guard(record.lock);
        return std::to_string(record.pans) + " pans, dy " + std::to_string(record.pan_y);
    };
    auto zoom_record = [&] {
        std::lock_guard guard(record.lock);
        return std::to_string(record.zooms) + " zoom steps, x" + std::to_string(record.zoom_product);
    };

    if (expect.that(pump(LIMIT_MS, [&] { return probe_sees_focus(mouse); }), "the game window has the focus")) {
        // The click that gave the focus moved the pointer onto the window. On
        // a busy machine its relative motion can reach the raw-input thread
        // after the focus is seen, and motion taken while the map is open
        // moves the map's cursor: the map opens once that motion was read
        // and taken, and the exchange stayed quiet for 20 frames.
        const MouseCounts at_focus = mouse_now();
        const bool quiet = settles(20, mouse_now, no_motion_waiting);
        const MouseCounts at_open = mouse_now();
        expect.that(quiet, "waited " + std::to_string(LIMIT_MS / 1000) +
                               " s for the mouse exchange to stay quiet for 20 frames; at the focus: " +
                               at_focus.text() + "; last: " + at_open.text());
        expect.note("the mouse exchange at the focus: " + at_focus.text() + "; when the map opened: " + at_open.text());
        map_open = true;
        const bool opened = pump(LIMIT_MS, [&] { return map_opens() == 1; });
        expect.that(opened, "waited for one MAP open line; the run log has " + std::to_string(map_opens()));

        // The line can come from the frame's camera update, before its cursor call.
        const bool own = pump(LIMIT_MS, [&] {
            std::lock_guard guard(record.lock);
            return record.own_points > 0;
        });
        {
            const MouseCounts now = mouse_now();
            std::lock_guard guard(record.lock);
            expect.that(own && record.other_points == 0,
                        "before the mouse moves, the game's cursor code keeps its own point (" +
                            std::to_string(record.own_points) + " own, " + std::to_string(record.other_points) +
                            " other points; the mouse exchange: " + now.text() + ")");
        }

        // W on foot moves forward: on the map it pans (up), through the game's pan function.
        hold_keys(game, {'W'});
        const bool panned = pump(LIMIT_MS, [&] {
            std::lock_guard guard(record.lock);
            return record.pans > 3 && record.pan_y > 0;
        });
        hold_keys(game, {});
        expect.that(panned, "W held until the map panned up more than 3 times: " + pan_record());
        // Let go: until no further pan comes.
        const bool pans_stopped = settles(10, [&] {
            std::lock_guard guard(record.lock);
            return record.pans;
        }, [](int) { return true; });
        expect.that(pans_stopped, "waited for the pans to stop once W was let go: " + pan_record());

        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(200, 200));
        const bool zoomed = pump(LIMIT_MS, [&] {
            std::lock_guard guard(record.lock);
            return record.zooms >= 1 && std::fabs(record.zoom_product - 1.25) < 0.01;
        });
        // And no step beyond the notch's.
        settles(10, [&] {
            std::lock_guard guard(record.lock);
            return record.zooms;
        }, [](int) { return true; });
        {
            std::lock_guard guard(record.lock);
            expect.that(zoomed && record.zooms >= 1 && std::fabs(record.zoom_product - 1.25) < 0.01,
                        "a notch zoomed by 1.25 in " + std::to_string(record.zooms) + " steps (" +
                            std::to_string(record.zoom_product) + ")");
        }

        // A left drag. Where Wine hands the moves on as relative raw input,
        // the map pans through the projection; absolute records move nothing.
        int pans_before = 0;
        {
            std::lock_guard guard(record.lock);
            pans_before = record.pans;
        }
        auto send = [&](DWORD flags, LONG dx, LONG dy) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = dx;
            input.mi.dy = dy;
            input.mi.dwFlags = flags;
            SendInput(1, &input, sizeof input);
        };
        // Each press, move and release: sent, then until the raw-input
        // thread read it and the steps after it took it.
        auto send_read = [&](const char* what, int n, DWORD flags, LONG dx, LONG dy) {
            const std::uint64_t events = mouse_now().events;
            send(flags, dx, dy);
            const bool read = pump(LIMIT_MS, [&] { return mouse_now().events > events; });
            const bool taken = read && settles(2, mouse_now, no_motion_waiting);
            return expect.that(taken, std::string("waited for the ") + what + " " + std::to_string(n) +
                                          " to be read and taken; the mouse exchange: " + mouse_now().text() +
                                          " (" + std::to_string(events) + " events before it)");
        };
        bool sent = send_read("press", 1, MOUSEEVENTF_LEFTDOWN, 0, 0);
        const MouseCounts pressed = mouse_now();
        for (int i = 0; i < 10 && sent; ++i) sent = send_read("move", i + 1, MOUSEEVENTF_MOVE, 6, 4);
        const MouseCounts moved = mouse_now();
        sent = send_read("release", 1, MOUSEEVENTF_LEFTUP, 0, 0) && sent;
        if (sent && moved.moves > pressed.moves) {
            const bool dragged = pump(LIMIT_MS, [&] {
                std::lock_guard guard(record.lock);
                return count_lines(read_file(log_path), "MAP drag: ") >= 1 && record.projects >= 2 &&
                       record.pans > pans_before;
            });
            int own = 0;
            {
                std::lock_guard guard(record.lock);
                expect.that(count_lines(read_file(log_path), "MAP drag: ") == 1, "one MAP drag line");
                expect.that(dragged && record.projects >= 2 && record.pans > pans_before,
                            "the drag panned through the projection (" + std::to_string(record.projects) +
                                " projections, " + std::to_string(record.pans - pans_before) + " pans)");
                own = record.own_points;
            }
            frames_pass(6);
            std::lock_guard guard(record.lock);
            expect.that(record.own_points == own && record.other_points > 0,
                        "once the mouse moved, the cursor redirect hands the game the runtime's cursor");
        } else if (sent) {
            expect.note("skipped: the moves came as absolute records (" +
                        std::to_string(moved.absolute - pressed.absolute) + "), so no drag reached the map");
        }

        // A pause shorter than 300 ms keeps the map open; a longer one ends
        // it. The map mode measures the pause between the camera's updates:
        // a busy machine can stretch a short one past 300 ms, and then the
        // pause is tried again.
        const std::size_t opens_before = map_opens();
        bool short_kept = false, short_tried = false;
        std::string short_gaps;
        for (int attempt = 0; attempt < 5 && !short_kept; ++attempt) {
            const std::size_t opens = map_opens();
            times.widest_gap_us = 0;
            map_open = false;
            // Until the game ran a frame 120 ms past the camera's last update.
            const std::int64_t updated = times.update_done_us.load();
            pump(LIMIT_MS, [&] { return times.frame_begun_us.load() > updated + 120000; });
            map_open = true;
            frames_pass(3);
            const std::int64_t gap = times.widest_gap_us.load();
            logged_since(now_us());
            short_gaps += (short_gaps.empty() ? "" : ", ") + std::to_string(gap / 1000) + " ms";
            // Rounded to milliseconds, the map mode's clock may see 1 ms more.
            if (gap >= 290000) continue;
            short_tried = true;
            short_kept = map_opens() == opens;
            break;
        }
        expect.that(short_tried, "a pause shorter than 300 ms between the camera's updates: the pauses were " +
                                     short_gaps);
        if (short_tried)
            expect.that(short_kept,
                        "a short pause keeps the map open (between the camera's updates: " + short_gaps + ")");
        // The long pause: until the game ran its frames 700 ms past the camera's last update.
        const std::size_t opens = map_opens();
        map_open = false;
        const std::int64_t last_update = times.update_done_us.load();
        expect.that(pump(LIMIT_MS, [&] { return times.frame_begun_us.load() > last_update + 700000; }),
                    "waited for a frame 700 ms after the camera's last update");
        map_open = true;
        const bool reopened = pump(LIMIT_MS, [&] { return map_opens() == opens + 1; });
        expect.that(reopened,
                    "the map closed after 300 ms and opened again (MAP open lines: " + std::to_string(map_opens()) +
                        ", " + std::to_string(opens) + " before the long pause, " + std::to_string(opens_before) +
                        " before the short ones)");
        expect.note("W: " + pan_record() + "; a notch: " + zoom_record() + "; the short pauses: " + short_gaps);
    }
    stop = true;
    frames.join();
    expect.note("marlinox-run1.log:\n" + read_file(log_path));
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_MAP_MODE{{"map-mode", "", map_mode}};

}  // namespace
}  // namespace mx::standin
