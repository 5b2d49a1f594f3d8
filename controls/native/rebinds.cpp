/*
 * Patches source codes and whole source entries in the game's input mapping, and undoes the
 * patches that are no longer wanted. Both stages first put back dropped patches, then find each
 * wanted action's address afresh, compare what is there and write only on a difference.
 * RebindsGroup remembers per action the last address written and the value found before the first
 * write. Addresses are looked up again on each run because the game can rebuild its bindings.
 */
#include "controls/native/rebinds.h"

#include <array>
#include <cstring>

#include "controls/step/run_log.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using config::ActionIndex;

// A link of the source-code chain: at or below 0x10000 the game has not set
// it up and its fallback word holds the code; above, it must be a usable
// pointer or the chain is not trusted at all.
enum class Link : std::uint8_t { Follow, Fallback, Refuse };

// The low range is tested first, so a null link means the fallback word and not a refusal.
Link classify(std::uint64_t p) {
    if (p < LOWEST_MAPPING_POINTER) return Link::Fallback;
    return is_usable_mapping_pointer(p) ? Link::Follow : Link::Refuse;
}

// A failed read and an unusable value both come back as none. Unlike classify(), this has no
// fallback for a low pointer, since a copy needs a real entry to work on.
std::optional<std::uint64_t> usable_pointer_at(std::uint64_t address) {
    std::optional<std::uint64_t> p = read_game<std::uint64_t>(address);
    if (!p || !is_usable_mapping_pointer(*p)) return std::nullopt;
    return p;
}

std::array<std::uint32_t, 3> words(const GameSourceEntry& e) { return {e.code, e.tag, e.detail}; }

bool same_entry(const GameSourceEntry& a, const GameSourceEntry& b) {
    return a.code == b.code && a.tag == b.tag && a.detail == b.detail;
}

// Removes every applied patch whose action is no longer wanted, ascending;
// `put_back(action, applied)` writes it back (or says why not).
template <class Applied, class PutBack>
void drop_unwanted(OrderedMap<ActionIndex, Applied>& applied, const config::ResolvedPatches& wanted,
                   PutBack put_back) {
    // Erasing moves the next entry into slot i, so i advances only past a kept one. With actions
    // 3, 7, 9 and 7 unwanted, 9 is at index 1 after the erase and is tested next.
    for (std::size_t i = 0; i < applied.size();) {
        auto& entry = applied.begin()[i];
        if (wanted.wants(entry.key)) {
            ++i;
            continue;
        }
        // Key and value are copied out because the erase invalidates what `entry` refers to. The
        // record is gone even if put_back declines to write, so a patch is tried and logged once.
        ActionIndex action = entry.key;
        Applied value = entry.value;
        applied.erase(action);
        put_back(action, value);
    }
}

}  // namespace

std::optional<std::uint64_t> source_code_address(const ActionLookup& lookup, ActionIndex action) {
    std::optional<std::uint64_t> record = lookup.object(action);
    if (!record) return std::nullopt;
    // The fallback belongs to the record itself, however deep the chain breaks off: a null binding
    // pointer behind a good mapping still gives record + 0x28.
    const std::uint64_t fallback = *record + RECORD_SOURCE_OFFSET;
    // record + 0x10 -> mapping, mapping + 0x10 -> binding, binding + 8 -> entries.
    constexpr std::uint64_t LINK_OFFSETS[] = {RECORD_MAPPING_OFFSET, MAPPING_BINDING_OFFSET, 8};
    std::uint64_t at = *record;
    // Each round reads a pointer at the current object plus its offset and steps to it. After the
    // third, `at` is the entries array, whose first word is the code to patch.
    for (std::uint64_t offset : LINK_OFFSETS) {
        std::optional<std::uint64_t> p = read_game<std::uint64_t>(at + offset);
        if (!p) return std::nullopt;
        switch (classify(*p)) {
            case Link::Fallback: return fallback;
            case Link::Refuse: return std::nullopt;
            case Link::Follow: at = *p; break;
        }
    }
    return at;
}

std::optional<std::uint64_t> first_entry_address(const ActionLookup& lookup, ActionIndex action) {
    std::optional<std::uint64_t> record = lookup.object(action);
    if (!record) return std::nullopt;
    std::optional<std::uint64_t> mapping = usable_pointer_at(*record + RECORD_MAPPING_OFFSET);
    if (!mapping) return std::nullopt;
    std::optional<std::uint64_t> binding = usable_pointer_at(*mapping + MAPPING_BINDING_OFFSET);
    if (!binding) return std::nullopt;
    // The head is read in one go, and its count is checked before its entry pointer is handed out.
    // A count of 0 has no first entry, and 17 is over the limit; both give none.
    std::optional<GameBinding> head = read_game<GameBinding>(*binding);
    if (!head || head->written_count == 0 || head->written_count > MAX_BINDING_ENTRIES ||
        !is_usable_mapping_pointer(head->entries))
        return std::nullopt;
    return head->entries;
}

