#include "controls/native/action_mappings.h"

#include "controls/bindings/game_actions.h"
#include "controls/native/mapper_records.h"
#include "host/game/game_memory.h"

namespace mx::controls {

ActionMappings find_action_mappings(std::uint64_t game_base, config::ActionIndex action) {
    ActionMappings found;
    const ActionLookup lookup = ActionLookup::read(game_base);
    const std::optional<std::uint64_t> list = lookup.object(action);
    if (!list) return found;
    struct {
        std::uint32_t unused;
        std::uint32_t count;
        std::uint64_t items;
    } head;
    if (!read_game_memory(*list, &head, sizeof head) || head.count < 1 || head.count > MAX_ACTION_MAPPINGS ||
        !usable_mapper_pointer(head.items))
        return found;
    std::uint64_t items[MAX_ACTION_MAPPINGS];
    if (!read_game_memory(head.items, items, head.count * sizeof(std::uint64_t))) return found;
    for (std::uint32_t i = 0; i < head.count; ++i)
        if (usable_mapper_pointer(items[i])) found.push_back(items[i]);
    return found;
}

}  // namespace mx::controls
