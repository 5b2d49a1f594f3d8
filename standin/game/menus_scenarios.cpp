// Scenarios of the in-game menus, run with the controls probe in the
// FidelityFX loader's place: the player drives a car; the game's UI screen
// table holds the car menu's screen, up or down as the scenario says; the
// game's input mapper marks the car menu's previous-tab action and the car's
// accelerate action live, through its mapping lookup (behind that
// function's checked bytes, recording every call); the game's frame calls
// its input update, then reads its accelerate action through the action
// read's main site, as its vehicle code does.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin/value_code.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// The player and the car as the controls ask the game for them.
constexpr std::uint32_t PLAYER_RVA = 0xAB56E38;
constexpr std::uint32_t CONTROLLER_OF_RVA = 0x50718B0;
constexpr std::uint32_t VEHICLE_OF_RVA = 0x4DD7510;
constexpr std::uint32_t DRIVER_OF_RVA = 0x4EB3750;
constexpr std::uint32_t GAMEPLAY_CONTROL_RVA = 0xAB778D0;
constexpr std::uint32_t CHARACTER_RVA = 0xA400000;
constexpr std::uint32_t CAR_RVA = 0xA401000;
constexpr std::uint32_t ENTITY_ID = 0x9C;
constexpr std::uint32_t VEHICLE_KIND = 0xFA;  // 0: a car
constexpr std::uint32_t CHARACTER_ID = 0x11;
constexpr std::uint32_t CAR_ID = 0x22;
// The game's two key-state buffers and the index naming the one it fills.
constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
constexpr std::uint32_t KEY_INDEX_RVA = 0x9AB1AE8;
constexpr std::uint8_t TAB = 0x09;

// The UI screen table: a pointer to the table, whose sorted 16-byte entries
// (hash, screen object) are at + 0x20 and their count at + 0x28; a screen
// object's class table holds the screen class at + 0x28, and the object is
// up while its byte at + 0x3A is 2.
constexpr std::uint32_t SCREEN_TABLE_SLOT_RVA = 0x999ABD8;
constexpr std::uint32_t SCREEN_CLASS_RVA = 0x4DF8430;
constexpr std::uint32_t CAR_MENU_SCREEN = 0x4CE02008;
constexpr std::uint32_t SCREEN_TABLE_RVA = 0xA700000;
constexpr std::uint32_t SCREEN_CLASS_TABLE_RVA = 0xA700100;
constexpr std::uint32_t SCREEN_OBJECT_RVA = 0xA700200;
constexpr std::uint32_t SCREEN_ENTRIES_RVA = 0xA700300;

// The input mapper: the action list object, the control scheme, a mapping
// word (id, flag) per action, and the lookup (list, scheme, id, flag) ->
// object. An action's object (list + id x 352) carries its mappings' count
// at + 4 and their pointer array at + 8; the key the game reads the action
// with is the object + 0xD0, and the action's value record hangs at + 0xD8.
constexpr std::uint32_t ACTION_LIST_RVA = 0xAB77BD8;
constexpr std::uint32_t CONTROL_SCHEME_RVA = 0xAB7A315;
constexpr std::uint32_t ACTION_MAPPINGS_RVA = 0xAB7A320;
constexpr std::uint32_t MAPPING_LOOKUP_RVA = 0x501BDD0;
constexpr std::uint32_t INPUT_ENTRY_RVA = 0x41CBF80;
constexpr std::uint32_t KEY_EVENT_RVA = 0x41C94D0;
constexpr std::uint8_t SCHEME = 3;
constexpr std::uint32_t OBJECT_STRIDE = 352;
constexpr std::uint32_t ACTION_KEY = 0xD0;
constexpr std::uint32_t MAPPING_MARK = 0x41;
constexpr std::uint32_t LIST_RVA = 0xA800000;
constexpr std::uint32_t MAPPINGS_RVA = 0xA880000;  // the mapping objects and their pointer arrays

