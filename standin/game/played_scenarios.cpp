// The played game: marlinox.dll as its installer put it in the game's
// folder (the default marlinox.ini, the key caps' library), inside the game
// that carries the key caps' code from its load, with a window of its own on
// a virtual display. The game's first UI file lookup starts the controls;
// then its frame loop, on the window's thread as a game's is, fills its key
// buffer, calls its input update through the redirected site, reads its
// actions through the action read's main site and its pad buttons through the
// pad reader's sites, updates its camera through a look site, runs the open
// map's camera and cursor code, and asks its button prompts for an action's
// key cap; the pressure meter's picture is made through its UI. The player is
// on foot; the script puts them in every kind of vehicle, the passenger seat,
// a menu or the map, holds the pressure key, edits marlinox.ini, breaks the
// game's memory and re-creates the window, by command files.
//
// The game writes a trace line whenever what it saw changes: for each
// watched key, the frame in which the game itself first saw the key down
// (GetAsyncKeyState just before its input update) and the frame whose action
// read first gave the bound action the runtime's value, and that value. A
// frame number is what the game counts; the script compares them.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "standin/game/devtools_scenery.h"
#include "standin/game/game_image.h"
#include "standin/game/map_scenery.h"
#include "standin/game/mapper_scenery.h"
#include "standin/game/meter_ui.h"
#include "standin/game/padded_functions.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/game/system_query_count.h"
#include "standin/game/ui_pages.h"
#include "standin/keycap_code.h"
#include "standin/ui_graph.h"
#include "standin/ui_scenes.h"
#include "standin/keycap_prompt_game.h"

namespace mx::standin {
namespace {

// The actions the game reads, by their row in its action table.
constexpr std::uint32_t MOVE_UD = 0x042;       // W in [foot] (@LS_UP): a plain binding
constexpr std::uint32_t DUCK = 0x047;          // J = tap:DUCK, added while the game runs
constexpr std::uint32_t COVER = 0x056;         // K = hold:COVER, added while the game runs
constexpr std::uint32_t INTERACT_POS = 0x21E;  // G in [foot], rebound to U while the game runs
constexpr std::uint32_t ENTER = 0x032;         // F in [native]: the game's own mapper reads the key
constexpr std::uint32_t VEH_ACCELERATE = 0x0A5;  // W in the car ([vehicle]): the throttle at the meter's level

// What the pool table's game reads: the cue's angle, the ball's two axes, the
// spin reset (only while a shot is set up).
constexpr std::uint32_t POOL_ACTIONS[] = {0x302, 0x2FE, 0x2FF, 0x303};
// What the radio menu's episode list reads: its list axis and the next-station step.
constexpr std::uint32_t EPISODE_ACTIONS[] = {0x31B, 0x33D};

// ENTER's game binding, as the game made it: one pad entry.
constexpr std::uint32_t ENTER_BINDING_RVA = 0xA890000;
constexpr std::uint32_t PAD_ENTRY_TAG = 7, KEY_ENTRY_TAG = 0xF000;

// The screen the game's screen table holds: the car menu's, up while a menu is.
constexpr std::uint32_t CAR_MENU_SCREEN = 0x4CE02008;

// The camera's look site (the foot camera's update calls the look function there).
constexpr std::uint32_t LOOK_SITE = 0x3220CD3;
using LookCaller = void (*)(std::uintptr_t look_object);
using LookupFn = std::uint64_t (*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t);

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One key the script presses and the action it should drive, as the game
// sees both: the frame the key was first down in the latest press, and the
// first frame of that press whose read gave the action the runtime's value
// (with the value it gave).
struct Watch {
    const char* name;
    std::uint8_t vk;
    std::uint64_t key = 0;  // the key the game reads the action with; 0: a pad button's press instead
    std::uint64_t mapping = 0;  // or the mapping whose binding the game's own mapper evaluates
    LiveValueRecord record{};
    bool was_down = false, was_on = false;
    std::uint64_t presses = 0, pressed = 0, read = 0;
    double pressed_ms = 0, read_ms = 0, before_read_ms = 0;
    float value = 0;
    // The read's first frame on, even one before the game's own look found
    // the key down (the key went down between that look and the runtime's).
    std::uint64_t on_frame = 0;
    double on_ms = 0, before_on_ms = 0;
    float on_value = 0;
};

LRESULT CALLBACK played_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A game keeps Alt to itself: letting it go would open the window menu.
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_KEYMENU) return 0;
    return probe_window_procedure(window, message, wparam, lparam);
}

