/*
 * Keeps the slot model in step with the inventory. Records are dealt into fresh lists by category,
 * sorted and compared with the model; only a difference moves the selections and replaces the
 * lists. The scanning variant feeds the same routine and adds a log line when scans start being
 * cut short.
 */
#include "controls/modes/weapon_slots.h"

#include "base/format.h"

namespace mx::controls {

std::optional<String> rebuild_weapon_slots_from(WeaponSlots& model, Vec<WeaponRecord> records, std::uint64_t now_ms) {
    model.last_scan_ms = now_ms;
    Vec<WeaponRecord> fresh[WEAPON_SLOT_COUNT];
    for (const auto& r : records) {
        // Clamped so that slot - 2 stays within 0 to 7: category 0 lands in slot 2, category 12 in
        // slot 9.
        const std::uint8_t slot = r.category < 2 ? 2 : r.category > 9 ? 9 : r.category;
        fresh[slot - 2].push_back(r);
    }
    bool same = true;
    for (std::size_t i = 0; i < WEAPON_SLOT_COUNT; ++i) {
        // Sorting must come before the comparison, or a mere change of table order would count as
        // a change.
        sort_weapon_records(fresh[i].data(), fresh[i].size());
        if (fresh[i].size() != model.slots[i].size()) {
            same = false;
            continue;
        }
        for (std::size_t j = 0; j < fresh[i].size(); ++j) same &= fresh[i][j] == model.slots[i][j];
    }
    if (same) return std::nullopt;

    for (std::size_t i = 0; i < WEAPON_SLOT_COUNT; ++i) {
        const Vec<WeaponRecord>& old = model.slots[i];
        bool kept = false;
        if (model.selection[i] < old.size() && !fresh[i].empty()) {
            const WeaponRecord& chosen = old[model.selection[i]];
            for (std::size_t j = 0; j < fresh[i].size(); ++j) {
                // Matched by key alone, so a weapon whose other fields changed stays selected.
                // This must run before the old lists are replaced below, since chosen refers into
                // them.
                if (fresh[i][j].key0 == chosen.key0 && fresh[i][j].key1 == chosen.key1) {
                    model.selection[i] = j;
                    kept = true;
                    break;
                }
            }
        }
        if (!kept) {
            model.selection[i] = 0;
            // The weapon in the current slot is gone, so the model falls back to unarmed.
            if (model.current_slot == i + 2) model.current_slot = 1;
        }
    }
    String text("WEAPONS slots:");
    for (std::size_t i = 0; i < WEAPON_SLOT_COUNT; ++i) {
        model.slots[i] = std::move(fresh[i]);
        if (model.slots[i].empty()) continue;
        format_append(text, " {}=", i + 2);
        for (std::size_t j = 0; j < model.slots[i].size(); ++j) {
            if (j != 0) text.push_back('/');
            format_append(text, "{:08x}", model.slots[i][j].name_hash);
        }
    }
    return text;
}

Vec<String> rebuild_weapon_slots(WeaponSlots& model, std::uint64_t game_base, std::uint64_t now_ms) {
    WeaponScan scan = scan_weapon_inventory(game_base);
    Vec<String> lines;
    if (scan.cut && model.scan_cut_logged == 0)
        lines.push_back(format("WEAPONS inventory scan stopped after {} failed reads of the game's items; "
                               "the {} weapons found before are kept",
                               MAX_FAILED_SCAN_READS, scan.records.size()));
    // Cleared by a complete scan, so a later run of cut scans is logged again.
    model.scan_cut_logged = scan.cut ? 1 : 0;
    if (std::optional<String> text = rebuild_weapon_slots_from(model, std::move(scan.records), now_ms))
        lines.push_back(std::move(*text));
    return lines;
}

}  // namespace mx::controls