// The two actions by their index in the game's action table.
constexpr std::uint32_t GAME_MENU_TAB_LEFT = 0x1B1;
constexpr std::uint32_t VEH_ACCELERATE = 0x0A5;
constexpr std::uint16_t TAB_LEFT_ID = 21;
constexpr std::uint16_t ACCELERATE_ID = 22;

constexpr std::uint32_t RUNTIME_SOURCE = 0xF000FF;
constexpr std::uint32_t GAME_SOURCE = 0x51;

std::uintptr_t g_base = 0;
std::uint64_t g_lookups = 0;

std::uint64_t controller_of(std::uint64_t character, std::uint32_t) {
    return character == g_base + CHARACTER_RVA ? g_base + GAMEPLAY_CONTROL_RVA : 0;
}
std::uint64_t vehicle_of(std::uint32_t id) { return id == CHARACTER_ID ? g_base + CAR_RVA : 0; }
std::uint64_t driver_of(std::uint32_t id) { return id == CAR_ID ? g_base + CHARACTER_RVA : 0; }

std::uint64_t mapping_lookup(std::uint64_t list, std::uint8_t scheme, std::uint16_t id, std::uint8_t flag) {
    ++g_lookups;
    if (list != g_base + LIST_RVA || scheme != SCHEME || flag == 0) return 0;
    return id == TAB_LEFT_ID || id == ACCELERATE_ID ? list + std::uint64_t{OBJECT_STRIDE} * id : 0;
}
void input_entry(std::uint64_t, std::uint32_t, std::uint32_t, std::uint64_t) {}
void key_event(std::uint64_t, const void*) {}

// The game's value record of an action (its first 48 bytes) and its ring.
struct GameValue {
    std::uint32_t source = 0;
    float value = 0.0f;
    std::uint32_t previous_source = 0;
    float previous = 0.0f;
    std::uint8_t copied[8] = {};
    std::uint32_t capacity = 0;
    std::uint32_t entry_count = 0;
    std::uint64_t entries = 0;
    std::uint32_t head = 0;
    std::uint32_t reserved = 0;
};
struct GameValueRecord {
    GameValue value;
    std::uint8_t ring[8][12];
};

using ReadCaller = const GameValue* (*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t key);

struct CarGame {
    GameImage game = GameImage::current();
    ReadCaller read = nullptr;
    GameValueRecord accelerate{};
    std::uint64_t accelerate_key = 0;

