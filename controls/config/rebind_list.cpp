/*
 * Reads each option list from its end, so the first patch taken for an action is its last valid
 * option, then reverses the result into list order. Names go through a finder built on the table
 * once per call, and an option with an unknown name is dropped without an error.
 */
#include "controls/config/rebind_list.h"

#include <algorithm>
#include <optional>

#include "controls/config/listed_actions.h"

namespace mx::config {

bool ResolvedPatches::add_earlier(ResolvedPatch patch) {
    if (patch.action >= ACTION_COUNT || wants(patch.action)) return false;
    // Index 70 is bit 6 of word 1; the range check above keeps the write inside the array.
    bits_[patch.action / 64] |= std::uint64_t{1} << (patch.action % 64);
    patches_.push_back(patch);
    return true;
}

void ResolvedPatches::finish() { std::reverse(patches_.begin(), patches_.end()); }

ResolvedPatches resolve_source_rebinds(std::span<const SourceRebind> rebinds, std::span<const ActionHash> table) {
    ResolvedPatches resolved;
    if (rebinds.empty()) return resolved;
    const ActionFinder finder(table);
    for (std::size_t i = rebinds.size(); i-- > 0;)
        if (std::optional<ActionIndex> action = finder.find(rebinds[i].action.view()))
            resolved.add_earlier({*action, rebinds[i].source});
    resolved.finish();
    return resolved;
}

ResolvedPatches resolve_rebind_copies(std::span<const RebindCopy> copies, std::span<const ActionHash> table) {
    ResolvedPatches resolved;
    if (copies.empty()) return resolved;
    const ActionFinder finder(table);
    for (std::size_t i = copies.size(); i-- > 0;) {
        std::optional<ActionIndex> action = finder.find(copies[i].action.view());
        // An action already taken by a later copy needs its other name no more.
        if (!action || resolved.wants(*action)) continue;
        // A copy whose other name is unknown claims no bit, so an earlier copy of that action can
        // still win.
        if (std::optional<ActionIndex> other = finder.find(copies[i].other.view()))
            resolved.add_earlier({*action, *other});
    }
    resolved.finish();
    return resolved;
}

}  // namespace mx::config
