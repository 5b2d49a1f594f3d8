// Scenarios of weapons by number key, run with the controls probe in the
// FidelityFX loader's place: the player stands on foot carrying two sidearms
// and a long gun, laid out in the game's room as the game keeps them; the
// game's equip function records every call (after its checked bytes) and
// moves the weapon into the hand; the game's frame calls its input update,
// and the game itself equips through its three call sites.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin/weapon_layout.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// The player's state as the controls ask the game for it.
constexpr std::uint32_t CONTROLLER_OF_RVA = 0x50718B0;
constexpr std::uint32_t VEHICLE_OF_RVA = 0x4DD7510;
constexpr std::uint32_t GAMEPLAY_CONTROL_RVA = 0xAB778D0;
// The game's two key-state buffers and the index naming the one it fills.
constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
constexpr std::uint32_t KEY_INDEX_RVA = 0x9AB1AE8;
// The equip function's checked bytes, then the recording body.
constexpr std::uint32_t EQUIP_CHECKED_LENGTH = 7;
constexpr std::uint32_t UNARMED_DESCRIPTOR = 0xA2719263;
constexpr std::uint32_t EQUIP_RESULT = 7;
// Where the player's objects go in the room.
constexpr std::uint32_t WEAPON_OBJECTS_RVA = 0xA600000;
constexpr std::uint32_t WEAPON_OBJECTS_END = 0xA700000;

constexpr std::uint32_t SIDEARM_A = 0x1A000001;
constexpr std::uint32_t SIDEARM_B = 0x1B000002;
constexpr std::uint32_t LONG_GUN = 0x5C000003;

std::uintptr_t g_base = 0;
WeaponLayout g_player;
std::uint64_t g_frame = 0;  // the game's frames so far; the one in progress while it runs

struct EquipCall {
    std::uint64_t frame;
    DWORD thread;
    std::uint64_t component;
    GameWeaponKey words;
    std::uint32_t zero;
    std::uint8_t descriptor[64];
};
std::vector<EquipCall> g_calls;

std::uint64_t controller_of(std::uint64_t character, std::uint32_t) {
    return character == g_player.player ? g_base + GAMEPLAY_CONTROL_RVA : 0;
}
std::uint64_t vehicle_of(std::uint32_t) { return 0; }

std::uint32_t equip(std::uint64_t component, const std::uint64_t* words, std::uint32_t zero,
                    const std::uint8_t* descriptor) {
    EquipCall call{g_frame, GetCurrentThreadId(), component, {}, zero, {}};
    if (words != nullptr) call.words = {words[0], words[1]};
    std::memcpy(call.descriptor, descriptor, sizeof call.descriptor);
    g_calls.push_back(call);
    if (component == g_player.equipped_component + 0x10) g_player.take_in_hand(call.words);
    return EQUIP_RESULT;
}

// The descriptor the game's equip takes: 2, 3, bytes 13 and 14 set, and the
// unarmed hash at 32 for an unarmed equip.
struct Descriptor {
    std::uint8_t bytes[64] = {2, 0, 0, 0, 3};
    explicit Descriptor(bool unarmed) {
        bytes[13] = bytes[14] = 1;
        const std::uint32_t hash = unarmed ? UNARMED_DESCRIPTOR : 0;
        std::memcpy(bytes + 32, &hash, 4);
    }
};

using EquipCaller = void (*)(std::uint64_t slot_block, const std::uint64_t* words, std::uint32_t zero,
                             const std::uint8_t* descriptor);

// One game frame with exactly `key` down (0: none): the key state the game
// filled, then its input update through the redirected site.
void game_frame(const GameImage& game, std::uint8_t key) {
    std::uint8_t keys[256] = {};
    if (key != 0) keys[key] = 0x80;
    game.place_bytes(KEY_BUFFERS_RVA, keys);
    game.place_bytes(KEY_BUFFERS_RVA + 256, keys);
    ++g_frame;
    reinterpret_cast<void (*)()>(game.base() + GAME_INPUT_UPDATE_CALLER)();
    Sleep(16);
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
}

