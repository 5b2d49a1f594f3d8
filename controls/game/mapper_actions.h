#pragma once
// The game's input mapper's action array as the diagnostics walk it: a
// count and the address of `count` entries of 352 bytes, each with its
// number of mappings, the address of their pointers and its action hash.

#include <cstdint>

#include "host/game/game_memory.h"

namespace mx::controls {

inline constexpr std::uint32_t MAPPER_ACTION_COUNT_RVA = 0xAB77BD4;  // u32, valid 1 to 99999
inline constexpr std::uint32_t MAPPER_ACTION_ARRAY_RVA = 0xAB77BD8;  // u64
inline constexpr std::uint32_t MAPPER_ACTION_COUNT_LIMIT = 99999;
inline constexpr std::uint64_t MAPPER_ACTION_ENTRY_BYTES = 352;
inline constexpr std::uint64_t ACTION_ENTRY_MAPPING_COUNT = 4;    // u32, valid 1 to 16
inline constexpr std::uint64_t ACTION_ENTRY_MAPPING_ARRAY = 8;    // u64: that many u64 mapping pointers
inline constexpr std::uint64_t ACTION_ENTRY_HASH = 0x128;         // u32: the action's hash
inline constexpr std::uint32_t ACTION_ENTRY_MAPPING_LIMIT = 16;

// The array when its count and address are valid; count 0 otherwise.
struct MapperActionArray {
    std::uint64_t address = 0;
    std::uint32_t count = 0;

    static MapperActionArray read(std::uint64_t game_base) {
        const auto count = read_game<std::uint32_t>(game_base + MAPPER_ACTION_COUNT_RVA).value_or(0);
        const auto address = read_game<std::uint64_t>(game_base + MAPPER_ACTION_ARRAY_RVA).value_or(0);
        if (count < 1 || count > MAPPER_ACTION_COUNT_LIMIT || !plausible_game_pointer(address, 4)) return {};
        return {address, count};
    }
    bool valid() const { return count != 0; }
    std::uint64_t entry(std::uint64_t i) const { return address + MAPPER_ACTION_ENTRY_BYTES * i; }
};

}  // namespace mx::controls
