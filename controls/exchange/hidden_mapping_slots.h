#pragma once
// The game's hidden button mappings as the catch redirect sees the game walk
// them, for the slow step to rebind: the catch fills a free slot by a
// compare-and-exchange from 0 (never the same address twice), the slow step
// empties every slot by an exchange with 0.

#include <atomic>
#include <cstdint>

namespace mx::controls {

inline constexpr std::uint32_t HIDDEN_MAPPING_SLOT_COUNT = 256;

struct HiddenMappingSlots {
    std::atomic<std::uint64_t> slots[HIDDEN_MAPPING_SLOT_COUNT]{};
    std::atomic<std::uint64_t> caller_mapping{0};  // the game caller's pointer to the mapping it walks
    std::atomic<std::uint64_t> game_base{0};
    std::atomic<std::uint8_t> catch_off{0};  // 1 stops the catch from recording
};

extern constinit HiddenMappingSlots HIDDEN_MAPPINGS;

}  // namespace mx::controls
