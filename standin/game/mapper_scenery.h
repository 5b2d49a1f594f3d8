#pragma once
// The input mapper's own functions the native bindings call: its block
// allocator (an arena of the stand-in's) and its routing rebuild (counted);
// and the game's keyboard device, registered at once, whose key events
// (the keys of key: targets) the player's mapper counts. A game that lays out
// mappings places them before the controls start.

#include <atomic>
#include <cstdint>

#include "standin/game/game_image.h"

namespace mx::standin::mapper_scenery {

inline constexpr std::uint32_t ALLOCATOR_RVA = 0x4D9C140;
inline constexpr std::uint32_t REBUILD_RVA = 0x1BA5250;

struct Arena {
    alignas(16) std::uint8_t bytes[8192] = {};
    std::atomic<std::uint32_t> used{0};
};
inline Arena arena;
inline std::atomic<std::uint64_t> rebuilt_with{0};
inline std::atomic<std::uint32_t> rebuilds{0};

inline std::uint64_t allocate(std::uint64_t, std::uint64_t size) {
    const std::uint32_t at = arena.used.fetch_add(static_cast<std::uint32_t>((size + 15) & ~15ull));
    if (at + size > sizeof arena.bytes) return 0;
    return reinterpret_cast<std::uintptr_t>(arena.bytes + at);
}

inline void rebuild(std::uint64_t player_mapper) {
    rebuilt_with.store(player_mapper);
    rebuilds.fetch_add(1);
}

// The keyboard's index and the player's mapper's device slots.
inline constexpr std::uint32_t DEVICE_INDEX_RVA = 0x54579F0;
inline constexpr std::uint32_t ATTACH_DEVICE_RVA = 0x41C9310;
inline constexpr std::uint32_t DEVICE_SLOTS_RVA = 0xAB7A0E8;
inline constexpr std::uint32_t DEVICE_SLOT_STRIDE = 0x30;
inline constexpr std::uint32_t DEVICE_SLOTS = 8;
inline constexpr std::uint8_t KEYBOARD_INDEX = 5;
inline constexpr std::uint8_t NO_DEVICE = 0xFF;
inline constexpr std::uint32_t KEY_EVENT_RVA = 0x41C94D0;
inline constexpr std::uint32_t KEY_EVENT_DOWN = 7;

inline std::uintptr_t base = 0;
// Down events per key code (the event's code >> 8).
inline std::atomic<std::uint32_t> key_downs[256] = {};

inline std::uint8_t device_index(std::uint64_t) { return KEYBOARD_INDEX; }
inline void attach_device(std::uint32_t index) {
    auto* slots = reinterpret_cast<volatile std::uint8_t*>(base + DEVICE_SLOTS_RVA);
    for (std::uint32_t k = 0; k < DEVICE_SLOTS; ++k)
        if (slots[DEVICE_SLOT_STRIDE * k] == NO_DEVICE) {
            slots[DEVICE_SLOT_STRIDE * k] = static_cast<std::uint8_t>(index);
            return;
        }
}
inline void key_event(std::uint64_t, const std::uint32_t* event) {
    if (event[1] == KEY_EVENT_DOWN && (event[0] & 0xFF) == KEYBOARD_INDEX) key_downs[(event[0] >> 8) & 0xFF].fetch_add(1);
}

inline void place(const GameImage& game) {
    base = game.base();
    game.place_function(ALLOCATOR_RVA, &allocate);
    game.place_function(REBUILD_RVA, &rebuild);
    game.place_function(DEVICE_INDEX_RVA, &device_index);
    game.place_function(ATTACH_DEVICE_RVA, &attach_device);
    game.place_function(KEY_EVENT_RVA, &key_event);
    for (std::uint32_t k = 0; k < DEVICE_SLOTS; ++k) game.place<std::uint8_t>(DEVICE_SLOTS_RVA + DEVICE_SLOT_STRIDE * k, NO_DEVICE);
}

}  // namespace mx::standin::mapper_scenery
