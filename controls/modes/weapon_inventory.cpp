/*
 * Reads the local player's equipped and carried weapons out of game memory and turns them into
 * WeaponRecords. The scan first lists the equipped keys, then follows pointers from the inventory
 * component to a hash table, copies that table whole and walks the copy, reading each live entry's
 * item for its hold slots and hashes. ScanReads carries the count of failed reads through the
 * walk, which ends early once too many fail. Gadgets are listed regardless, other weapons only
 * while equipped, and duplicates are dropped. Records come out in table order; sorting is a
 * separate call.
 */
#include "controls/modes/weapon_inventory.h"

#include <cstring>

#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

// A group is 16 control bytes followed by 16 entries of 24 bytes: 16 + 16 * 24 = 400. These three
// sizes must agree, as groups are copied straight from the game.
constexpr std::uint64_t GROUP_BYTES = 400;
constexpr std::uint64_t GROUP_ENTRIES = 16;
constexpr std::uint64_t ENTRY_BYTES = 24;
// Bounds the copied table to 1024 * 400 = 409,600 bytes, whatever count the game's memory yields.
constexpr std::uint32_t MAX_GROUPS = 1024;
constexpr std::uint64_t EQUIPPED_BYTES = 240;
constexpr std::uint64_t EQUIPPED_ENTRY_BYTES = 40;

// The scan's reads of the game. Items in released memory fail every read,
// and a table of them would cost a faulting read per entry every scan: past
// MAX_FAILED_SCAN_READS failures the scan stops and keeps what it found.
struct ScanReads {
    std::uint32_t failed = 0;

    template <class T>
    std::optional<T> read(std::uint64_t address) {
        const auto v = read_game<T>(address);
        if (!v) ++failed;
        return v;
    }
    template <class T>
    T or_zero(std::uint64_t address) {
        return read<T>(address).value_or(T{});
    }
    // A pointer, kept only when it is valid.
    std::optional<std::uint64_t> pointer(std::uint64_t address) {
        const auto p = read<std::uint64_t>(address);
        // An implausible value does not add to the failures, since the read itself worked.
        if (!p || !plausible_game_pointer(*p)) return std::nullopt;
        return *p;
    }
    bool block(std::uint64_t address, void* out, std::uint64_t size) {
        if (read_game_memory(address, out, size)) return true;
        ++failed;
        return false;
    }
    bool spent() const { return failed >= MAX_FAILED_SCAN_READS; }
};

// One group of the inventory's hash table as it lies in the game.
struct InventoryGroup {
    std::uint8_t bytes[GROUP_BYTES];
};

// The distinct hold slots of one item in the order met: adding 0, 2, 2, 3 gives values {0, 2, 3},
// count 3 and has_zero set. The flag is separate so that a zero met after six other values still
// counts.
struct HoldSlots {
    std::uint32_t values[6] = {};
    std::uint64_t count = 0;
    bool has_zero = false;

    void add(std::uint32_t v) {
        if (v == 0) has_zero = true;
        for (std::uint64_t i = 0; i < count; ++i)
            if (values[i] == v) return;
        if (count < 6) values[count++] = v;
    }
};

// Merges the two value arrays reached through list + 0x28 and list + 0x30. A side that is missing,
// empty or unreadable is passed over and the other still counts.
HoldSlots read_hold_slots(ScanReads& reads, std::uint64_t list) {
    HoldSlots out;
    for (std::uint64_t k = 0; k < 2; ++k) {
        const auto v = reads.pointer(list + 0x28 + 8 * k);
        if (!v) continue;
        const auto w = reads.pointer(*v + 0x10);
        if (!w) continue;
        const auto count = reads.read<std::uint32_t>(*w + 0x14);
        if (!count || *count == 0) continue;
        // The count comes from game memory, so it is capped at what the stack array holds.
        const std::uint32_t n = *count < 16 ? *count : 16;
        std::uint32_t values[16];
        // Values that cannot be read are no values: taken as 0 they would
        // make the item holdable in the main hand.
        const auto array = reads.pointer(*w + 0x18);
        if (!array || !reads.block(*array, values, n * 4)) continue;
        for (std::uint32_t i = 0; i < n; ++i) out.add(values[i]);
    }
    return out;
}

