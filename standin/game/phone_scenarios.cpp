// Scenarios of the phone, run with the controls probe in the FidelityFX
// loader's place on a virtual display: the player is on foot in the game's
// own window; the UI screen table holds the phone's screen; every 16 ms the
// game's frame runs its input update, reads its attack action through the
// action read's main site while the script says it fights (a call), and
// updates its camera through a look site with one look object.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

constexpr std::uint32_t PHONE_SCREEN = 0xC44A10D7;
// The actions by their index in the game's action table.
constexpr std::uint32_t ATTACK = 51;
constexpr std::uint32_t GAME_MENU_ACCEPT = 425;
// One of the camera's look sites, in a caller of its own; the look object
// passes in RCX.
constexpr std::uint32_t LOOK_SITE = 0x3220CD3;

// The camera's look input: its yaw and pitch, and its two scales at + 0x30.
struct alignas(64) LookObject {
    float yaw = 0, pitch = 0;
    std::uint8_t between[0x28] = {};
    float x_scale = 1.0f, y_scale = 1.0f;
    std::uint8_t rest[0x400] = {};
};
LookObject look_object;

float yaw_now() { return std::atomic_ref<float>(look_object.yaw).load(std::memory_order_relaxed); }

// Ten relative moves of 8 counts to the right, each sent once the controls
// saw the last one's raw record (`records` counts them), the window's
// messages run in between; false when one never came.
template <class Records>
bool move_mouse(Records records) {
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t before = records();
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dx = 8;
        move.mi.dwFlags = MOUSEEVENTF_MOVE;
        SendInput(1, &move, sizeof move);
        if (!pump(WAIT_LIMIT_MS, [&] { return records() > before; })) return false;
    }
    return true;
}

// `phone-call`: with `phone_navigation_sensitivity = 1` and the phone up on
// foot, the mouse navigates the phone and the look object stays still; once
// the game reads its attack action (and not its menu accept) the phone is in
// a call: one PHONE line, and the mouse turns the look object where Wine
// hands the moves on as relative raw input; when the reads stop, "PHONE call
// over".
void phone_call(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[mouse]\nphone_navigation_sensitivity = 1\n";
    PlayerGame foot(false, PHONE_SCREEN, true);
    LiveValueRecord attack{}, accept{};
    const std::uint64_t attack_key = foot.mark(ATTACK, &attack);
    foot.mark(GAME_MENU_ACCEPT, &accept);
    foot.hold_keys({});
    const auto look = reinterpret_cast<void (*)(std::uintptr_t)>(foot.game.base() +
                                                                  place_site_caller(foot.game, LOOK_SITE));
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || mouse == nullptr) return;

    HWND window = open_window(L"MarlinoxStandinPhoneGame", L"marlinox phone game", 40);
    expect.that((start() & 1) == 1, "the controls started");
    const std::string log_path = folder + "marlinox-run1.log";
    auto lines = [&](const std::string& text) { return count_lines(read_file(log_path), text); };

    std::atomic<bool> fighting{false}, stop{false};
    std::atomic<std::uint64_t> frame_count{0};
    std::thread frames([&] {
        while (!stop.load()) {
            frame_count.fetch_add(1);
            foot.input_update();
            if (fighting.load()) foot.read(0, 0, 0, attack_key);
            // The camera updates half a frame after the input: what the
            // mouse moved since the step reaches the look site first.
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            look(reinterpret_cast<std::uintptr_t>(&look_object));
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    });
    auto moves_read = [&] {
        std::uint64_t m[11] = {};
        mouse(m);
        return m[8];
    };
    auto records = [&] {
        std::uint64_t m[11] = {};
        mouse(m);
        return m[6];
    };
    auto focus = [&] {
        std::uint64_t m[11] = {};
        mouse(m);
        return m[3] != 0;
    };
    // Until the game's frames (16 ms each at least) have run `n` more.
    auto frames_run = [&](std::uint64_t n) {
        const std::uint64_t until = frame_count.load() + n;
        return pump(WAIT_LIMIT_MS, [&] { return frame_count.load() >= until; });
    };
    // The moves, then four frames whose steps and look sites take them.
    auto move_and_play = [&] {
        const bool seen = move_mouse(records);
        return frames_run(4) && seen;
    };

    if (expect.that(pump(WAIT_LIMIT_MS, focus), "the game window has the focus")) {
        foot.screen_up(true);
        expect.that(frames_run(8), "eight frames of the game (past the controls' look at the phone) after it came up");
        const float yaw_before = yaw_now();
        const std::uint64_t read_before = moves_read();
        expect.that(move_and_play(), "each move's raw record reached the controls (" + std::to_string(records()) +
                                         " records)");
        const bool relative = moves_read() > read_before;
        expect.that(yaw_now() == yaw_before, "navigating the phone, the look object stays still (yaw " +
                                                 std::to_string(yaw_now()) + ")");
        expect.that(lines("PHONE in a call: ") == 0, "no call while the game reads no fight action");

        fighting = true;
        expect.that(pump(WAIT_LIMIT_MS, [&] { return lines("PHONE in a call: the mouse is the camera's") == 1; }),
                    "one PHONE in-a-call line once the game reads its attack action");
        const float yaw_call = yaw_now();
        const std::uint64_t call_before = moves_read();
        expect.that(move_and_play(), "each move's raw record reached the controls in the call (" +
                                         std::to_string(records()) + " records)");
        if (relative && moves_read() > call_before)
            expect.that(yaw_now() != yaw_call, "in a call, the mouse turns the look object (yaw " +
                                                   std::to_string(yaw_call) + " to " + std::to_string(yaw_now()) + ")");
        else
            expect.note("skipped: the moves came as absolute records, so no motion reached the look object");

        fighting = false;
        expect.that(pump(WAIT_LIMIT_MS, [&] { return lines("PHONE call over") == 1; }),
                    "one PHONE call-over line once the reads stop");
        expect.that(lines("PHONE in a call: ") == 1, "still one in-a-call line");
    }
    stop = true;
    frames.join();
    expect.note("marlinox-run1.log:\n" + read_file(log_path));
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_PHONE_CALL{{"phone-call", "", phone_call}};

}  // namespace
}  // namespace mx::standin
