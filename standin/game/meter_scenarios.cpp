// The trigger pressure meter in the stand-in game, run with the controls
// probe in the FidelityFX loader's place on a virtual display: the player
// stands on foot in the game's own window, the game's input mapper knows
// SCRIPT_LT, and the game's frame thread keeps the key L in its key buffer
// four frames out of eight, its own SCRIPT_LT record full and its pressed
// bit set while L is down (as its keyboard device would), calls its input
// update through the redirected site, then reads SCRIPT_LT through the
// redirected main value site and a pressed-bit call site. The script holds
// LAlt and moves the mouse with xdotool; the game traces what its reads
// returned in the first frame of each press of L, and the meter's picture is
// made and drawn through the game's UI (standin/game/meter_ui.h).

#include <windows.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/meter_ui.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin/value_code.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// The player's state as the controls ask the game for it.
constexpr std::uint32_t PLAYER_RVA = 0xAB56E38;
constexpr std::uint32_t CONTROLLER_OF_RVA = 0x50718B0;
constexpr std::uint32_t VEHICLE_OF_RVA = 0x4DD7510;
constexpr std::uint32_t GAMEPLAY_CONTROL_RVA = 0xAB778D0;
// The game's two key-state buffers and the index naming the one it fills.
constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
constexpr std::uint32_t KEY_INDEX_RVA = 0x9AB1AE8;
// The input mapper: its action list object, the control scheme, the
// per-action mapping words (u16 id, u8 flag) and the lookup of an object,
// which sits behind its checked bytes.
constexpr std::uint32_t ACTION_LIST_RVA = 0xAB77BD8;
constexpr std::uint32_t CONTROL_SCHEME_RVA = 0xAB7A315;
constexpr std::uint32_t ACTION_MAPPINGS_RVA = 0xAB7A320;
constexpr std::uint32_t ACTION_LOOKUP_RVA = 0x501BDD0;
constexpr std::uint8_t SCHEME = 3;

// Where this scenario's objects lie in the room.
constexpr std::uint32_t CHARACTER_RVA = 0xA800000;
constexpr std::uint32_t LIST_RVA = 0xA801000;
constexpr std::uint32_t TRIGGER_OBJECT_RVA = 0xA802000;
constexpr std::uint32_t TRIGGER_RECORD_RVA = 0xA803000;

constexpr std::uint32_t SCRIPT_LT = 707;
constexpr std::uint16_t SCRIPT_LT_ID = 40;
constexpr std::uint32_t ACTION_KEY_OFFSET = 0xD0;  // the key the game reads an action with
constexpr std::uint32_t GAME_SOURCE = 0x51;        // the game's keyboard device
constexpr std::uint8_t KEY_L = 0x4C;

// The game's action value record (48 bytes).
struct ValueRecord {
    std::uint32_t source;
    float value;
    std::uint32_t previous_source;
    float previous;
    std::uint8_t copied[8];
    std::uint32_t capacity, entry_count;
    std::uint64_t entries;
    std::uint32_t head, reserved;
};
static_assert(sizeof(ValueRecord) == 48);

std::uintptr_t g_base = 0;
std::atomic<bool> g_trigger_down{false};

std::uint64_t trigger_object() { return g_base + TRIGGER_OBJECT_RVA; }
ValueRecord& trigger_record() { return *reinterpret_cast<ValueRecord*>(g_base + TRIGGER_RECORD_RVA); }

std::uint64_t controller_of(std::uint64_t character, std::uint32_t) {
    return character == g_base + CHARACTER_RVA ? g_base + GAMEPLAY_CONTROL_RVA : 0;
}
std::uint64_t vehicle_of(std::uint32_t) { return 0; }
std::uint64_t lookup(std::uint64_t list, std::uint8_t scheme, std::uint16_t id, std::uint8_t flag) {
    if (list != g_base + LIST_RVA || scheme != SCHEME || flag == 0) return 0;
    return id == SCRIPT_LT_ID ? trigger_object() : 0;
}
// The game's own pressed bit: SCRIPT_LT while L is down.
bool pressed_bit(std::uint64_t object) { return object == trigger_object() && g_trigger_down.load(); }