    // Lays out the game; `stock_lookup` false puts other bytes at the
    // lookup's checked code (the recording body stays behind them).
    explicit CarGame(bool stock_lookup) {
        g_base = game.base();
        game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
        place_controls_game_code(game, game.base());
        place_value_read_callers(game);
        game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
        read = reinterpret_cast<ReadCaller>(game.base() + action_value_caller(GAME_ACTION_VALUE_MAIN_SITE));

        game.place_function(CONTROLLER_OF_RVA, &controller_of);
        game.place_function(VEHICLE_OF_RVA, &vehicle_of);
        game.place_function(DRIVER_OF_RVA, &driver_of);
        game.place<std::uint64_t>(PLAYER_RVA, game.base() + CHARACTER_RVA);
        game.place<std::uint32_t>(CHARACTER_RVA + ENTITY_ID, CHARACTER_ID);
        game.place<std::uint32_t>(CAR_RVA + ENTITY_ID, CAR_ID);
        game.place<std::uint8_t>(CAR_RVA + VEHICLE_KIND, 0);
        game.place<std::uint32_t>(KEY_INDEX_RVA, 0);

        game.place<std::uint64_t>(SCREEN_TABLE_SLOT_RVA, game.base() + SCREEN_TABLE_RVA);
        game.place<std::uint64_t>(SCREEN_TABLE_RVA + 0x20, game.base() + SCREEN_ENTRIES_RVA);
        game.place<std::uint16_t>(SCREEN_TABLE_RVA + 0x28, 1);
        game.place<std::uint32_t>(SCREEN_ENTRIES_RVA, CAR_MENU_SCREEN);
        game.place<std::uint64_t>(SCREEN_ENTRIES_RVA + 8, game.base() + SCREEN_OBJECT_RVA);
        game.place<std::uint64_t>(SCREEN_CLASS_TABLE_RVA + 0x28, game.base() + SCREEN_CLASS_RVA);
        game.place<std::uint64_t>(SCREEN_OBJECT_RVA, game.base() + SCREEN_CLASS_TABLE_RVA);
        car_menu_up(false);

        const StandinCode* lookup_code = nullptr;
        for (const StandinCode& code : GAME_STOCK_CODE)
            if (code.rva == MAPPING_LOOKUP_RVA) lookup_code = &code;
        if (!stock_lookup) {
            std::uint8_t other[sizeof lookup_code->bytes];
            std::memset(other, 0x90, sizeof other);
            other[0] = 0xCC;
            game.place_bytes(MAPPING_LOOKUP_RVA, {other, lookup_code->length});
        }
        game.place_function(MAPPING_LOOKUP_RVA + lookup_code->length, &mapping_lookup);
        game.place_function(INPUT_ENTRY_RVA, &input_entry);
        game.place_function(KEY_EVENT_RVA, &key_event);
        game.place<std::uint64_t>(ACTION_LIST_RVA, game.base() + LIST_RVA);
        game.place<std::uint8_t>(CONTROL_SCHEME_RVA, SCHEME);
        accelerate.value.source = GAME_SOURCE;
        accelerate.value.capacity = 8;
        accelerate.value.entries = reinterpret_cast<std::uintptr_t>(accelerate.ring);
        accelerate_key = mark(VEH_ACCELERATE, ACCELERATE_ID, 0, reinterpret_cast<std::uintptr_t>(&accelerate));
        mark(GAME_MENU_TAB_LEFT, TAB_LEFT_ID, 1, 0);
    }

    // The action's mapping word and object, with one mapping marked live;
    // returns the key the game reads the action with.
    std::uint64_t mark(std::uint32_t action, std::uint16_t id, std::uint32_t slot, std::uint64_t record) {
        const std::uint8_t word[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 1, 0};
        game.place(ACTION_MAPPINGS_RVA + 4 * action, word);
        const std::uint32_t object = LIST_RVA + OBJECT_STRIDE * id;
        const std::uint32_t mapping = MAPPINGS_RVA + 0x100 * slot;
        const std::uint32_t pointers = mapping + 0x80;
        game.place<std::uint8_t>(mapping + MAPPING_MARK, 1);
        game.place<std::uint64_t>(pointers, game.base() + mapping);
        game.place<std::uint32_t>(object + 4, 1);
        game.place<std::uint64_t>(object + 8, game.base() + pointers);
        game.place<std::uint32_t>(object + ACTION_KEY + 4, record != 0 ? 1 : 0);
        game.place<std::uint64_t>(object + ACTION_KEY + 8, record);
        return game.base() + object + ACTION_KEY;
    }

    void car_menu_up(bool up) { game.place<std::uint8_t>(SCREEN_OBJECT_RVA + 0x3A, up ? 2 : 1); }

    // One game frame with Tab down or not: the key state the game filled,
    // its input update through the redirected site, then its read of the
    // accelerate action. The window's messages run in between.
    GameValue frame(bool tab) {
        std::uint8_t keys[256] = {};
        if (tab) keys[TAB] = 0x80;
        game.place_bytes(KEY_BUFFERS_RVA, keys);
        game.place_bytes(KEY_BUFFERS_RVA + 256, keys);
        reinterpret_cast<void (*)()>(game.base() + GAME_INPUT_UPDATE_CALLER)();
        const GameValue* value = read(0, 0, 0, accelerate_key);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(16);
        return value != nullptr ? *value : GameValue{};
    }
    // `n` frames; the last one's read.
    GameValue frames(int n, bool tab) {
        GameValue last{};
        for (int i = 0; i < n; ++i) last = frame(tab);
        return last;
    }
};

