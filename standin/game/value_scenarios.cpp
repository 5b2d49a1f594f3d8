// Scenarios of the controls' action-value and pad-reader redirects, run with
// the controls probe in the FidelityFX loader's place. The game carries every
// redirected site, callers around the action-value, pressed-bit and pad
// sites, one action object (GAME_MENU_ACCEPT's) behind its lookup, and its
// key buffers; with no player the state is `menu`.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin/value_code.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
constexpr std::uint32_t KEY_INDEX_RVA = 0x9AB1AE8;
constexpr std::uint32_t ACTION_LIST_RVA = 0xAB77BD8;
constexpr std::uint32_t CONTROL_SCHEME_RVA = 0xAB7A315;
constexpr std::uint32_t ACTION_MAPPINGS_RVA = 0xAB7A320;
constexpr std::uint32_t ACTION_LOOKUP_RVA = 0x501BDD0;
constexpr std::uint32_t GAME_MENU_ACCEPT = 425;
constexpr std::uint16_t ACCEPT_ID = 9;
constexpr std::uint8_t SCHEME = 2;
constexpr std::uint8_t KEY_K = 0x4B;
constexpr std::uint32_t GAME_SOURCE = 0x51, GAME_PREVIOUS_SOURCE = 0x52;
constexpr std::uint32_t RUNTIME_SOURCE = 0xF000FF;

using ValueRecord = GameValueRecord;

// The action list: GAME_MENU_ACCEPT's object (key = object + 0xD0, which
// holds a flag and the pointer to its value record).
struct alignas(64) ActionList {
    std::uint8_t object[0x200] = {};
    ValueRecord record = {GAME_SOURCE, 0.0f, GAME_PREVIOUS_SOURCE, 0.0f, {}};
};
ActionList action_list;

std::uint64_t object_of(std::uint64_t list, std::uint8_t scheme, std::uint16_t id, std::uint8_t flag) {
    if (list != reinterpret_cast<std::uint64_t>(&action_list) || scheme != SCHEME || id != ACCEPT_ID || flag == 0)
        return 0;
    return reinterpret_cast<std::uint64_t>(action_list.object);
}

std::uint64_t accept_key() { return reinterpret_cast<std::uint64_t>(action_list.object) + 0xD0; }

bool frame_line_ends_with(const std::string& log, const std::string& tail) {
    for (const std::string& l : run_log_messages(log))
        if (l.starts_with("FRAME ") && l.ends_with(tail)) return true;
    return false;
}

void place_game(const GameImage& game) {
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});
    place_controls_game_code(game, game.base());
    place_value_read_callers(game);
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});

    const std::uint32_t has_record = 1;
    const std::uint64_t record = reinterpret_cast<std::uint64_t>(&action_list.record);
    std::memcpy(action_list.object + 0xD4, &has_record, 4);
    std::memcpy(action_list.object + 0xD8, &record, 8);
    game.place<std::uint64_t>(ACTION_LIST_RVA, reinterpret_cast<std::uint64_t>(&action_list));
    game.place<std::uint8_t>(CONTROL_SCHEME_RVA, SCHEME);
    const std::uint8_t mapping[4] = {ACCEPT_ID, 0, 1, 0};
    game.place(ACTION_MAPPINGS_RVA + 4 * GAME_MENU_ACCEPT, mapping);
    // The lookup's body sits behind its checked bytes, as in the game.
    for (const StandinCode& code : GAME_STOCK_CODE)
        if (code.rva == ACTION_LOOKUP_RVA) game.place_function(code.rva + code.length, &object_of);
    game.place<std::uint32_t>(KEY_INDEX_RVA, 0);
}

using InputUpdateCaller = void (*)();
using ReadCaller = const ValueRecord* (*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);
using StickCaller = void (*)(std::uint64_t, float, float);

