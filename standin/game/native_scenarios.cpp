// Scenarios of the native key bindings in the game's own input mapper, run
// with the controls probe in the FidelityFX loader's place while the game's
// frame thread calls its input update: the stand-in mapper (its store, the
// per-action key words, the lookup behind its checked bytes, the allocator,
// the routing rebuild) holds one mapping of ENTER and one hidden mapping
// that the game walks through a redirected mapping-lookup site.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_frames.h"
#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// The game's input mapper as the runtime reaches it.
constexpr std::uint32_t MAPPER_STORE_POINTER_RVA = 0xAB77BD8;
constexpr std::uint32_t SCHEME_RVA = 0xAB7A315;
constexpr std::uint32_t HOLD_RVA = 0xAB7A318;
constexpr std::uint32_t ACTION_KEYS_RVA = 0xAB7A320;
constexpr std::uint32_t LOOKUP_RVA = 0x501BDD0;
constexpr std::uint32_t ALLOCATOR_RVA = 0x4D9C140;
constexpr std::uint32_t REBUILD_RVA = 0x1BA5250;
constexpr std::uint32_t PLAYER_MAPPER_RVA = 0xAB77B90;
constexpr std::uint32_t MAPPER_STORE_RVA = 0xA403000;  // the store object, in the room

// A mapping-lookup site the catch accepts: the call at 0x1D688A, in a caller
// of its own that points R12 at its mapping slot and R8 at the scheme code.
constexpr std::uint32_t WALK_SITE = 0x1D688A;

constexpr std::uint16_t ENTER = 0x032;  // INPUT_ENTER's row in the action table
constexpr std::uint8_t SCHEME = 1;

struct Entry {
    std::uint32_t code, tag, detail;
};
struct Binding {
    std::uint32_t written_count, count;
    std::uint64_t entries;
};
struct alignas(16) Mapping {
    std::uint64_t unused[2] = {};
    std::uint64_t binding = 0;
    std::uint32_t id = 0;
    std::uint32_t pad = 0;
};
struct alignas(16) MappingList {
    std::uint32_t unused = 0;
    std::uint32_t count = 0;
    std::uint64_t items = 0;
    std::uint64_t item[8] = {};
};

struct Mapper {
    std::uint64_t store = 0;
    MappingList enter_list;
    Mapping enter, hidden;
    alignas(16) Entry enter_entries[1] = {{0x1234, 7, 0x42}};
    alignas(16) Entry hidden_entries[1] = {{0x3000, 7, 0x43}};
    Binding enter_binding{}, hidden_binding{};
    alignas(16) std::uint8_t arena[4096] = {};
    std::atomic<std::uint32_t> arena_used{0};
    std::atomic<std::uint64_t> rebuilt_with{0};
    std::atomic<std::uint32_t> rebuilds{0};
    // What the walk hands the lookup.
    std::uint64_t walked = 0;
    std::uint32_t walked_code = 0x3000;
};
Mapper mapper;

std::uint64_t lookup(std::uint64_t store, std::uint8_t scheme, std::uint16_t key, std::uint8_t kind) {
    if (store != mapper.store || scheme != SCHEME || key != ENTER || kind != 1) return 0;
    return reinterpret_cast<std::uintptr_t>(&mapper.enter_list);
}

std::uint64_t allocate(std::uint64_t, std::uint64_t size) {
    std::uint32_t at = mapper.arena_used.fetch_add(static_cast<std::uint32_t>((size + 15) & ~15ull));
    if (at + size > sizeof mapper.arena) return 0;
    return reinterpret_cast<std::uintptr_t>(mapper.arena + at);
}

void rebuild(std::uint64_t player_mapper) {
    mapper.rebuilt_with.store(player_mapper);
    mapper.rebuilds.fetch_add(1);
}

std::uint64_t binding_in(const Mapping& m) { return __atomic_load_n(&m.binding, __ATOMIC_ACQUIRE); }

void place_mapper(const GameImage& game) {
    mapper.store = game.base() + MAPPER_STORE_RVA;
    game.place<std::uint64_t>(MAPPER_STORE_POINTER_RVA, mapper.store);
    game.place<std::uint8_t>(SCHEME_RVA, SCHEME);
    game.place<std::uint8_t>(HOLD_RVA, 0);
    const std::uint8_t key_word[4] = {ENTER & 0xFF, ENTER >> 8, 1, 0};
    game.place_bytes(ACTION_KEYS_RVA + 4 * ENTER, key_word);
    for (const StandinCode& code : GAME_STOCK_CODE)
        if (code.rva == LOOKUP_RVA) game.place_function(code.rva + code.length, &lookup);
    game.place_function(ALLOCATOR_RVA, &allocate);
    game.place_function(REBUILD_RVA, &rebuild);

    mapper.enter_binding = {1, 1, reinterpret_cast<std::uintptr_t>(mapper.enter_entries)};
    mapper.enter.binding = reinterpret_cast<std::uintptr_t>(&mapper.enter_binding);
    mapper.enter.id = 0x20032;
    mapper.enter_list.count = 1;
    mapper.enter_list.items = reinterpret_cast<std::uintptr_t>(mapper.enter_list.item);
    mapper.enter_list.item[0] = reinterpret_cast<std::uintptr_t>(&mapper.enter);

    mapper.hidden_binding = {1, 1, reinterpret_cast<std::uintptr_t>(mapper.hidden_entries)};
    mapper.hidden.binding = reinterpret_cast<std::uintptr_t>(&mapper.hidden_binding);
    mapper.hidden.id = 0x20600;
    mapper.walked = reinterpret_cast<std::uintptr_t>(&mapper.hidden);
}