LRESULT CALLBACK game_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// The game's window, in front: the menus are checked only while it has the
// focus.
HWND open_game_window(Expect& expect) {
    WNDCLASSW c{};
    c.lpfnWndProc = &game_window_procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"MarlinoxStandinMenusGame";
    RegisterClassW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"marlinox menus game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  320, 240, nullptr, nullptr, c.hInstance, nullptr);
    SetForegroundWindow(window);
    // The check's script clicks it in front once it shows.
    for (int i = 0; i < 500 && window != nullptr && GetForegroundWindow() != window; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    expect.that(window != nullptr && GetForegroundWindow() == window, "the game's window is in front");
    return window;
}

std::string describe(const GameValue& v) {
    return "source " + hex(v.source) + " value " + std::to_string(v.value);
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
}

const std::string LOOKUP_WARNING =
    "WARNING: game function 0x14501bdd0 is not as expected; the game's mappings are not read";

// `menus-car [--other-lookup-bytes]`: in the car with the car menu up, Tab
// held is the menu's extra option, and the game's read of its accelerate
// action gives the trigger-pressure level (1, the meter untouched) with the
// runtime's source; once the menu closes, the same Tab gives it nothing
// again. With other bytes at the lookup's checked code, the lookup is never
// called, the run log warns once, and the game's read stays its own.
void menus_car(Expect& expect, const std::vector<std::string>& args) {
    const bool stock = !(args.size() == 1 && args[0] == "--other-lookup-bytes");
    CarGame car(stock);
    HWND window = open_game_window(expect);
    auto start = reinterpret_cast<std::uint64_t (*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return;
    if (!expect.that((start() & 1) == 1, "the controls started")) return;

    GameValue v = car.frames(10, false);  // in the car, the menu down
    expect.that(v.source == GAME_SOURCE, "no key, no menu: the game's own value (" + describe(v) + ")");
    car.car_menu_up(true);
    v = car.frames(10, false);
    expect.that(v.source == GAME_SOURCE, "the menu up, Tab up: the game's own value (" + describe(v) + ")");
    // Tab held for more than the 80 ms between the menu checks.
    v = car.frames(10, true);
    if (stock)
        expect.that(v.source == RUNTIME_SOURCE && v.value == 1.0f,
                    "Tab held in the car menu: the level with the runtime's source (" + describe(v) + ")");
    else
        expect.that(v.source == GAME_SOURCE, "no lookup: Tab held gives the game's own value (" + describe(v) + ")");
    car.car_menu_up(false);
    v = car.frames(10, true);
    expect.that(v.source == GAME_SOURCE && v.value == 0.0f,
                "the menu closed, Tab still held: the game's own value (" + describe(v) + ")");

    car.frames(40, false);  // slow steps flush the run log
    DestroyWindow(window);
    const std::string log = read_file(folder_of_exe() + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    const std::vector<std::string> lines = run_log_messages(log);
    expect.that(count(lines, "STATE car (kind 0)") == 1, "the player is in a car");
    if (stock) {
        expect.that(g_lookups > 0, "the game's lookup was called");
        expect.that(count(lines, LOOKUP_WARNING) == 0, "no warning about the lookup");
    } else {
        expect.that(g_lookups == 0, "the game's lookup was never called (" + std::to_string(g_lookups) + " calls)");
        expect.that(count(lines, LOOKUP_WARNING) == 1, "one warning about the lookup");
    }
}

const ScenarioRegistration REGISTER_MENUS_CAR{{"menus-car", "[--other-lookup-bytes]", menus_car}};

}  // namespace
}  // namespace mx::standin
