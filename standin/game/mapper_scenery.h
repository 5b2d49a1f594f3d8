#pragma once
// The input mapper's own functions the native bindings call: its block
// allocator (an arena of the stand-in's) and its routing rebuild (counted).
// A game that lays out mappings places both before the controls start.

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

inline void place(const GameImage& game) {
    game.place_function(ALLOCATOR_RVA, &allocate);
    game.place_function(REBUILD_RVA, &rebuild);
}

}  // namespace mx::standin::mapper_scenery