// While a menu is up the game hands the character to the menu's control:
// the player's state is then "menu".
std::atomic<bool> g_in_menu{false};
std::uint64_t played_controller_of(std::uint64_t character, std::uint32_t n) {
    if (g_in_menu.load()) return character == scenery::base + CHARACTER_RVA ? scenery::base + CHARACTER_RVA + 0x800 : 0;
    return scenery::controller_of(character, n);
}

// The pad reader's stock button function, after the runtime decided: the
// buttons it was handed as pressed this frame.
std::uint32_t g_pad_pressed = 0;
void stock_pad_button(std::uint64_t, std::uint32_t button, std::uint32_t pressed) {
    if (pressed != 0 && button < 32) g_pad_pressed |= 1u << button;
}
constexpr std::uint32_t GAME_PAD_BUTTON_STOCK = 0x439EEB0;
using PadButtonCaller = void (*)(std::uint64_t, std::uint32_t, std::uint32_t);

// The game's own action read: the value record its key names (key + 8).
const GameValue* stock_action_read(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t key) {
    const GameValue* record = nullptr;
    if (key != 0) std::memcpy(&record, reinterpret_cast<const void*>(key + 8), sizeof record);
    return record;
}

// In the car's passenger seat the car has another driver.
std::atomic<bool> g_passenger{false};
std::uint64_t played_driver_of(std::uint32_t id) { return g_passenger.load() ? 0 : scenery::driver_of(id); }
// The character's id as the weapons' layout gave it (its entity index in the
// component tables), which the car knows its driver by.
std::uint32_t g_character_id = CHARACTER_ID;
std::uint64_t played_vehicle_of(std::uint32_t id) {
    return scenery::in_car && id == g_character_id ? scenery::base + CAR_RVA : 0;
}

constexpr std::uint8_t SPACE = 0x20;  // [menu] Mouse1 = key:Space
constexpr std::uint8_t F17 = 0x80;    // [aim] WheelUp = key:F17, the scope's zoom in
// The pause menu's button the script points at, and a spot over nothing (UI units of 1920 x 1080).
constexpr int POINTED_BUTTON = 2;
constexpr float BUTTON_X = 270, BUTTON_Y = 120 + 60.0f * POINTED_BUTTON + 25, NOTHING_X = 950, NOTHING_Y = 1060;


HWND open_played_window() {
    return open_window(L"MarlinoxStandinPlayedGame", L"marlinox played game", 40, 60, 480, 360,
                       &played_window_procedure);
}

struct PlayedGame : PlayerGame {
    std::vector<Watch*> watches;
    Watch w{"w", 'W'}, j{"j", 'J'}, k{"k", 'K'}, u{"u", 'U'}, l{"l", 'L'}, f{"f", 'F'};
    Watch o{"o", 'O'};  // a group the live edit adds: COVER again, through its own key
    Watch car{"car", 'W'};  // W again, in the car
    std::uint8_t keys[256] = {};
    LiveValueRecord pool_records[std::size(POOL_ACTIONS)]{};
    std::uint64_t pool_keys[std::size(POOL_ACTIONS)] = {};
    std::size_t pool_reads = 0;  // how many of POOL_ACTIONS the game reads each frame: 0 away from the table
    LiveValueRecord episode_records[std::size(EPISODE_ACTIONS)]{};
    std::uint64_t episode_keys[std::size(EPISODE_ACTIONS)] = {};
    bool episode_list = false;  // the radio menu's episode list is open
    std::uint32_t game_frame = 0;
    LookCaller look = nullptr;
    alignas(64) std::uint8_t camera[0x400] = {};
    std::uint64_t frame_number = 0;
    bool map_open = false;
    double last_frame_ms = 0, last_update_ms = 0;
    double worst_gap_ms = 0;
    std::uint64_t worst_gap_frame = 0;
    // The pause menu: its UI system handles a message and the UI frame job
    // runs in each frame while a menu is up.
    UiGraph ui{ui_pages::WINDOWS_PAGES, game.base()};
    PauseMenuScene pause{};
    int focused_button = -1;  // the button the game's focus went to last
    WeaponLayout player;       // the equipped weapon, whose words F8's write watch watches
    std::uint64_t focus_calls = 0;

