/*
 * Follows the action's lookup object to a list head and then to an array of mapping addresses,
 * copying each through a checked read and returning an empty list when a step fails.
 */
#include "controls/native/action_mappings.h"

#include "controls/bindings/game_actions.h"
#include "controls/native/mapper_records.h"
#include "host/game/game_memory.h"

namespace mx::controls {

MappingList find_action_mappings(std::uint64_t game_base, config::ActionIndex action) {
    MappingList found;
    const ActionLookup lookup = ActionLookup::read(game_base);
    const std::optional<std::uint64_t> list = lookup.object(action);
    if (!list) return found;
    MappingLookupResult head;
    // The count must pass before it sizes the next read, since a larger one would overrun the
    // stack array.
    if (!read_game_memory(*list, &head, sizeof head) || head.count < 1 || head.count > MAX_ACTION_MAPPINGS ||
        !is_usable_mapping_pointer(head.mappings))
        return found;
    std::uint64_t items[MAX_ACTION_MAPPINGS];
    if (!read_game_memory(head.mappings, items, head.count * sizeof(std::uint64_t))) return found;
    for (std::uint32_t i = 0; i < head.count; ++i)
        if (is_usable_mapping_pointer(items[i])) found.push_back(items[i]);
    return found;
}

}  // namespace mx::controls
