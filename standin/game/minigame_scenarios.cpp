// The lockpick minigame told from the game's own reads, run with the controls
// probe in the FidelityFX loader's place. `controls-lockpick`: the game's
// lookup answers objects for GAME_MENU_ACCEPT and LOCKPICK_RIGHT_LR, and its
// frames read them through the redirected main action-value site, which both
// drives the steps and stamps the minigame's read ticks; with no player the
// state is `menu`. `lockpick-mouse`: the player on foot in the game's own
// window on a virtual display, the steps driven by the input update, and the
// mouse moved by the script as the minigame's right stick.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin/value_code.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

constexpr std::uint32_t GAME_FRAME_RVA = 0xA95835C;
constexpr std::uint32_t LOCKPICK_RIGHT_LR = 353, LOCKPICK_RIGHT_UD = 354;

// The two actions the game reads: one of the menu's, one of the lockpick's.
constexpr std::uint32_t ACTIONS[2] = {425, LOCKPICK_RIGHT_LR};  // GAME_MENU_ACCEPT first
constexpr std::uint16_t IDS[2] = {9, 10};

// An action object: its key is the object + 0xD0, which holds a flag and
// the pointer to its value record.
struct alignas(64) ActionObject {
    std::uint8_t bytes[0x200] = {};
    GameValue record = {0x51, 0.0f, 0x52, 0.0f, {}};
};
struct ActionList {
    ActionObject objects[2];
};
ActionList action_list;

std::uint64_t object_of(std::uint64_t list, std::uint8_t scheme, std::uint16_t id, std::uint8_t flag) {
    if (list != reinterpret_cast<std::uint64_t>(&action_list) || scheme != SCHEME || flag == 0) return 0;
    for (int i = 0; i < 2; ++i)
        if (id == IDS[i]) return reinterpret_cast<std::uint64_t>(action_list.objects[i].bytes);
    return 0;
}

void place_game(const GameImage& game) {
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});
    place_controls_game_code(game, game.base());
    place_value_read_callers(game);
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    for (int i = 0; i < 2; ++i) {
        ActionObject& o = action_list.objects[i];
        const std::uint32_t has_record = 1;
        const std::uint64_t record = reinterpret_cast<std::uint64_t>(&o.record);
        std::memcpy(o.bytes + 0xD4, &has_record, 4);
        std::memcpy(o.bytes + 0xD8, &record, 8);
        const std::uint8_t mapping[4] = {static_cast<std::uint8_t>(IDS[i]), 0, 1, 0};
        game.place(ACTION_MAPPINGS_RVA + 4 * ACTIONS[i], mapping);
    }
    game.place<std::uint64_t>(ACTION_LIST_RVA, reinterpret_cast<std::uint64_t>(&action_list));
    game.place<std::uint8_t>(CONTROL_SCHEME_RVA, SCHEME);
    for (const StandinCode& code : GAME_STOCK_CODE)
        if (code.rva == MAPPING_LOOKUP_RVA) game.place_function(code.rva + code.length, &object_of);
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return lines.size();
}