    PlayedGame() : PlayerGame(false, CAR_MENU_SCREEN, true) {
        w.key = mark(MOVE_UD, &w.record);
        j.key = mark(DUCK, &j.record);
        k.key = mark(COVER, &k.record);
        o.key = k.key;
        car.key = mark(VEH_ACCELERATE, &car.record);
        u.key = mark(INTERACT_POS, &u.record);
        f.mapping = game.base() + MAPPINGS_RVA + 0x100 * scenery::live_count;
        mark(ENTER, nullptr);
        place_game_binding(f.mapping, 0x1234);
        for (std::size_t i = 0; i < std::size(POOL_ACTIONS); ++i) pool_keys[i] = mark(POOL_ACTIONS[i], &pool_records[i]);
        for (std::size_t i = 0; i < std::size(EPISODE_ACTIONS); ++i)
            episode_keys[i] = mark(EPISODE_ACTIONS[i], &episode_records[i]);
        watches = {&w, &j, &k, &u, &l, &f, &o, &car};
        game.place_function(CONTROLLER_OF_RVA, &played_controller_of);
        game.place_function(DRIVER_OF_RVA, &played_driver_of);
        game.place_function(GAME_ACTION_VALUE_READ, &stock_action_read);
        game.place_function(GAME_PAD_BUTTON_STOCK, &stock_pad_button);
        meter_ui::place(game);
        mapper_scenery::place(game);
        devtools_scenery::build_player(player, game);
        std::memcpy(&g_character_id, game.at(CHARACTER_RVA + ENTITY_ID), sizeof g_character_id);
        game.place_function(VEHICLE_OF_RVA, &played_vehicle_of);
        pause = pause_menu(ui);
        ui.build();
        ui.install(game);
        map_game::place_map(game);
        reset_stock_rows();
        place_prompt_game(game);
        look = reinterpret_cast<LookCaller>(game.base() + place_site_caller(game, LOOK_SITE));
        // The look object's input scales.
        const float one = 1.0f;
        std::memcpy(camera + 0x30, &one, 4);
        std::memcpy(camera + 0x34, &one, 4);
    }