// Returns 0 both for no link and for a failed read, so category_of treats the two alike.
std::uint32_t read_linked_hash(ScanReads& reads, std::uint64_t info) {
    if (reads.or_zero<std::uint16_t>(info + 0x118) == 0) return 0;
    const auto a = reads.pointer(info + 0x110);
    if (!a) return 0;
    const auto b = reads.pointer(*a);
    if (!b) return 0;
    const auto c = reads.pointer(*b + 0x28);
    if (!c) return 0;
    return reads.or_zero<std::uint32_t>(*c + 0x20);
}

// The order of the tests decides: a gadget hash beats everything, then the highest hold slots win.
// Slots {0, 2, 5} give 5, {0, 3} give 3. With neither flag nor linked hash, {0} alone gives 4 and
// {0, 1} gives 2; with either of them, both give 6.
std::uint8_t category_of(const WeaponRecord& r) {
    if (is_gadget_hash(r.name_hash)) return 4;
    bool above3 = false, two_or_three = false;
    for (std::uint64_t i = 0; i < r.hold_slot_count; ++i) {
        above3 |= r.hold_slots[i] > 3;
        two_or_three |= r.hold_slots[i] == 2 || r.hold_slots[i] == 3;
    }
    if (above3) return 5;
    if (two_or_three) return 3;
    if (r.hold_slot_count == 1 && r.hold_slots[0] == 0 && r.special_flag == 0 && r.linked_hash == 0) return 4;
    if (r.linked_hash != 0 || r.special_flag != 0) return 6;
    return 2;
}

bool before(const WeaponRecord& a, const WeaponRecord& b) {
    return a.name_hash != b.name_hash ? a.name_hash < b.name_hash : a.key1 < b.key1;
}

}  // namespace

bool is_gadget_hash(std::uint32_t hash) {
    for (std::uint32_t g : GADGET_HASHES)
        if (g == hash) return true;
    return false;
}


// All or nothing: one bad entry pointer voids the whole list, while a null pointer just leaves its
// entry empty. Callers can thus tell "nothing equipped" from "could not be read".
std::optional<EquippedWeapons> list_equipped_weapons(std::uint64_t base) {
    ScanReads reads;
    const auto component = find_player_component(base, EQUIPPED_WEAPONS_COMPONENT);
    if (!component) return std::nullopt;
    const auto block = reads.pointer(*component + 0x10);
    if (!block) return std::nullopt;
    std::uint8_t bytes[EQUIPPED_BYTES];
    if (!read_game_memory(*block + 0x88, bytes, sizeof bytes)) return std::nullopt;
    EquippedWeapons out{};
    for (std::uint64_t i = 0; i < 6; ++i) {
        std::uint64_t p;
        // The pointer lies 8 bytes into each 40-byte entry, so entry 2 is read from offset 88.
        std::memcpy(&p, bytes + 8 + EQUIPPED_ENTRY_BYTES * i, sizeof p);
        if (p == 0) continue;
        if (!plausible_game_pointer(p)) return std::nullopt;
        std::uint64_t pair[2];
        if (!read_game_memory(p, pair, sizeof pair)) return std::nullopt;
        if (pair[0] != 0 && pair[1] != 0) out[i] = WeaponKey{pair[0], pair[1]};
    }
    return out;
}