// `controls-lockpick`: ten frames of menu reads, ten of lockpick reads, then
// menu reads again until the run log holds the close (seven ticks after the
// last lockpick read, written out at a slow step) or five seconds passed.
void controls_lockpick(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[minigame]\nW = LOCKPICK_LEFT_UD\n";
    GameImage image = GameImage::current();
    place_game(image);
    const auto read = reinterpret_cast<ReadCaller>(image.base() + action_value_caller(GAME_ACTION_VALUE_MAIN_SITE));
    auto start = reinterpret_cast<std::uint64_t (*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return;
    if (!expect.that((start() & 1) == 1, "the controls started")) return;

    const std::string log_path = folder + "marlinox-run1.log";
    const std::string closed_line = "MINIGAME closed (menu)";
    std::uint32_t frame_counter = 0;
    // One frame: the game's counter moves on and it reads the action 16
    // times, so every fourth frame or so one of the reads runs a step.
    auto frame = [&](int object) {
        const std::uint64_t key = reinterpret_cast<std::uint64_t>(action_list.objects[object].bytes) + 0xD0;
        image.place<std::uint32_t>(GAME_FRAME_RVA, ++frame_counter);
        for (int i = 0; i < 16; ++i) read(0, 0, 0, key);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    };
    for (int f = 0; f < 10; ++f) frame(0);
    for (int f = 0; f < 10; ++f) frame(1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_file(log_path).find(closed_line) == std::string::npos && std::chrono::steady_clock::now() < limit)
        frame(0);

    const std::string log = read_file(log_path);
    expect.note("marlinox-run1.log:\n" + log);
    const std::vector<std::string> lines = run_log_messages(log);
    const std::size_t open =
        index_of(lines, "MINIGAME open: mouse = right stick, WASD = left stick ([minigame] keys too) (menu)");
    const std::size_t closed = index_of(lines, closed_line);
    expect.that(open < lines.size(), "the lockpick reads open the minigame");
    expect.that(closed < lines.size() && closed > open, "it closes after the last lockpick read");
}

const ScenarioRegistration REGISTER_CONTROLS_LOCKPICK{{"controls-lockpick", "", controls_lockpick}};

// The screen the scenery's table holds: any but the phone's, never up.
constexpr std::uint32_t SOME_SCREEN = 0x00010001;

// `lockpick-mouse --trace FILE --stop FILE --rest FILE`: every 16 ms the
// game runs its input update, then, unless the rest file is there, reads
// LOCKPICK_RIGHT_LR and LOCKPICK_RIGHT_UD through the redirected main site,
// which keeps the minigame open. One trace line each time the focus, the
// minigame lines, the values the reads returned, the raw-input counters, the
// client centre (on the screen) or the count of frames change.
void lockpick_mouse(Expect& expect, const std::vector<std::string>& args) {
    const std::string trace = option(args, "--trace"), stop = option(args, "--stop"), rest = option(args, "--rest");
    PlayerGame foot(false, SOME_SCREEN, true);
    LiveValueRecord lr{}, ud{};
    const std::uint64_t lr_key = foot.mark(LOCKPICK_RIGHT_LR, &lr), ud_key = foot.mark(LOCKPICK_RIGHT_UD, &ud);
    foot.hold_keys({});
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || mouse == nullptr) return;
    if (!expect.that((start() & 1) == 1, "the controls started")) return;
    HWND window = open_window(L"MarlinoxStandinLockpickGame", L"marlinox lockpick game", 60, 80, 440, 340);
    const std::string log_path = folder_of_exe() + "marlinox-run1.log";

    std::atomic<float> x{NAN}, y{NAN};
    std::atomic<bool> stop_frames{false};
    std::atomic<std::uint64_t> frame_count{0};
    std::thread frames([&] {
        while (!stop_frames.load()) {
            foot.input_update();
            if (!exists(rest)) {
                const GameValue* a = foot.read(0, 0, 0, lr_key);
                const GameValue* b = foot.read(0, 0, 0, ud_key);
                x.store(a != nullptr ? a->value : NAN);
                y.store(b != nullptr ? b->value : NAN);
            }
            frame_count.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    std::string last;
    message_loop(stop, [&] {
        std::uint64_t m[11] = {};
        mouse(m);
        const std::string log = read_file(log_path);
        RECT client{};
        GetClientRect(window, &client);
        POINT centre{client.right / 2, client.bottom / 2};
        ClientToScreen(window, &centre);
        char line[300];
        std::snprintf(line, sizeof line,
                      "focus=%llu open=%zu closed=%zu lr=%.4f ud=%.4f moves=%llu absolute=%llu centre=%ld,%ld "
                      "frames=%llu\n",
                      static_cast<unsigned long long>(m[3]), count_lines(log, "MINIGAME open: "),
                      count_lines(log, "MINIGAME closed "), x.load(), y.load(),
                      static_cast<unsigned long long>(m[8]), static_cast<unsigned long long>(m[9]), centre.x,
                      centre.y, static_cast<unsigned long long>(frame_count.load()));
        if (line == last) return;
        last = line;
        if (FILE* f = std::fopen(trace.c_str(), "ab")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    });
    stop_frames = true;
    frames.join();
    DestroyWindow(window);
    const std::string log = read_file(log_path);
    expect.note("marlinox-run1.log:\n" + log);
    expect.that(count_lines(log, "STATE foot") == 1, "the player is on foot");
    const std::string open_line = "MINIGAME open: mouse = right stick, WASD = left stick ([minigame] keys too) (foot)";
    expect.that(count_lines(log, open_line) == 2 && count_lines(log, "MINIGAME closed (foot)") == 1,
                "the lockpick reads opened the minigame, the rest closed it, the reads opened it again");
}

const ScenarioRegistration REGISTER_LOCKPICK_MOUSE{
    {"lockpick-mouse", "--trace FILE --stop FILE --rest FILE", lockpick_mouse}};

}  // namespace
}  // namespace mx::standin
