// The lockpick minigame told from the game's own reads, run with the controls
// probe in the FidelityFX loader's place: the game's lookup answers objects
// for GAME_MENU_ACCEPT and LOCKPICK_RIGHT_LR, and its frames read them
// through the redirected main action-value site, which both drives the steps
// and stamps the minigame's read ticks. With no player the state is `menu`.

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

constexpr std::uint32_t ACTION_LIST_RVA = 0xAB77BD8;
constexpr std::uint32_t CONTROL_SCHEME_RVA = 0xAB7A315;
constexpr std::uint32_t ACTION_MAPPINGS_RVA = 0xAB7A320;
constexpr std::uint32_t ACTION_LOOKUP_RVA = 0x501BDD0;
constexpr std::uint32_t GAME_FRAME_RVA = 0xA95835C;
constexpr std::uint8_t SCHEME = 2;

// The two actions the game reads: one of the menu's, one of the lockpick's.
constexpr std::uint32_t ACTIONS[2] = {425, 353};  // GAME_MENU_ACCEPT, LOCKPICK_RIGHT_LR
constexpr std::uint16_t IDS[2] = {9, 10};

using ValueRecord = GameValueRecord;

// An action object: its key is the object + 0xD0, which holds a flag and
// the pointer to its value record.
struct alignas(64) ActionObject {
    std::uint8_t bytes[0x200] = {};
    ValueRecord record = {0x51, 0.0f, 0x52, 0.0f, {}};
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
        if (code.rva == ACTION_LOOKUP_RVA) game.place_function(code.rva + code.length, &object_of);
}

using ReadCaller = const ValueRecord* (*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return lines.size();
}

// `controls-lockpick`: ten frames of menu reads, ten of lockpick reads, ten
// of menu reads again: the minigame opens on the lockpick reads and closes
// seven ticks after the last one.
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

    std::uint32_t frame_counter = 0;
    auto frames = [&](int count, int object) {
        const std::uint64_t key = reinterpret_cast<std::uint64_t>(action_list.objects[object].bytes) + 0xD0;
        for (int f = 0; f < count; ++f) {
            image.place<std::uint32_t>(GAME_FRAME_RVA, ++frame_counter);
            for (int i = 0; i < 16; ++i) read(0, 0, 0, key);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    };
    frames(10, 0);
    frames(10, 1);
    frames(30, 0);  // the first slow step writes the log out

    const std::string log = read_file(folder + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    const std::vector<std::string> lines = run_log_messages(log);
    const std::size_t open =
        index_of(lines, "MINIGAME open: mouse = right stick, WASD = left stick ([minigame] keys too) (menu)");
    const std::size_t closed = index_of(lines, "MINIGAME closed (menu)");
    expect.that(open < lines.size(), "the lockpick reads open the minigame");
    expect.that(closed < lines.size() && closed > open, "it closes after the last lockpick read");
}

const ScenarioRegistration REGISTER_CONTROLS_LOCKPICK{{"controls-lockpick", "", controls_lockpick}};

}  // namespace
}  // namespace mx::standin