    // The step measured: ten keys held in the game's key buffer, the input
    // update (which runs the whole per-frame step) timed frame by frame,
    // then the game's read of a bound action through the redirected site
    // against its own read function called directly.
    std::string bench() {
        std::uint8_t keys[256] = {};
        for (int k : {0x57, 0x41, 0x53, 0x44, 0x20, 0xA0, 0xA2, 0x45, 0x46, 0x52}) keys[k] = 0x80;  // W A S D Space LShift LCtrl E F R
        game.place_bytes(KEY_BUFFERS_RVA, keys);
        game.place_bytes(KEY_BUFFERS_RVA + 256, keys);
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        auto ns = [&] { return static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e9 / static_cast<double>(f.QuadPart); };
        std::vector<double> steps, redirected, stock;
        query_count::Counts on_foot;
        for (int i = 0; i < 1300; ++i) {
            if (i == 300) {
                query_count::counts = {};
                query_count::counting_thread = GetCurrentThreadId();
            }
            QueryPerformanceCounter(&t0);
            input_update();
            QueryPerformanceCounter(&t1);
            if (i >= 300) steps.push_back(ns());
            ++frame_number;
            Sleep(1);
        }
        query_count::counting_thread = 0;
        on_foot = query_count::counts;
        // The same keys held in a menu (the pause screen up): the menu
        // pointer asks for the cursor.
        screen_up(true);
        g_in_menu = true;
        for (int i = 0; i < 300; ++i) {
            if (i == 100) {
                query_count::counts = {};
                query_count::counting_thread = GetCurrentThreadId();
            }
            input_update();
            ++frame_number;
            Sleep(1);
        }
        query_count::counting_thread = 0;
        const query_count::Counts in_menu = query_count::counts;
        screen_up(false);
        g_in_menu = false;
        const auto own = reinterpret_cast<ReadCaller>(game.base() + GAME_ACTION_VALUE_READ);
        for (int i = 0; i < 2000; ++i) {
            QueryPerformanceCounter(&t0);
            for (int n = 0; n < 100; ++n) benchmark_sink = read(0, 0, 0, w.key);
            QueryPerformanceCounter(&t1);
            redirected.push_back(ns() / 100);
            QueryPerformanceCounter(&t0);
            for (int n = 0; n < 100; ++n) benchmark_sink = own(0, 0, 0, w.key);
            QueryPerformanceCounter(&t1);
            stock.push_back(ns() / 100);
        }
        // What one key-state query costs the game's process (the step asks
        // the system for the mouse buttons and the navigation keys).
        std::vector<double> key_state;
        for (int i = 0; i < 200; ++i) {
            QueryPerformanceCounter(&t0);
            for (int n = 0; n < 10; ++n) benchmark_key = GetAsyncKeyState(0x26 + (n & 1));
            QueryPerformanceCounter(&t1);
            key_state.push_back(ns() / 10);
        }
        auto at = [](std::vector<double>& v, double q) {
            std::sort(v.begin(), v.end());
            return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
        };
        const auto per_step = [&](std::uint64_t n, std::size_t of) {
            return static_cast<double>(n) / static_cast<double>(of);
        };
        char text[500];
        std::snprintf(text, sizeof text,
                      "step_median_us=%.2f step_p99_us=%.2f steps=%zu read_stock_ns=%.1f read_redirected_ns=%.1f "
                      "read_added_ns=%.1f key_state_query_ns=%.0f key_queries_per_step=%.2f "
                      "window_queries_per_step=%.2f cursor_queries_per_step=%.2f cursor_queries_per_menu_step=%.2f "
                      "key_queries_per_menu_step=%.2f\n",
                      at(steps, 0.5) / 1000, at(steps, 0.99) / 1000, steps.size(), at(stock, 0.5),
                      at(redirected, 0.5), at(redirected, 0.5) - at(stock, 0.5), at(key_state, 0.5),
                      per_step(on_foot.keys, steps.size()), per_step(on_foot.windows, steps.size()),
                      per_step(on_foot.cursors, steps.size()), per_step(in_menu.cursors, 200),
                      per_step(in_menu.keys, 200));
        return text;
    }
    static inline const GameValue* volatile benchmark_sink = nullptr;
    static inline volatile short benchmark_key = 0;

    // The game's binding of one pad entry in `mapping` (the binding and its
    // entry at ENTER_BINDING_RVA).
    void place_game_binding(std::uint64_t mapping, std::uint32_t pad_code) {
        const std::uint32_t entries = ENTER_BINDING_RVA + 0x10;
        const std::uint32_t counts[2] = {1, 1};
        game.place(ENTER_BINDING_RVA, counts);
        game.place<std::uint64_t>(ENTER_BINDING_RVA + 8, game.base() + entries);
        const std::uint32_t entry[3] = {pad_code, PAD_ENTRY_TAG, 0x42};
        game.place(entries, entry);
        const auto at = static_cast<std::uint32_t>(mapping - game.base());
        game.place<std::uint64_t>(at + 0x10, game.base() + ENTER_BINDING_RVA);
        game.place<std::uint32_t>(at + 0x18, 0x20000 | ENTER);
    }

