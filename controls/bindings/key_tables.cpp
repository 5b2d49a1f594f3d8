/*
 * Turns the game's action mappings into a sorted list of key and index pairs and publishes it to
 * the read watch. The Step overload tests whether a build is due before it reads the game's action
 * list; the other overload tests again, so a direct caller follows the same rule.
 */
#include "controls/bindings/key_tables.h"

#include <algorithm>

#include "host/game/game_memory.h"

namespace mx::controls {

bool key_tables_due(const KeyTablesGroup& group, std::string_view state_name, std::uint64_t now_ms) {
    // A new state rebuilds at once, without waiting for the retry time.
    if (group.watch_state_name != state_name) return true;
    // With a listless build at 1000 and a retry time of 250, the next one is due at 1250.
    return group.built_without_list != 0 && now_ms >= group.last_build_ms + KEY_TABLES_RETRY_MS;
}

void refresh_key_tables(KeyTablesGroup& group, std::string_view state_name, std::uint64_t now_ms,
                        const ActionLookup& lookup, ActionReadWatch& watch) {
    if (!key_tables_due(group, state_name, now_ms)) return;
    // Only a view is kept, so the name's text must outlive its use here.
    group.watch_state_name = state_name;
    group.key_table_builds += 1;
    group.last_build_ms = now_ms;

    std::size_t count = 0;
    // The whole mapping table in one read rather than one read an action.
    std::uint8_t words[4 * ACTION_COUNT];
    // A failed read counts as no list, so it is retried too.
    const bool found = lookup.list_object != 0 &&
                       read_game_memory(lookup.game_base + ACTION_MAPPINGS_RVA, words, sizeof words);
    group.built_without_list = found ? 0 : 1;
    if (found) {
        for (ActionIndex i = 0; i < ACTION_COUNT; ++i) {
            // The low byte comes first: 0x34, 0x12 give 0x1234.
            const ActionMapping mapping{static_cast<std::uint16_t>(words[4 * i] | words[4 * i + 1] << 8),
                                        words[4 * i + 2]};
            if (std::optional<std::uint64_t> object = lookup.object(mapping))
                group.key_pairs[count++] = {*object + ACTION_KEY_OFFSET, i};
        }
    }
    // The index breaks ties, so actions sharing a key keep a fixed order.
    std::sort(group.key_pairs.begin(), group.key_pairs.begin() + count, [](const ActionKeyPair& a, const ActionKeyPair& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    group.key_pair_count = static_cast<std::uint32_t>(count);
    publish_action_keys(watch, group.key_pairs.data(), count);
}

void refresh_key_tables(const Step& step, const GameView& game, KeyTablesGroup& group) {
    // The game's list is read only when a rebuild is due.
    if (!key_tables_due(group, game.state_name, step.now)) return;
    refresh_key_tables(group, game.state_name, step.now, ActionLookup::read(step.game_base), ACTION_READ_WATCH);
}

}  // namespace mx::controls
