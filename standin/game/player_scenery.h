#pragma once
// The game's world as the in-game menus and the phone see it: the player,
// on foot or driving a car; the UI screen table with one screen, up or down;
// and the input mapper, whose mapping lookup (behind that function's checked
// bytes, counting its calls) hands out the objects of the actions a
// scenario marks live, each with its value record. The game reads an
// action through the action read's main site.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "standin/game/game_image.h"
#include "standin/game_code.h"
#include "standin/supported_build.h"
#include "standin/value_code.h"
#include "standin_action_hashes.h"

namespace mx::standin {

// The player and the car as the controls ask the game for them.
inline constexpr std::uint32_t PLAYER_RVA = 0xAB56E38;
inline constexpr std::uint32_t CONTROLLER_OF_RVA = 0x50718B0;
inline constexpr std::uint32_t VEHICLE_OF_RVA = 0x4DD7510;
inline constexpr std::uint32_t DRIVER_OF_RVA = 0x4EB3750;
inline constexpr std::uint32_t GAMEPLAY_CONTROL_RVA = 0xAB778D0;
inline constexpr std::uint32_t CHARACTER_RVA = 0xA400000;
inline constexpr std::uint32_t CAR_RVA = 0xA401000;
inline constexpr std::uint32_t ENTITY_ID = 0x9C;
inline constexpr std::uint32_t VEHICLE_KIND = 0xFA;  // 0: a car
inline constexpr std::uint32_t CHARACTER_ID = 0x11;
inline constexpr std::uint32_t CAR_ID = 0x22;
// The game's two key-state buffers and the index naming the one it fills.
inline constexpr std::uint32_t KEY_BUFFERS_RVA = 0x9AB17E8;
inline constexpr std::uint32_t KEY_INDEX_RVA = 0x9AB1AE8;

// The UI screen table: a pointer to the table, whose sorted 16-byte entries
// (hash, screen object) are at + 0x20 and their count at + 0x28; a screen
// object's class table holds the screen class at + 0x28, and the object is
// up while its byte at + 0x3A is 2.
inline constexpr std::uint32_t SCREEN_TABLE_SLOT_RVA = 0x999ABD8;
inline constexpr std::uint32_t SCREEN_CLASS_RVA = 0x4DF8430;
inline constexpr std::uint32_t SCREEN_TABLE_RVA = 0xA700000;
inline constexpr std::uint32_t SCREEN_CLASS_TABLE_RVA = 0xA700100;
inline constexpr std::uint32_t SCREEN_OBJECT_RVA = 0xA700200;
inline constexpr std::uint32_t SCREEN_ENTRIES_RVA = 0xA700300;

// The input mapper: the action list object, the control scheme, a mapping
// word (id, flag) per action, and the lookup (list, scheme, id, flag) ->
// object. An action's object (list + id x 352) carries its mappings' count
// and pointer array at + 4 and + 8; the mapping marks itself live at + 0x41;
// the key the game reads the action with is the object + 0xD0, and the
// action's value record hangs at + 0xD8.
inline constexpr std::uint32_t ACTION_LIST_RVA = 0xAB77BD8;
inline constexpr std::uint32_t CONTROL_SCHEME_RVA = 0xAB7A315;
inline constexpr std::uint32_t ACTION_MAPPINGS_RVA = 0xAB7A320;
inline constexpr std::uint32_t MAPPING_LOOKUP_RVA = 0x501BDD0;
inline constexpr std::uint32_t INPUT_ENTRY_RVA = 0x41CBF80;
inline constexpr std::uint32_t KEY_EVENT_RVA = 0x41C94D0;
inline constexpr std::uint8_t SCHEME = 3;
inline constexpr std::uint32_t OBJECT_STRIDE = 352;
inline constexpr std::uint32_t ACTION_KEY = 0xD0;
inline constexpr std::uint32_t MAPPING_MARK = 0x41;
inline constexpr std::uint32_t LIST_RVA = 0xA800000;
inline constexpr std::uint32_t MAPPINGS_RVA = 0xA880000;  // the mapping objects and their pointer arrays
inline constexpr std::uint16_t FIRST_MAPPING_ID = 21;
inline constexpr std::uint32_t MAPPING_SLOTS = 16;

inline constexpr std::uint32_t RUNTIME_SOURCE = 0xF000FF;
inline constexpr std::uint32_t GAME_SOURCE = 0x51;

using GameValue = GameValueRecord;
// An action's value record with a ring of source entries of its own.
struct LiveValueRecord {
    GameValue value;
    std::uint8_t ring[8][12];
};

// The key state the game filled for this frame: these keys down, in both
// buffers, so either index reads them.
inline void hold_keys(const GameImage& game, std::initializer_list<std::uint8_t> down) {
    std::uint8_t keys[256] = {};
    for (std::uint8_t k : down) keys[k] = 0x80;
    game.place_bytes(KEY_BUFFERS_RVA, keys);
    game.place_bytes(KEY_BUFFERS_RVA + 256, keys);
}

using ReadCaller = const GameValue* (*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t key);

namespace scenery {
inline std::uintptr_t base = 0;
inline bool in_car = false;
inline std::uint64_t lookups = 0;
inline std::uint16_t live_ids[MAPPING_SLOTS] = {};
inline std::uint32_t live_count = 0;

inline std::uint64_t controller_of(std::uint64_t character, std::uint32_t) {
    return character == base + CHARACTER_RVA ? base + GAMEPLAY_CONTROL_RVA : 0;
}
inline std::uint64_t vehicle_of(std::uint32_t id) { return in_car && id == CHARACTER_ID ? base + CAR_RVA : 0; }
inline std::uint64_t driver_of(std::uint32_t id) { return in_car && id == CAR_ID ? base + CHARACTER_RVA : 0; }
inline std::uint64_t mapping_lookup(std::uint64_t list, std::uint8_t scheme, std::uint16_t id, std::uint8_t flag) {
    ++lookups;
    if (list != base + LIST_RVA || scheme != SCHEME || flag == 0) return 0;
    for (std::uint32_t i = 0; i < live_count; ++i)
        if (live_ids[i] == id) return list + std::uint64_t{OBJECT_STRIDE} * id;
    return 0;
}
inline void input_entry(std::uint64_t, std::uint32_t, std::uint32_t, std::uint64_t) {}
inline void key_event(std::uint64_t, const void*) {}
}  // namespace scenery

struct PlayerGame {
    GameImage game = GameImage::current();
    ReadCaller read = nullptr;