WeaponScan scan_weapon_inventory(std::uint64_t base) {
    WeaponScan scan;
    Vec<WeaponRecord>& records = scan.records;
    ScanReads reads;
    // Needed before the walk, because the filter on non-gadget weapons compares against these
    // keys.
    const auto equipped = list_equipped_weapons(base);
    if (!equipped) return scan;
    const auto component = find_player_component(base, INVENTORY_COMPONENT);
    if (!component) return scan;
    const auto a = reads.pointer(*component + 0x18);
    if (!a) return scan;
    const auto header = reads.pointer(*a + 0x10);
    if (!header) return scan;
    const auto count = reads.read<std::uint32_t>(*header + 0x60);
    // A power of two shares no bit with itself minus one: 64 & 63 is 0 and passes, 48 & 47 is 32
    // and ends the scan.
    if (!count || *count == 0 || *count > MAX_GROUPS || (*count & (*count - 1)) != 0) return scan;
    const auto groups_at = reads.pointer(*header + 0x68);
    if (!groups_at) return scan;
    // Sized by groups, not bytes: one element per group to set up.
    Vec<InventoryGroup> groups;
    groups.resize(*count);
    if (!reads.block(*groups_at, groups.data(), *count * GROUP_BYTES)) return scan;

    Vec<std::uint64_t> identities;
    for (std::uint64_t g = 0; g < *count; ++g) {
        const std::uint8_t* group = groups[g].bytes;
        for (std::uint64_t e = 0; e < GROUP_ENTRIES; ++e) {
            if (reads.spent()) {
                scan.cut = true;
                return scan;
            }
            // A control byte with its top bit set marks a place without a live entry.
            if (group[e] >= 0x80) continue;
            std::uint64_t entry[3];
            std::memcpy(entry, group + GROUP_ENTRIES + e * ENTRY_BYTES, sizeof entry);
            if (!plausible_game_pointer(entry[2]) || (entry[0] == 0 && entry[1] == 0)) continue;
            const auto d = reads.pointer(entry[2] + 0x78);
            if (!d) continue;
            const auto r = reads.or_zero<std::uint64_t>(*d + 0x28);
            // The hold list is taken from the item first; only when that is 0 does the one at r +
            // 0x100 stand in.
            auto l = reads.or_zero<std::uint64_t>(*d + 0x30);
            // r + 0x100 must stay in the user range too.
            if (l == 0 && plausible_game_pointer(r, 4, LOWEST_GAME_ADDRESS, HIGHEST_GAME_ADDRESS - 0xFF))
                l = reads.or_zero<std::uint64_t>(r + 0x100);
            if (!plausible_game_pointer(l)) continue;
            const HoldSlots holds = read_hold_slots(reads, l);
            if (!holds.has_zero) continue;

            WeaponRecord rec;
            rec.key0 = entry[0];
            rec.key1 = entry[1];
            std::memcpy(rec.hold_slots, holds.values, sizeof rec.hold_slots);
            rec.hold_slot_count = holds.count;
            // Without a valid r the record keeps zero hashes and flag, so it is no gadget and
            // stays only if its key is equipped.
            if (plausible_game_pointer(r)) {
                rec.def40 = reads.or_zero<std::uint64_t>(r + 0x40);
                if (const auto info = reads.pointer(r + 0x10)) {
                    rec.name_hash = reads.or_zero<std::uint32_t>(*info + 0x20);
                    // Keeps bit 1 alone: 0x02 gives 1, 0x05 gives 0.
                    rec.special_flag = (reads.or_zero<std::uint8_t>(*info + 0x364) >> 1) & 1;
                    rec.linked_hash = read_linked_hash(reads, *info);
                }
            }
            rec.category = category_of(rec);

            if (!is_gadget_hash(rec.name_hash)) {
                bool equipped_now = false;
                for (const auto& slot : *equipped) equipped_now |= slot && *slot == WeaponKey{rec.key0, rec.key1};
                if (!equipped_now) continue;
            }
            // Entries sharing the same r count as one weapon even when their keys differ; the
            // first in table order is kept. Without a valid r, the item's own d serves instead.
            const std::uint64_t identity = plausible_game_pointer(r) ? r : *d;
            bool seen = false;
            for (std::uint64_t id : identities) seen |= id == identity;
            for (const auto& other : records) seen |= other.key0 == rec.key0 && other.key1 == rec.key1;
            if (seen) continue;
            identities.push_back(identity);
            records.push_back(rec);
        }
    }
    return scan;
}

void sort_weapon_records(WeaponRecord* records, std::size_t n) {
    // Insertion sort is stable; slot lists are short.
    for (std::size_t i = 1; i < n; ++i) {
        WeaponRecord moving = records[i];
        std::size_t j = i;
        // The comparison is strict, so a record stops behind its equals, and lists of zero or one
        // element are left untouched.
        for (; j > 0 && before(moving, records[j - 1]); --j) records[j] = records[j - 1];
        records[j] = moving;
    }
}

}  // namespace mx::controls
