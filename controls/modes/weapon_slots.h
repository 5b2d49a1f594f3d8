#pragma once
// The player's weapons sorted into the number slots 2 to 9, with the chosen
// weapon of each slot kept on the same weapon across inventory changes.
// Frame thread only, under the step lock.

#include <cstdint>
#include <optional>

#include "base/string.h"
#include "base/vec.h"
#include "controls/modes/weapon_inventory.h"

namespace mx::controls {

inline constexpr std::size_t WEAPON_SLOT_COUNT = 8;  // slots 2 to 9

struct WeaponSlots {
    Vec<WeaponRecord> slots[WEAPON_SLOT_COUNT];  // slot 2 first
    std::uint64_t selection[WEAPON_SLOT_COUNT] = {};
    std::uint64_t last_scan_ms = 0;
    std::uint8_t current_slot = 1;  // 1 = unarmed
    std::uint64_t wheel_seen_ms = 0;
    std::uint8_t wheel_skip_logged = 0;
    std::uint8_t scan_cut_logged = 0;  // the last scan stopped at failed reads, and that was logged
};

// Distributes the records into slots, sorts each, and moves selections along
// with their weapons. The "WEAPONS slots:" text when a slot changed.
std::optional<String> rebuild_weapon_slots_from(WeaponSlots& slots, Vec<WeaponRecord> records, std::uint64_t now_ms);

// The same over a fresh inventory scan of the game at `game_base`: the lines
// to log, the slots' text when a slot changed, led by one line when a run of
// scans that stop at failed reads begins.
Vec<String> rebuild_weapon_slots(WeaponSlots& slots, std::uint64_t game_base, std::uint64_t now_ms);

}  // namespace mx::controls