void apply_source_rebinds(const SlowStep& slow, const ConfigGroup& config, RebindsGroup& rebinds_g, RunLog& log) {
    const config::ResolvedPatches& wanted = config.rebind_patches;
    // An empty configuration alone is no reason to leave: patches applied earlier still have to be
    // put back.
    if (wanted.empty() && rebinds_g.rebinds_applied.empty()) return;

    const ActionLookup lookup = ActionLookup::read(slow.game_base);
    drop_unwanted(rebinds_g.rebinds_applied, wanted, [&](ActionIndex action, const AppliedRebind& applied) {
        // An address that can't be found compares unequal to the stored one, so a vanished chain
        // is treated like a rebuilt one. Writing to the old address then could hit memory the game
        // now uses for something else.
        if (source_code_address(lookup, action) != applied.address || !read_game<std::uint32_t>(applied.address)) {
            log_run_line(log, "REBIND {} not put back: the game has rebuilt its binding",
                         config::lookup_action_name(action).view());
            return;
        }
        write_game<std::uint32_t>(applied.address, applied.replaced);
        log_run_line(log, "REBIND {} back to {:#x}", config::lookup_action_name(action).view(),
                     applied.replaced);
    });

    for (const config::ResolvedPatch& w : wanted.patches()) {
        std::optional<std::uint64_t> target = source_code_address(lookup, w.action);
        if (!target) continue;
        std::optional<std::uint32_t> current = read_game<std::uint32_t>(*target);
        // A code that already matches is neither written nor recorded, which keeps the log quiet
        // on steps where nothing changed.
        if (!current || *current == w.value) continue;
        const AppliedRebind* before = rebinds_g.rebinds_applied.find(w.action);
        // The first value found outlives later writes. If the game had 0x10 and the option goes
        // from 0x20 to 0x30, `replaced` stays 0x10; taking the current code would put back 0x20, a
        // patch of our own. The address is renewed with each write.
        const std::uint32_t replaced = before != nullptr ? before->replaced : *current;
        write_game<std::uint32_t>(*target, w.value);
        rebinds_g.rebinds_applied.insert_or_assign(w.action, AppliedRebind{*target, replaced});
        log_run_line(log, "REBIND {} source {:#x} -> {:#x}", config::lookup_action_name(w.action).view(),
                     replaced, w.value);
    }
}

void apply_rebind_copies(const SlowStep& slow, const ConfigGroup& config, RebindsGroup& rebinds_g, RunLog& log) {
    const config::ResolvedPatches& wanted = config.copy_patches;
    if (wanted.empty() && rebinds_g.copies_applied.empty()) return;

    const ActionLookup lookup = ActionLookup::read(slow.game_base);
    drop_unwanted(rebinds_g.copies_applied, wanted, [&](ActionIndex action, const AppliedCopy& applied) {
        // The same test as for source rebinds, but the whole entry must be readable, since all of
        // it is overwritten.
        if (first_entry_address(lookup, action) != applied.address || !read_game<GameSourceEntry>(applied.address)) {
            log_run_line(log, "REBIND_COPY {} not put back: the game has rebuilt its binding",
                         config::lookup_action_name(action).view());
            return;
        }
        write_game<GameSourceEntry>(applied.address, applied.saved);
        log_run_line(log, "REBIND_COPY {} back to {:08x?}", config::lookup_action_name(action).view(),
                     words(applied.saved));
    });

    for (const config::ResolvedPatch& w : wanted.patches()) {
        std::optional<std::uint64_t> target = first_entry_address(lookup, w.action);
        // For a copy the patch's value is the index of the action to copy from, not a source code.
        // If either action has no usable entry, the patch waits for a later slow step.
        std::optional<std::uint64_t> source = first_entry_address(lookup, w.value);
        if (!target || !source) continue;
        std::optional<GameSourceEntry> current = read_game<GameSourceEntry>(*target);
        // The source entry is read live, so a change to it is carried over on the next run, and a
        // source patched earlier in this loop hands on its patched entry.
        std::optional<GameSourceEntry> copied = read_game<GameSourceEntry>(*source);
        if (!current || !copied || same_entry(*current, *copied)) continue;
        const AppliedCopy* before = rebinds_g.copies_applied.find(w.action);
        // Kept from the first write, as with a rebind's code, so that a changed source action does
        // not make an earlier copy the value to restore.
        const GameSourceEntry saved = before != nullptr ? before->saved : *current;
        write_game<GameSourceEntry>(*target, *copied);
        rebinds_g.copies_applied.insert_or_assign(w.action, AppliedCopy{*target, saved});
        log_run_line(log, "REBIND_COPY {} entry {:08x?} -> {:08x?} (from {})",
                     config::lookup_action_name(w.action).view(), words(saved), words(*copied),
                     config::lookup_action_name(w.value).view());
    }
}

}  // namespace mx::controls