struct Game {
    GameImage image = GameImage::current();
    InputUpdateCaller input_update = nullptr;
    ReadCaller read = nullptr;
    StickCaller second_stick = nullptr;
    std::uint32_t frame_counter = 0;

    Game() {
        place_game(image);
        input_update = reinterpret_cast<InputUpdateCaller>(image.base() + GAME_INPUT_UPDATE_CALLER);
        read = reinterpret_cast<ReadCaller>(image.base() + action_value_caller(GAME_ACTION_VALUE_MAIN_SITE));
        second_stick = reinterpret_cast<StickCaller>(image.base() + plain_caller(GAME_SECOND_STICK_SITE));
    }
    void hold_k(bool down) {
        std::uint8_t keys[256] = {};
        keys[KEY_K] = down ? 0x80 : 0;
        image.place(KEY_BUFFERS_RVA, keys);
    }
    ValueRecord read_accept() { return *read(0, 0, 0, accept_key()); }
    void next_game_frame() { image.place<std::uint32_t>(0xA95835C, ++frame_counter); }
};

bool start(Expect& expect) {
    auto start = reinterpret_cast<std::uint64_t (*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return false;
    return expect.that((start() & 1) == 1, "the controls started");
}

std::string describe(const ValueRecord& r) {
    return std::to_string(r.value) + " source " + hex(r.source) + ", previous " + std::to_string(r.previous) +
           " source " + hex(r.previous_source);
}

// `controls-values input-update`: K held in the game's key buffer for one
// frame reaches the game's read of GAME_MENU_ACCEPT through the main site as
// 1.0 from the runtime; the next frame shows the release, the one after it
// the game's own value and source. `pad`: the input update never comes; the
// pad reader's second stick drives the steps. `action-reads`: neither comes;
// the game's action reads drive them.
void controls_values(Expect& expect, const std::vector<std::string>& args) {
    const std::string source = args.empty() ? "" : args[0];
    if (!expect.that(source == "input-update" || source == "pad" || source == "action-reads", "usage")) return;
    const std::string folder = folder_of_exe();
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[menu]\nK = GAME_MENU_ACCEPT\n";
    Game game;
    game.hold_k(false);
    if (!start(expect)) return;

    auto frame = [&] {
        game.next_game_frame();
        if (source == "input-update") game.input_update();
        if (source != "action-reads") game.second_stick(0, 0.0f, 0.0f);
        ValueRecord r{};
        for (int i = 0; i < 64; ++i) r = game.read_accept();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        return r;
    };

    if (source == "input-update") {
        for (int i = 0; i < 10; ++i) frame();
        game.hold_k(true);
        const ValueRecord held = frame();
        expect.that(held.value == 1.0f && held.source == RUNTIME_SOURCE, "K held reads 1.0 from the runtime: " + describe(held));
        game.hold_k(false);
        const ValueRecord released = frame();
        expect.that(released.value == 0.0f && released.source == GAME_SOURCE && released.previous == 1.0f &&
                        released.previous_source == RUNTIME_SOURCE,
                    "the next frame shows the release: " + describe(released));
        const ValueRecord after = frame();
        expect.that(after.value == 0.0f && after.source == GAME_SOURCE && after.previous == 0.0f &&
                        after.previous_source == GAME_PREVIOUS_SOURCE,
                    "the one after it the game's own value and source: " + describe(after));
    }
    // The first statistics line comes with the first slow step.
    for (int i = 0; i < 40; ++i) frame();

    const std::string log = read_file(folder + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    const char* tail = source == "input-update" ? " from the input update)"
                       : source == "pad"        ? " from the pad update)"
                                                : " from the camera / action reads)";
    expect.that(frame_line_ends_with(log, tail), std::string("a FRAME statistics line names") + tail);
}

const ScenarioRegistration REGISTER_CONTROLS_VALUES{{"controls-values", "input-update|pad|action-reads", controls_values}};

}  // namespace
}  // namespace mx::standin