// push r12; mov r12, &walked; mov r8, &walked_code; sub rsp, 20h; <the site's
// call>; add rsp, 20h; pop r12; ret.
using WalkCaller = void (*)();
WalkCaller place_walk_caller(const GameImage& game) {
    std::uint8_t enter[26] = {0x41, 0x54, 0x49, 0xBC};
    std::uint64_t slot = reinterpret_cast<std::uintptr_t>(&mapper.walked);
    std::uint64_t code = reinterpret_cast<std::uintptr_t>(&mapper.walked_code);
    std::memcpy(enter + 4, &slot, 8);
    enter[12] = 0x49;
    enter[13] = 0xB8;
    std::memcpy(enter + 14, &code, 8);
    const std::uint8_t reserve[4] = {0x48, 0x83, 0xEC, 0x20};
    std::memcpy(enter + 22, reserve, 4);
    const std::uint8_t leave[7] = {0x48, 0x83, 0xC4, 0x20, 0x41, 0x5C, 0xC3};
    game.place_bytes(WALK_SITE - sizeof enter, enter);
    game.place_bytes(WALK_SITE + 5, leave);
    return reinterpret_cast<WalkCaller>(game.base() + WALK_SITE - sizeof enter);
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Waits up to `limit` for `done`; the time it took, or -1. A wait whose
// check says no time has the generous limit: a busy machine only makes it longer.
constexpr std::chrono::milliseconds GENEROUS{30000};
template <class Done>
long long wait_for(Done done, std::chrono::milliseconds limit) {
    auto begun = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - begun > limit) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
}

std::string hex_lower(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}

// `controls-native`: `[native] E = ENTER` binds ENTER's mapping at the first
// slow step (the routing rebuilt from the player's input mapper, KEYBIND
// lines in the run log); removing the line puts the game's binding back
// within about 1.5 s; a hidden mapping the game walks through a redirected
// lookup site is rebound at the next slow step, with its DPADMAP line.
void controls_native(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    place_mapper(game);
    WalkCaller walk = place_walk_caller(game);
    auto start = reinterpret_cast<std::uint64_t (*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return;

    const std::string folder = folder_of_exe();
    const std::string log_path = folder + "marlinox-run1.log";
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[native]\nE = ENTER\n";
    const std::uint64_t games_binding = binding_in(mapper.enter);

    GameFrames frames(game);
    expect.that((start() & 1) == 1, "the controls started");
    long long bound = wait_for([&] { return binding_in(mapper.enter) != games_binding; }, GENEROUS);
    if (expect.that(bound >= 0, "ENTER's mapping got a binding of the runtime's")) {
        const auto* ours = reinterpret_cast<const Binding*>(binding_in(mapper.enter));
        const auto* entry = reinterpret_cast<const Entry*>(ours->entries);
        expect.that(ours->count == 1 && ours->written_count == 1 && ours->entries == binding_in(mapper.enter) + 16,
                    "it holds one inline entry");
        expect.that(entry->code == 0x45 && entry->tag == 0xF000 && entry->detail == 0x42,
                    "the entry is E, tag 0xF000, the game's detail");
        // The rebuild comes at the end of the same slow step, after the binding is stored.
        wait_for([&] { return mapper.rebuilt_with.load() == game.base() + PLAYER_MAPPER_RVA; }, GENEROUS);
        expect.that(mapper.rebuilt_with.load() == game.base() + PLAYER_MAPPER_RVA,
                    "the routing rebuild got the player's input mapper");
    }
    wait_for([&] { return has(run_log_messages(read_file(log_path)), "KEYBIND E = ENTER"); }, GENEROUS);
    std::vector<std::string> lines = run_log_messages(read_file(log_path));
    expect.that(has(lines, "KEYBIND 1 actions bound to keys, 0 bound again after the game rebuilt them; routing "
                           "marked for rebuild"),
                "the summary line counts one binding");
    expect.that(has(lines, "KEYBIND E = ENTER"), "the key's line names ENTER");

    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[native]\n";
    long long back = wait_for([&] { return binding_in(mapper.enter) == games_binding; }, std::chrono::milliseconds(2500));
    expect.that(back >= 0 && back <= 1500,
                "the game's binding was back within about 1.5 s (" + std::to_string(back) + " ms)");

    const std::uint64_t hidden_games = binding_in(mapper.hidden);
    walk();
    long long rebound = wait_for([&] { return binding_in(mapper.hidden) != hidden_games; }, GENEROUS);
    if (expect.that(rebound >= 0, "the walked hidden mapping was rebound")) {
        const auto* ours = reinterpret_cast<const Binding*>(binding_in(mapper.hidden));
        const auto* entry = reinterpret_cast<const Entry*>(ours->entries);
        expect.that(ours->count == 1 && entry->code == 0x26 && entry->detail == 0x43, "to Up, with the game's detail");
    }
    const std::string line = "DPADMAP mapping " + hex_lower(reinterpret_cast<std::uintptr_t>(&mapper.hidden)) +
                             " binding 20600 sources [3000]: rebound to Up (native)";
    wait_for([&] { return has(run_log_messages(read_file(log_path)), line); }, GENEROUS);
    const std::string log = read_file(log_path);
    expect.note("marlinox-run1.log:\n" + log);
    lines = run_log_messages(log);
    expect.that(has(lines, "KEYBIND ENTER back to its controller binding"), "the restore line is in the run log");
    expect.that(has(lines, line), "the DPADMAP line is in the run log");
}

const ScenarioRegistration REGISTER_CONTROLS_NATIVE{{"controls-native", "", controls_native}};

}  // namespace
}  // namespace mx::standin