    // Lays out the game with the player in a car or on foot, and the screen
    // table holding `screen` (down); `stock_lookup` false puts other bytes at
    // the lookup's checked code (the counting body stays behind them).
    PlayerGame(bool in_car, std::uint32_t screen, bool stock_lookup) {
        scenery::base = game.base();
        scenery::in_car = in_car;
        game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
        place_controls_game_code(game, game.base());
        place_value_read_callers(game);
        game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});
        read = reinterpret_cast<ReadCaller>(game.base() + action_value_caller(GAME_ACTION_VALUE_MAIN_SITE));

        game.place_function(CONTROLLER_OF_RVA, &scenery::controller_of);
        game.place_function(VEHICLE_OF_RVA, &scenery::vehicle_of);
        game.place_function(DRIVER_OF_RVA, &scenery::driver_of);
        game.place<std::uint64_t>(PLAYER_RVA, game.base() + CHARACTER_RVA);
        game.place<std::uint32_t>(CHARACTER_RVA + ENTITY_ID, CHARACTER_ID);
        game.place<std::uint32_t>(CAR_RVA + ENTITY_ID, CAR_ID);
        game.place<std::uint8_t>(CAR_RVA + VEHICLE_KIND, 0);
        game.place<std::uint32_t>(KEY_INDEX_RVA, 0);

        game.place<std::uint64_t>(SCREEN_TABLE_SLOT_RVA, game.base() + SCREEN_TABLE_RVA);
        game.place<std::uint64_t>(SCREEN_TABLE_RVA + 0x20, game.base() + SCREEN_ENTRIES_RVA);
        game.place<std::uint16_t>(SCREEN_TABLE_RVA + 0x28, 1);
        game.place<std::uint32_t>(SCREEN_ENTRIES_RVA, screen);
        game.place<std::uint64_t>(SCREEN_ENTRIES_RVA + 8, game.base() + SCREEN_OBJECT_RVA);
        game.place<std::uint64_t>(SCREEN_CLASS_TABLE_RVA + 0x28, game.base() + SCREEN_CLASS_RVA);
        game.place<std::uint64_t>(SCREEN_OBJECT_RVA, game.base() + SCREEN_CLASS_TABLE_RVA);
        screen_up(false);

