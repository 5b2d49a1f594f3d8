#pragma once
// The local player's components in the game's entity-component store, read
// through guarded reads only; any failed or implausible read is "not found".

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mx::controls {

inline constexpr std::uint32_t LOCAL_PLAYER_RVA = 0xAB56E38;
inline constexpr std::uint32_t COMPONENT_SLOTS_RVA = 0xABBEED8;
inline constexpr std::uint32_t COMPONENT_ROW_WIDTH_RVA = 0xABBEECC;
inline constexpr std::uint32_t COMPONENT_ARRAYS_RVA = 0xABBEEE8;

inline constexpr std::uint32_t EQUIPPED_WEAPONS_COMPONENT = 0x19;
inline constexpr std::size_t EQUIPPED_WEAPONS_BYTES = 464;  // the whole block
inline constexpr std::uint32_t INVENTORY_COMPONENT = 0x26;

// The address of the player's component data with this id.
std::optional<std::uint64_t> find_player_component(std::uint64_t game_base, std::uint32_t component_id);

}  // namespace mx::controls