void place_game(const GameImage& game) {
    g_base = game.base();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    place_value_read_callers(game);
    game.place_function(GAME_PRESSED_BIT, &pressed_bit);

    game.place<std::uint64_t>(PLAYER_RVA, g_base + CHARACTER_RVA);
    game.place_function(CONTROLLER_OF_RVA, &controller_of);
    game.place_function(VEHICLE_OF_RVA, &vehicle_of);
    game.place<std::uint32_t>(KEY_INDEX_RVA, 0);

    game.place<std::uint64_t>(ACTION_LIST_RVA, g_base + LIST_RVA);
    game.place<std::uint8_t>(CONTROL_SCHEME_RVA, SCHEME);
    const std::uint8_t mapping[4] = {SCRIPT_LT_ID & 0xFF, SCRIPT_LT_ID >> 8, 1, 0};
    game.place(ACTION_MAPPINGS_RVA + 4 * SCRIPT_LT, mapping);
    for (const StandinCode& code : GAME_STOCK_CODE)
        if (code.rva == ACTION_LOOKUP_RVA) game.place_function(code.rva + code.length, &lookup);
    // The stock value read answers the record its key points at (key + 8).
    game.place<std::uint64_t>(TRIGGER_OBJECT_RVA + ACTION_KEY_OFFSET + 8, g_base + TRIGGER_RECORD_RVA);
    meter_ui::place(game);
}

LRESULT CALLBACK meter_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A game keeps Alt to itself: letting it go would open the window menu.
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_KEYMENU) return 0;
    return probe_window_procedure(window, message, wparam, lparam);
}

using ReadFn = const ValueRecord* (*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);
using PressedFn = bool (*)(std::uint64_t);
using WatchFn = void (*)(std::uint32_t, std::uint32_t*);

// What the game's reads returned in the first frame of the latest press of
// L, in one word so that a trace never mixes two frames: the value's f32
// bits, then the pressed bit (bit 32), the read watch's pressure bit (33) and
// whether the read took that frame's tick (34).
struct PressRead {
    std::atomic<std::uint64_t> presses{0};
    std::atomic<std::uint64_t> word{0};

};

float value_of(std::uint64_t word) { return std::bit_cast<float>(static_cast<std::uint32_t>(word)); }
unsigned bit_of(std::uint64_t word, int n) { return static_cast<unsigned>(word >> n & 1); }

// The game's frame thread, every 16 ms until stopped.
struct GameFrames {
    const GameImage& game;
    WatchFn watch;
    PressRead& out;
    std::atomic<bool> stop{false};
    std::thread thread;

    GameFrames(const GameImage& g, WatchFn w, PressRead& o) : game(g), watch(w), out(o) {
        thread = std::thread([this] { run(); });
    }
    ~GameFrames() {
        stop = true;
        thread.join();
    }
    void run() {
        const auto read = reinterpret_cast<ReadFn>(game.base() + action_value_caller(GAME_ACTION_VALUE_MAIN_SITE));
        const auto pressed = reinterpret_cast<PressedFn>(game.base() + plain_caller(GAME_PRESSED_BIT_CALL_SITES[0]));
        const auto update = reinterpret_cast<void (*)()>(game.base() + GAME_INPUT_UPDATE_CALLER);
        ValueRecord& own = trigger_record();
        for (std::uint64_t n = 0; !stop.load(); ++n) {
            const bool down = (n / 4) % 2 == 1;
            std::uint8_t keys[256] = {};
            keys[KEY_L] = down ? 0x80 : 0;
            game.place_bytes(KEY_BUFFERS_RVA, keys);
            game.place_bytes(KEY_BUFFERS_RVA + 256, keys);
            own.previous_source = own.source;
            own.previous = own.value;
            own.source = down ? GAME_SOURCE : 0;
            own.value = down ? 1.0f : 0.0f;
            g_trigger_down = down;

            meter_ui::frame();
            update();
            const ValueRecord* r = read(0, 0, 0, trigger_object() + ACTION_KEY_OFFSET);
            const bool p = pressed(trigger_object());
            if (down && n % 4 == 0 && r != nullptr) {
                std::uint32_t w[3] = {};
                watch(SCRIPT_LT, w);
                const bool watched = (w[0] & 4) != 0, stamped = w[1] != 0 && w[1] == w[2];
                out.word = std::bit_cast<std::uint32_t>(r->value) | std::uint64_t{p} << 32 |
                           std::uint64_t{watched} << 33 | std::uint64_t{stamped} << 34;
                out.presses.fetch_add(1);
            }
            Sleep(16);
        }
    }
};

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
}