    // The game's own mapper: the action is on while a key entry of the
    // mapping's binding names a key down in this frame's key buffer (the
    // pad's entries are never down here).
    bool mapper_reads(std::uint64_t mapping) const {
        std::uint64_t binding;
        std::memcpy(&binding, reinterpret_cast<const void*>(mapping + 0x10), sizeof binding);
        std::uint32_t count;
        std::uint64_t entries;
        std::memcpy(&count, reinterpret_cast<const void*>(binding + 4), sizeof count);
        std::memcpy(&entries, reinterpret_cast<const void*>(binding + 8), sizeof entries);
        for (std::uint32_t i = 0; i < count && i < 4; ++i) {
            std::uint32_t entry[3];
            std::memcpy(entry, reinterpret_cast<const void*>(entries + 12 * i), sizeof entry);
            if (entry[1] == KEY_ENTRY_TAG && entry[0] < 256 && keys[entry[0]] != 0) return true;
        }
        return false;
    }

    // The menu's UI frame: a message of its UI system, then the frame job
    // through its first caller; the button the game's focus went to.
    void ui_frame() {
        ui_pages::send_message(ui.address(pause.ui_system), frame_number, 1, 2);
        reinterpret_cast<void (*)(std::uint64_t)>(game.base() + GAME_UI_FRAME_JOB_CALLERS[0])(0xA);
        for (const UiCall& c : ui.calls_of({UiFn::CtrlFocus})) {
            ++focus_calls;
            for (std::size_t i = 0; i < pause.buttons.size(); ++i) {
                const int node = ui.row_in(ui.row_in(pause.buttons[i], CONTROLLER_HOLDER), HOLDER_NODE);
                if (c.request[0] == ui.address(node)) focused_button = static_cast<int>(i);
            }
        }
        ui.clear_calls();
    }

    // Where a point of the menu (UI units) is on the screen, for the script's pointer.
    static POINT on_screen(HWND window, float ux, float uy) {
        RECT client{};
        GetClientRect(window, &client);
        POINT p{static_cast<LONG>(ux / 1920 * static_cast<float>(client.right)),
                static_cast<LONG>(uy / 1080 * static_cast<float>(client.bottom))};
        ClientToScreen(window, &p);
        return p;
    }

    float yaw() const {
        float v;
        std::memcpy(&v, camera, 4);
        return v;
    }

    // The key cap the game's prompt shows for `token` ("~INPUT_...~"); 0 for none.
    std::uint32_t prompt_icon(const char* token) {
        g_stock[STOCK_TOKEN_RESOLVER].writes_list = true;
        g_stock[STOCK_TOKEN_RESOLVER].list = StandinIconList{};
        g_stock[STOCK_TOKEN_RESOLVER].answer = 0;
        StandinIconList list{};
        if (!enter_token_resolver(game.base(), BRANCH_TOKEN_RESOLVER_1, token, &list) || list.count == 0) return 0;
        return list.icons[0];
    }

