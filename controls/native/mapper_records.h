#pragma once
// The game's input-mapper records as the slow step reads and writes them in
// place: a mapping holds a pointer to its binding, a binding holds its count
// and a pointer to its 12-byte source entries. The runtime never frees the
// game's records; the bindings it allocates itself keep their entries inline.

#include <cstdint>

namespace mx::controls {

// GameMapping: +0x10 the binding pointer, +0x18 the binding id.
inline constexpr std::uint64_t MAPPING_BINDING_OFFSET = 0x10;
inline constexpr std::uint64_t MAPPING_ID_OFFSET = 0x18;

// GameBinding: a header, then (for the runtime's own bindings) its entries.
struct GameBinding {
    std::uint32_t written_count;  // the runtime writes its count here too
    std::uint32_t count;
    std::uint64_t entries;
};
inline constexpr std::uint64_t BINDING_INLINE_ENTRIES = 16;

struct GameSourceEntry {
    std::uint32_t code;    // a scheme code 0x3000-0x300D, or a KeyCode in the runtime's entries
    std::uint32_t tag;     // RUNTIME_ENTRY_TAG in the runtime's entries
    std::uint32_t detail;  // kept from the entry it replaces
    friend bool operator==(const GameSourceEntry&, const GameSourceEntry&) = default;
};
static_assert(sizeof(GameSourceEntry) == 12);
inline constexpr std::uint32_t RUNTIME_ENTRY_TAG = 0xF000;

// The size the game's allocator is asked for, for a binding of `count` entries.
constexpr std::uint64_t runtime_binding_size(std::uint32_t count) { return 20 + 12 * std::uint64_t{count}; }

// A mapper pointer that may be followed: above the first 64 KiB, below the
// top 64 KiB of the user range, 8-byte aligned.
constexpr bool usable_mapper_pointer(std::uint64_t p) {
    return p >= 0x10001 && p < 0x7FFFFFFF0000 && p % 8 == 0;
}

}  // namespace mx::controls