        const StandinCode* lookup_code = nullptr;
        for (const StandinCode& code : GAME_STOCK_CODE)
            if (code.rva == MAPPING_LOOKUP_RVA) lookup_code = &code;
        if (!stock_lookup) {
            std::uint8_t other[sizeof lookup_code->bytes];
            std::memset(other, 0x90, sizeof other);
            other[0] = 0xCC;
            game.place_bytes(MAPPING_LOOKUP_RVA, {other, lookup_code->length});
        }
        game.place_function(MAPPING_LOOKUP_RVA + lookup_code->length, &scenery::mapping_lookup);
        game.place_function(INPUT_ENTRY_RVA, &scenery::input_entry);
        game.place_function(KEY_EVENT_RVA, &scenery::key_event);
        game.place<std::uint64_t>(ACTION_LIST_RVA, game.base() + LIST_RVA);
        game.place<std::uint8_t>(CONTROL_SCHEME_RVA, SCHEME);
    }

    // Marks `action` (its index in the game's action table) live with one
    // mapping, and, given a record, lays that out as the game's own value
    // (source GAME_SOURCE, value 0); returns the key the game reads the
    // action with.
    std::uint64_t mark(std::uint32_t action, LiveValueRecord* record) {
        const std::uint32_t slot = scenery::live_count++;
        const auto id = static_cast<std::uint16_t>(FIRST_MAPPING_ID + slot);
        scenery::live_ids[slot] = id;
        if (record != nullptr) {
            record->value.source = GAME_SOURCE;
            record->value.capacity = 8;
            record->value.entries = reinterpret_cast<std::uintptr_t>(record->ring);
        }
        const std::uint8_t word[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 1, 0};
        game.place(ACTION_MAPPINGS_RVA + 4 * action, word);
        const std::uint32_t object = LIST_RVA + OBJECT_STRIDE * id;
        const std::uint32_t mapping = MAPPINGS_RVA + 0x100 * slot;
        const std::uint32_t pointers = mapping + 0x80;
        game.place<std::uint8_t>(mapping + MAPPING_MARK, 1);
        game.place<std::uint64_t>(pointers, game.base() + mapping);
        game.place<std::uint32_t>(object + 4, 1);
        game.place<std::uint64_t>(object + 8, game.base() + pointers);
        game.place<std::uint32_t>(object + ACTION_KEY + 4, record != nullptr ? 1 : 0);
        game.place<std::uint64_t>(object + ACTION_KEY + 8, reinterpret_cast<std::uintptr_t>(record));
        return game.base() + object + ACTION_KEY;
    }

    // The action's first binding entry as the game's list record leads to
    // it: the action's object + 0x10 -> a mapping, whose + 0x10 -> a binding
    // of one entry (count at + 0 and + 4, entry pointer at + 8) -> {code, tag
    // 7, detail 0}. `key` is what mark() gave; the records go at `rva` (0x80
    // bytes of the room). The entry's address comes back.
    std::uint32_t* first_entry(std::uint64_t key, std::uint32_t rva, std::uint32_t code) {
        const auto object = static_cast<std::uint32_t>(key - game.base() - ACTION_KEY);
        const std::uint32_t binding = rva + 0x40, entry = rva + 0x60;
        game.place<std::uint64_t>(object + 0x10, game.base() + rva);
        game.place<std::uint64_t>(rva + 0x10, game.base() + binding);
        const std::uint32_t counts[2] = {1, 1};
        game.place(binding, counts);
        game.place<std::uint64_t>(binding + 8, game.base() + entry);
        const std::uint32_t words[3] = {code, 7, 0};
        game.place(entry, words);
        return reinterpret_cast<std::uint32_t*>(game.at(entry));
    }

    void screen_up(bool up) { game.place<std::uint8_t>(SCREEN_OBJECT_RVA + 0x3A, up ? 2 : 1); }

    void hold_keys(std::initializer_list<std::uint8_t> down) { standin::hold_keys(game, down); }

    // A new game frame: `held` down (0: no key) and the frame counter at `n`,
    // for the input update that follows.
    void begin_frame(std::uint8_t held, std::uint32_t n) {
        if (held != 0)
            hold_keys({held});
        else
            hold_keys({});
        game.place<std::uint32_t>(GAME_FRAME_COUNTER, n);
    }

    // The game's input update, through the redirected site.
    void input_update() { reinterpret_cast<void (*)()>(game.base() + GAME_INPUT_UPDATE_CALLER)(); }
};

}  // namespace mx::standin
