#include "controls/bindings/key_tables.h"

#include <algorithm>

#include "controls/engine/controls_state.h"
#include "host/game/game_memory.h"

namespace mx::controls {

void refresh_key_tables(KeyTablesGroup& group, std::string_view state_name, const ActionLookup& lookup,
                        ActionReadWatch& watch) {
    if (group.watch_state_name == state_name) return;
    group.watch_state_name = state_name;
    group.key_table_builds += 1;

    std::size_t count = 0;
    // The whole mapping table in one read rather than one read an action.
    std::uint8_t words[4 * ACTION_COUNT];
    if (lookup.list_object != 0 &&
        read_game_memory(lookup.game_base + ACTION_MAPPINGS_RVA, words, sizeof words)) {
        for (ActionIndex i = 0; i < ACTION_COUNT; ++i) {
            const ActionMapping mapping{static_cast<std::uint16_t>(words[4 * i] | words[4 * i + 1] << 8),
                                        words[4 * i + 2]};
            if (std::optional<std::uint64_t> object = lookup.object(mapping))
                group.key_pairs[count++] = {*object + ACTION_KEY_OFFSET, i};
        }
    }
    std::sort(group.key_pairs.begin(), group.key_pairs.begin() + count, [](const ActionKeyPair& a, const ActionKeyPair& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    group.key_pair_count = static_cast<std::uint32_t>(count);
    publish_action_keys(watch, group.key_pairs.data(), count);
}

void refresh_key_tables(ControlsState& state, const Frame& frame) {
    // The game's list is read only when a rebuild is due.
    if (state.watch_state_name == frame.state_name) return;
    refresh_key_tables(state, frame.state_name, ActionLookup::read(frame.game_base), ACTION_READ_WATCH);
}

}  // namespace mx::controls