    // One game frame: the game's own look at the keys, its input update,
    // its reads of the watched actions, its camera's look.
    void frame() {
        const double t = now_ms();
        if (last_frame_ms != 0 && t - last_frame_ms > worst_gap_ms) {
            worst_gap_ms = t - last_frame_ms;
            worst_gap_frame = frame_number + 1;
        }
        ++frame_number;
        // The game's keyboard device fills its key-state buffer for the
        // frame, as the game does before its input update.
        for (int vk = 1; vk < 256; ++vk) keys[vk] = (GetAsyncKeyState(vk) & 0x8000) != 0 ? 0x80 : 0;
        game.place_bytes(KEY_BUFFERS_RVA, keys);
        game.place_bytes(KEY_BUFFERS_RVA + 256, keys);
        meter_ui::frame();
        if (map_open) map_game::map_frame(game);
        game.place<std::uint32_t>(GAME_FRAME_COUNTER, ++game_frame);
        // A press's times are the input updates' (the runtime's step reads
        // its clock there): the look at the keys before may take long on a
        // busy machine, each key a server round trip.
        const double u = now_ms();
        for (Watch* x : watches) {
            const bool down = keys[x->vk] != 0;
            if (down && !x->was_down) {
                ++x->presses;
                x->pressed = frame_number;
                x->pressed_ms = u;
                x->read = 0;
                x->value = 0;
                if (x->was_on && x->on_frame + 1 == frame_number) {
                    x->read = x->on_frame;
                    x->value = x->on_value;
                    x->read_ms = x->on_ms;
                    x->before_read_ms = x->before_on_ms;
                }
            }
            x->was_down = down;
        }
        input_update();
        for (std::size_t i = 0; i < pool_reads; ++i) read(0, 0, 0, pool_keys[i]);
        if (episode_list)
            for (std::uint64_t key : episode_keys) read(0, 0, 0, key);
        // The pad reader: each button through its site, none pressed on the pad.
        g_pad_pressed = 0;
        for (std::uint32_t b = 0; b < std::size(GAME_PAD_BUTTON_SITES); ++b)
            reinterpret_cast<PadButtonCaller>(game.base() + plain_caller(GAME_PAD_BUTTON_SITES[b]))(0, b, 0);
        for (Watch* x : watches) {
            const GameValue* v = x->key != 0 ? read(0, 0, 0, x->key) : nullptr;
            const bool on = x->mapping != 0 ? mapper_reads(x->mapping)
                            : x->key != 0   ? v != nullptr && v->source == RUNTIME_SOURCE && v->value != 0.0f
                                            : g_pad_pressed != 0;
            if (on && !x->was_on) {
                x->on_frame = frame_number;
                x->on_value = v != nullptr ? v->value : 0.0f;
                x->on_ms = u;
                x->before_on_ms = last_update_ms;
                if (x->pressed != 0 && x->read == 0 && keys[x->vk] != 0) {
                    x->read = x->on_frame;
                    x->value = x->on_value;
                    x->read_ms = x->on_ms;
                    x->before_read_ms = x->before_on_ms;
                }
            }
            x->was_on = on;
        }
        look(reinterpret_cast<std::uintptr_t>(camera));
        if (g_in_menu.load() && !map_open) ui_frame();
        last_frame_ms = t;
        last_update_ms = u;
    }
};

// The page-aligned span [rva, rva + size) made unreadable or readable again.
void protect(const GameImage& game, std::uint32_t rva, std::uint32_t size, bool readable) {
    const std::uint32_t first = rva & ~0xFFFu, end = (rva + size + 0xFFF) & ~0xFFFu;
    DWORD old = 0;
    VirtualProtect(game.at(first), end - first, readable ? PAGE_EXECUTE_READWRITE : PAGE_NOACCESS, &old);
}

