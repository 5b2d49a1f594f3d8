#pragma once
// The local player's components in the game's entity-component store, read
// through guarded reads only; any failed or implausible read is "not found".

#include <cstdint>
#include <optional>

namespace mx::controls {

inline constexpr std::uint32_t EQUIPPED_WEAPONS_COMPONENT = 0x19;
inline constexpr std::uint32_t INVENTORY_COMPONENT = 0x26;

// The address of the player's component data with this id.
std::optional<std::uint64_t> find_player_component(std::uint64_t game_base, std::uint32_t component_id);

}  // namespace mx::controls
