#pragma once
// The read watch's key tables: which ActionIndex the game's action key
// (object + 0xD0) stands for, rebuilt from the game's action objects
// whenever the player's state changes (the game rebuilds its objects with
// the control scheme), or soon after while the game had no action list, and
// published for the action-value redirects.

#include <array>
#include <cstdint>
#include <string_view>

#include "controls/game/game_actions.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/input/game_state.h"
#include "controls/step/step.h"

namespace mx::controls {

// While the game has no action list (it is loading), the tables are built
// again this often until one build finds it.
inline constexpr std::uint64_t KEY_TABLES_RETRY_MS = 250;

struct KeyTablesGroup {
    std::string_view watch_state_name;  // the state the tables were built for; empty at start
    std::uint32_t key_table_builds = 0;
    std::array<ActionKeyPair, ACTION_COUNT> key_pairs{};  // the rebuild's working list
    std::uint32_t key_pair_count = 0;  // pairs of the last rebuild, sorted by key, then index
    std::uint8_t built_without_list = 0;  // the last build found no action list
    std::uint64_t last_build_ms = 0;
};

// Whether the tables are built for `state_name` at `now_ms`: a state other
// than the last build's, or the same state while the last build found no
// action list and KEY_TABLES_RETRY_MS have passed.
bool key_tables_due(const KeyTablesGroup& group, std::string_view state_name, std::uint64_t now_ms);

// Builds and publishes the tables when they are due; nothing otherwise.
void refresh_key_tables(KeyTablesGroup& group, std::string_view state_name, std::uint64_t now_ms,
                        const ActionLookup& lookup, ActionReadWatch& watch);

// Stage 11's part: the tables for the step's state, into ACTION_READ_WATCH;
// the game's action list is read only when a rebuild is due.
void refresh_key_tables(const Step& step, const GameView& game, KeyTablesGroup& group);

}  // namespace mx::controls
