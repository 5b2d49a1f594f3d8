#pragma once
// The player's components and weapons, read from the game's entity-component
// store through guarded reads only: one component of the local player, the six
// equipped-weapon entries, and the inventory's carried weapons with the slot
// they belong in. No state, no writes to the game; safe on any thread (the
// equip redirect calls find_player_component on the game's threads).

#include <array>
#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "controls/game/player_components.h"

namespace mx::controls {

// The three gadgets listed whether equipped or not (binoculars, lamp, rod).
inline constexpr std::uint32_t GADGET_HASHES[3] = {0x316C3F7E, 0x44E775A3, 0x6260CDB7};
bool is_gadget_hash(std::uint32_t hash);

struct WeaponKey {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    bool operator==(const WeaponKey&) const = default;
};

// Entry 0 is the weapon in hand; an absent entry is nullopt.
using EquippedWeapons = std::array<std::optional<WeaponKey>, 6>;

struct WeaponRecord {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    std::uint32_t hold_slots[6] = {};
    std::uint64_t hold_slot_count = 0;
    std::uint64_t def40 = 0;
    std::uint32_t name_hash = 0;
    std::uint32_t linked_hash = 0;
    std::uint8_t category = 0;  // 2 melee, 3 sidearms, 4 gadgets, 5 long guns, 6 other firearms
    std::uint8_t special_flag = 0;
    bool operator==(const WeaponRecord&) const = default;
};


// Nullopt when the block or any entry pointer is unreadable or invalid.
std::optional<EquippedWeapons> list_equipped_weapons(std::uint64_t game_base);

// Failed reads of the game's items after which an inventory scan stops.
inline constexpr std::uint32_t MAX_FAILED_SCAN_READS = 32;

struct WeaponScan {
    Vec<WeaponRecord> records;  // in table order
    bool cut = false;           // the scan stopped at MAX_FAILED_SCAN_READS failed reads
};

// The carried weapons; none when anything on the way to the table fails,
// those found so far when the items' reads fail too often.
WeaponScan scan_weapon_inventory(std::uint64_t game_base);

// Stable, ascending by name_hash, ties by key1.
void sort_weapon_records(WeaponRecord* records, std::size_t n);

}  // namespace mx::controls