std::string take_command(const std::string& path) {
    std::string text = read_file(path);
    if (text.empty()) return {};
    DeleteFileA(path.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// `played --trace FILE --command FILE --stop FILE --bench FILE`: the played game until the stop file appears.
void played(Expect& expect, const std::vector<std::string>& args) {
    const std::string trace = option(args, "--trace"), command = option(args, "--command"),
                      stop = option(args, "--stop"), bench_file = option(args, "--bench");
    const GameImage loaded = GameImage::current();
    const ExceptionDirectory load = loaded.swap_exception_directory({0, 0});
    loaded.swap_exception_directory(load);
    PlayedGame p;
    GameImage& game = p.game;
    append_padded_functions(game, load);

    // Before the runtime binds the system's query functions.
    expect.that(query_count::install(), "the key, window and cursor queries are counted");
    // The game's first UI file lookup starts the controls.
    const auto lookup = reinterpret_cast<LookupFn>(game.base() + GAME_UI_FILE_LOOKUP_CALLER);
    expect.that(lookup(1, "input_icons.gfx", 3, 4) != 0, "the key caps' library is looked up");
    const std::string folder = folder_of_exe();
    const std::string log = read_file(folder + "marlinox.log");
    if (!expect.that(log.find("controls: started (their log: marlinox-run1.log)") != std::string::npos,
                     "the first lookup started the controls")) {
        expect.note("marlinox.log:\n" + log);
        return;
    }

    HWND window = open_played_window();
    devtools_scenery::EquippedWriter writer(p.player);
    int watched = 0;  // 1: the recording's watch caught the writer in both slots
    std::string state = "foot", last;
    bool unreadable = false;
    std::uint64_t recreated = 0;
    double next_prompt_ms = 0;
    std::uint32_t prompt = 0;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (exists(stop)) break;
        p.frame();
        if (p.frame_number % 3 == 0) {
            const std::string c = take_command(command);
            if (c == "car" || c == "foot") {
                scenery::in_car = c == "car";
                state = c;
            } else if (c == "menu" || c == "menu-closed") {
                p.screen_up(c == "menu");
                g_in_menu = c == "menu";
                state = c == "menu" ? "menu" : (scenery::in_car ? "car" : "foot");
            } else if (c == "map" || c == "map-closed") {
                // The open map takes the gameplay pad away, as the game's menus do.
                p.map_open = c == "map";
                g_in_menu = p.map_open;
            } else if (c.starts_with("kind ")) {
                // The car becomes another kind of vehicle.
                game.place<std::uint8_t>(CAR_RVA + VEHICLE_KIND, static_cast<std::uint8_t>(std::stoi(c.substr(5))));
            } else if (c == "passenger" || c == "driver") {
                g_passenger = c == "passenger";
            } else if (c == "window") {
                // The game's window goes away and a new one takes its place.
                const double t0 = now_ms();
                DestroyWindow(window);
                const double t1 = now_ms();
                window = open_played_window();
                const double t2 = now_ms();
                ++recreated;
                char took[120];
                std::snprintf(took, sizeof took, "the window destroyed in %.0f ms, a new one open in %.0f ms", t1 - t0,
                              t2 - t1);
                expect.note(took);
                // Wine under a display without a window manager takes two
                // seconds to destroy the window in front, hooked or not: the
                // game's own wait, not one of the runtime's.
                p.last_frame_ms = 0;
            } else if (c == "unreadable" || c == "readable") {
                unreadable = c == "unreadable";
                protect(game, GAME_ACTION_TABLE_RVA, sizeof ACTION_HASHES, !unreadable);
                protect(game, SCREEN_OBJECT_RVA, 0x100, !unreadable);
            } else if (c == "pool-ball" || c == "pool-cue" || c == "pool-off") {
                // At the pool table: placing the cue ball, then setting up the shot; then away.
                p.pool_reads = c == "pool-ball" ? 3 : c == "pool-cue" ? 4 : 0;
            } else if (c == "episodes" || c == "episodes-closed") {
                p.episode_list = c == "episodes";
            } else if (c == "timeline") {
                watched = devtools_scenery::writer_hit_both_slots(read_file(folder + "marlinox-timeline-1.txt"),
                                                                  game.base())
                              ? 1
                              : 2;
            } else if (c == "bench") {
                const std::string result = p.bench();
                p.last_frame_ms = 0;  // the measured frames are not the game's
                expect.note("inside the game under Wine, DEFAULT_INI, ten keys held: " + result);
                if (FILE* f = std::fopen(bench_file.c_str(), "wb")) {
                    std::fputs(result.c_str(), f);
                    std::fclose(f);
                }
            } else if (!c.empty()) {
                expect.that(false, "known command " + c);
            }
        }
        const POINT button = PlayedGame::on_screen(window, BUTTON_X, BUTTON_Y);
        const POINT nothing = PlayedGame::on_screen(window, NOTHING_X, NOTHING_Y);
        const double t = now_ms();
        if (t >= next_prompt_ms) {
            prompt = p.prompt_icon("~INPUT_INTERACT_POS~");
            next_prompt_ms = t + 100;
        }
        int map_pans, map_projects;
        float map_pan_y;
        double map_zoom;
        {
            std::lock_guard guard(map_game::record.lock);
            map_pans = map_game::record.pans;
            map_projects = map_game::record.projects;
            map_pan_y = map_game::record.pan_y;
            map_zoom = map_game::record.zoom_product;
        }
        char line[1800];
        int n = std::snprintf(line, sizeof line, "state=%s down=", state.c_str());
        // The keys the game's own look found down this frame, by their codes.
        const int keys_at = n;
        for (int vk = 1; vk < 256; ++vk)
            if (p.keys[vk] != 0 && n < 200) n += std::snprintf(line + n, sizeof line - n, n == keys_at ? "%02X" : ",%02X", vk);
        if (n == keys_at) n += std::snprintf(line + n, sizeof line - n, "-");
        for (const Watch* x : p.watches) {
            const double hold = x->read != 0 ? x->read_ms - x->pressed_ms : -1;
            const double before = x->read != 0 ? x->before_read_ms - x->pressed_ms : -1;
            n += std::snprintf(line + n, sizeof line - n,
                               " %s_presses=%llu %s_key=%llu %s_read=%llu %s_at=%.0f %s_before=%.0f %s_value=%g",
                               x->name, static_cast<unsigned long long>(x->presses), x->name,
                               static_cast<unsigned long long>(x->pressed), x->name,
                               static_cast<unsigned long long>(x->read), x->name, hold, x->name, before, x->name,
                               static_cast<double>(x->value));
        }
        n += std::snprintf(line + n, sizeof line - n, " yaw=%.5f map_pans=%d map_pan_y=%.3f map_zoom=%.3f map_projects=%d",
                           p.yaw(), map_pans, map_pan_y, map_zoom, map_projects);
        std::snprintf(line + n, sizeof line - n,
                      " prompt=%u meter_views=%llu meter_shows=%llu windows=%llu unreadable=%d longest_ms=%.0f "
                      "longest_before=%llu menu_focus=%d menu_focus_calls=%llu menu_clicks=%u button_x=%ld button_y=%ld "
                      "nothing_x=%ld nothing_y=%ld zoom_keys=%u watched=%d alive=%llu\n",
                      prompt, static_cast<unsigned long long>(meter_ui::seen.views.load()),
                      static_cast<unsigned long long>(meter_ui::seen.shows.load()),
                      static_cast<unsigned long long>(recreated), unreadable ? 1 : 0, p.worst_gap_ms,
                      static_cast<unsigned long long>(p.worst_gap_frame), p.focused_button,
                      static_cast<unsigned long long>(p.focus_calls), mapper_scenery::key_downs[SPACE].load(),
                      button.x, button.y, nothing.x, nothing.y, mapper_scenery::key_downs[F17].load(), watched,
                      static_cast<unsigned long long>(p.frame_number / 30));
        if (line != last) {
            last = line;
            if (FILE* f = std::fopen(trace.c_str(), "ab")) {
                std::fputs(line, f);
                std::fclose(f);
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 15, QS_ALLINPUT);
    }
    // The slow steps write the run log out.
    for (int i = 0; i < 40; ++i) {
        p.frame();
        Sleep(16);
    }
    writer.end();
    DestroyWindow(window);
    expect.note("frames: " + std::to_string(p.frame_number) + ", the longest between two: " +
                std::to_string(static_cast<int>(p.worst_gap_ms)) + " ms");
}

const ScenarioRegistration REGISTER_PLAYED{{"played", "--trace FILE --command FILE --stop FILE --bench FILE", played}};

}  // namespace
}  // namespace mx::standin