std::string hash_text(std::uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

// `weapons-equip`: a weapon:3 key in the game's key state equips the first
// sidearm through the game's equip function in that very frame; the game's
// own equip of the second sidearm (and another character's equip, which must
// not count) makes the next press come back to the first; the game's own
// unarmed equip makes the press after that take slot 3's remembered weapon
// again instead of the next one.
void weapons_equip(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    g_base = game.base();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    place_controls_game_code(game, game.base());
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
    game.place_function(CONTROLLER_OF_RVA, &controller_of);
    game.place_function(VEHICLE_OF_RVA, &vehicle_of);
    game.place<std::uint32_t>(KEY_INDEX_RVA, 0);
    game.place_function(GAME_EQUIP + EQUIP_CHECKED_LENGTH, &equip);

    auto room = room_allocator(game, WEAPON_OBJECTS_RVA, WEAPON_OBJECTS_END);
    g_player.build(game, room,
                   {{.hash = SIDEARM_A, .hold_slots = {0, 2}},
                    {.hash = SIDEARM_B, .hold_slots = {0, 2}},
                    {.hash = LONG_GUN, .hold_slots = {0, 4}}});
    const GameWeaponKey a = g_player.item_keys[0], b = g_player.item_keys[1];
    const std::uint64_t slot_block = g_player.equipped_component + 0x10;
    EquipCaller sites[3];
    for (int i = 0; i < 3; ++i)
        sites[i] = reinterpret_cast<EquipCaller>(game.base() + place_site_caller(game, GAME_EQUIP_SITES[i]));

    auto start = reinterpret_cast<std::uint64_t (*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"), "mx_probe_start_controls")));
    if (!expect.that(start != nullptr, "the probe exports mx_probe_start_controls")) return;
    if (!expect.that((start() & 1) == 1, "the controls started")) return;

    const DWORD frame_thread = GetCurrentThreadId();
    // The runtime's equip of `key` in frame `frame`, alone since `from`.
    auto equipped_in = [&](std::size_t from, std::uint64_t frame, GameWeaponKey key, const std::string& what) {
        if (!expect.that(g_calls.size() == from + 1, what + ": one equip call, got " +
                                                         std::to_string(g_calls.size() - from)))
            return;
        const EquipCall& call = g_calls[from];
        expect.that(call.frame == frame, what + ": in the frame the key went down (" + std::to_string(frame) +
                                             "), got " + std::to_string(call.frame));
        expect.that(call.thread == frame_thread, what + ": on the frame's thread");
        expect.that(call.component == slot_block, what + ": on the player's weapon slot block");
        expect.that(call.words == key && call.zero == 0, what + ": with the weapon's words and 0");
        expect.that(std::memcmp(call.descriptor, Descriptor(false).bytes, 64) == 0, what + ": and the descriptor");
        expect.that(g_player.in_hand() == key, what + ": the weapon is in hand");
    };
    // Presses '3' for three frames after a quiet one and lets go.
    auto press_3 = [&](const std::string& what, GameWeaponKey key) {
        game_frame(game, 0);
        const std::size_t from = g_calls.size();
        const std::uint64_t down = g_frame + 1;
        for (int i = 0; i < 3; ++i) game_frame(game, '3');
        for (int i = 0; i < 3; ++i) game_frame(game, 0);
        equipped_in(from, down, key, what);
    };

    for (int i = 0; i < 20; ++i) game_frame(game, 0);  // into the world, on foot
    press_3("the first press", a);

    // The player's own switch to the second sidearm, then another
    // character's equip of the first through another site.
    sites[1](slot_block, &b.key0, 0, Descriptor(false).bytes);
    const std::uint64_t someone_else = room(0x40) + 0x10;
    sites[0](someone_else, &a.key0, 0, Descriptor(false).bytes);
    expect.that(g_calls.size() == 3 && g_calls[1].words == b && g_calls[2].component == someone_else,
                "the game's own equips reach its function through the redirect");
    expect.that(g_player.in_hand() == b, "the second sidearm is in hand");
    press_3("after the player's own switch", a);

    // The player's own unarmed equip (no words, the unarmed descriptor).
    sites[2](slot_block, nullptr, 0, Descriptor(true).bytes);
    expect.that(g_player.in_hand() == GameWeaponKey{}, "the player is unarmed");
    press_3("after the player's own unarmed equip", a);

    for (int i = 0; i < 40; ++i) game_frame(game, 0);  // slow steps flush the run log
    const std::string log = read_file(folder_of_exe() + "marlinox-run1.log");
    expect.note("marlinox-run1.log:\n" + log);
    const std::vector<std::string> lines = run_log_messages(log);
    expect.that(count(lines, "WEAPONS weapon:1-9 / weapon:next / weapon:prev equip through the game's own equip "
                             "function") == 1,
                "the equip sites are redirected");
    expect.that(count(lines, "STATE foot") == 1, "the player is on foot");
    expect.that(count(lines, "WEAPONS slots: 3=" + hash_text(SIDEARM_A) + "/" + hash_text(SIDEARM_B) + " 5=" +
                                 hash_text(LONG_GUN)) == 1,
                "the slots were read once");
    expect.that(count(lines, "WEAPON key 3 -> " + hash_text(SIDEARM_A) + " (equip returned Some(7))") == 3,
                "three WEAPON lines for the first sidearm");
}

const ScenarioRegistration REGISTER_WEAPONS_EQUIP{{"weapons-equip", "", weapons_equip}};

}  // namespace
}  // namespace mx::standin
