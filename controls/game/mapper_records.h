#pragma once
// The game's input-mapper records as the supported build lays them out, read
// in place through guarded reads: a mapping object, the binding it points at
// and the binding's 12-byte source entries. The runtime writes only bindings
// it allocated itself, and the binding pointer of a mapping it just read.

#include <cstdint>

namespace mx::controls {

// A pointer read from the mapper's records is followed only when it lies in
// 0x10001 .. 0x7FFFFFFEFFFF (below 2^47 minus 2^16) and is 8-byte aligned:
// the mapper's allocations are, and a stale or torn word rarely is.
inline constexpr std::uint64_t LOWEST_MAPPING_POINTER = 0x10001;
inline constexpr std::uint64_t MAPPING_POINTER_END = 0x7FFFFFFF0000;

constexpr bool is_usable_mapping_pointer(std::uint64_t p) {
    return p >= LOWEST_MAPPING_POINTER && p < MAPPING_POINTER_END && p % 8 == 0;
}

// `GameMapping`: one mapping object of the game's input mapper.
inline constexpr std::uint64_t MAPPING_BINDING_OFFSET = 0x10;  // u64: its GameBinding
inline constexpr std::uint64_t MAPPING_ID_OFFSET = 0x18;       // u32: binding id (e.g. 0x20075)
// u8: 1 while the mapping is live in the game's current context (the mark
// the probes test).
inline constexpr std::uint64_t MAPPING_MARK_OFFSET = 0x41;

// `GameSourceEntry`: one source of a binding. In the game's hidden mappings
// `code` is a scheme code 0x3000-0x300D; in entries the runtime writes it is
// a virtual key, with tag SOURCE_TAG_KEY and the replaced entry's detail.
struct GameSourceEntry {
    std::uint32_t code = 0;
    std::uint32_t tag = 0;
    std::uint32_t detail = 0;
};
static_assert(sizeof(GameSourceEntry) == 12);

inline constexpr std::uint32_t SOURCE_TAG_KEY = 0xF000;

// `GameBinding`: the head of a binding. A binding the runtime allocates holds
// its entries inline right after the head (entries = its address + 16), and
// is 20 + 12 x count bytes.
struct GameBinding {
    std::uint32_t written_count = 0;  // the runtime writes the entry count here too
    std::uint32_t count = 0;
    std::uint64_t entries = 0;  // GameSourceEntry[count]
};
static_assert(sizeof(GameBinding) == 16);

inline constexpr std::uint64_t INLINE_ENTRIES_OFFSET = sizeof(GameBinding);

constexpr std::uint64_t allocated_binding_size(std::uint32_t count) { return 20 + 12ull * count; }

// The game's answer to a mapping lookup: how many mappings an action has and
// where their pointers are.
struct MappingLookupResult {
    std::uint32_t unknown = 0;
    std::uint32_t count = 0;     // + 4
    std::uint64_t mappings = 0;  // + 8: u64[count]
};
static_assert(sizeof(MappingLookupResult) == 16);

// A lookup result with more mappings than this is not believed.
inline constexpr std::uint32_t MAX_ACTION_MAPPINGS = 8;

}  // namespace mx::controls
