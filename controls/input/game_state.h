#pragma once
// Stages 6 and 7 of the per-frame step: the player's state, named after the
// section of marlinox.ini its bindings come from, and what the run log and
// the player are told when it changes (WORLD and STATE lines, the QUARN
// restart notice and the pressure key notice a few seconds into the world).

#include <cstdint>

namespace mx::controls {

inline constexpr std::uint32_t PLAYER_CHARACTER_RVA = 0xAB56E38;
// (character, 1) -> the object that controls the character.
inline constexpr std::uint32_t CONTROLLER_OF_FN_RVA = 0x50718B0;
// The player has control when the character's controller is this object.
inline constexpr std::uint32_t GAMEPLAY_CONTROL_RVA = 0xAB778D0;
// (character id) -> the vehicle the character is in, or 0.
inline constexpr std::uint32_t VEHICLE_OF_FN_RVA = 0x4DD7510;
// (vehicle id) -> the vehicle's driver.
inline constexpr std::uint32_t DRIVER_OF_FN_RVA = 0x4EB3750;
inline constexpr std::uint32_t ENTITY_ID_OFFSET = 0x9C;
inline constexpr std::uint32_t VEHICLE_KIND_OFFSET = 0xFA;

// A notice waits this long into the world, and is tried again this often
// while the game's feed is not ready.
inline constexpr std::uint64_t NOTICE_DELAY_MS = 3000;
inline constexpr std::uint64_t NOTICE_RETRY_MS = 500;
// After the QUARN notice the pressure notice waits until it is gone.
inline constexpr std::uint64_t NOTICE_HOLD_MS = 7000;

}  // namespace mx::controls