// `meter-levels --trace FILE --stop FILE`: one trace line each time the
// focus, the mouse counts or the reads of a press change; at the stop, the
// run log's lines.
void meter_levels(Expect& expect, const std::vector<std::string>& args) {
    const std::string trace = option(args, "--trace"), stop = option(args, "--stop");
    GameImage game = GameImage::current();
    place_game(game);
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    auto watch = probe<WatchFn>(expect, "mx_probe_read_watch");
    if (start == nullptr || mouse == nullptr || watch == nullptr) return;
    if (!expect.that((start() & 1) == 1, "the controls started")) return;

    HWND window = open_window(L"MarlinoxStandinMeterGame", L"marlinox meter game", 60, 80, 440, 340,
                              &meter_window_procedure);
    PressRead reads;
    std::string last;
    {
        GameFrames frames(game, watch, reads);
        message_loop(stop, [&] {
            std::uint64_t m[11] = {};
            mouse(m);
            const std::uint64_t presses = reads.presses.load(), w = reads.word.load();
            char line[300];
            std::snprintf(line, sizeof line,
                          "focus=%llu presses=%llu value=%.4f pressed=%u watch=%u stamped=%u raw=%llu moves=%llu "
                          "absolute=%llu\n",
                          static_cast<unsigned long long>(m[3]), static_cast<unsigned long long>(presses),
                          value_of(w), bit_of(w, 32), bit_of(w, 33), bit_of(w, 34),
                          static_cast<unsigned long long>(m[4]), static_cast<unsigned long long>(m[8]),
                          static_cast<unsigned long long>(m[9]));
            if (line == last) return;
            last = line;
            if (FILE* f = std::fopen(trace.c_str(), "ab")) {
                std::fputs(line, f);
                std::fclose(f);
            }
        });
        // The slow steps write the run log out.
        Sleep(600);
    }
    DestroyWindow(window);
    const std::uint64_t final_read = reads.word.load();
    const float final_value = value_of(final_read);

    const std::string log = read_file(folder_of_exe() + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    const std::vector<std::string> lines = run_log_messages(log);
    expect.that(count(lines, "STATE foot") == 1, "the player is on foot");
    expect.that(count(lines, "PRESSURE meter open (held): the mouse sets it (100%)") == 1,
                "the held LAlt opened the meter once, at 100%");
    // The meter's picture is made through the game's UI functions: the view
    // is made, waits for its movie, then draws and is shown and hidden.
    std::vector<std::string> meter_lines;
    for (const std::string& l : lines)
        if (l.starts_with("METER ")) meter_lines.push_back(l);
    expect.that(meter_lines.size() == 3 && meter_lines[0].starts_with("METER movie loaded, view ") &&
                    meter_lines[1].starts_with("METER ready (") && meter_lines[2] == "METER drawing through mx_draw",
                "three METER lines: the view made, ready, drawing through mx_draw");
    expect.that(meter_ui::seen.movies == 1 && meter_ui::seen.views == 1 && meter_ui::seen.components == 1,
                "one movie, one view, one draw component made");
    expect.that(meter_ui::seen.shows >= 1 && meter_ui::seen.hides >= 1 && meter_ui::seen.lock_depth == 0,
                "the meter was shown and hidden, the UI lock left every time (shows " +
                    std::to_string(meter_ui::seen.shows) + ", hides " + std::to_string(meter_ui::seen.hides) + ")");
    const std::string drawn = meter_ui::last_text();
    expect.note("the meter's last draw text: " + drawn);
    expect.that(!drawn.empty(), "the movie was handed the meter's draw text");
    // The level the meter closed at is what the game's own full press reads.
    int closed_at = -1;
    for (const std::string& l : lines)
        if (l.starts_with("PRESSURE meter closed at "))
            std::sscanf(l.c_str(), "PRESSURE meter closed at %d%%", &closed_at);
    expect.that(closed_at > 2 && closed_at < 100, "the meter closed between 3% and 99%, at " +
                                                      std::to_string(closed_at) + "%");
    const float diff = final_value - static_cast<float>(closed_at) / 100.0f;
    expect.that(diff < 0.0051f && diff > -0.0051f && bit_of(final_read, 32) == 1,
                "after the close the full press reads the level (" + std::to_string(final_value) + ") and pressed");
}

const ScenarioRegistration REGISTER_METER_LEVELS{{"meter-levels", "--trace FILE --stop FILE", meter_levels}};

}  // namespace
}  // namespace mx::standin
