#pragma once
// The read watch's key tables: which ActionIndex the game's action key
// (object + 0xD0) stands for, rebuilt from the game's action objects
// whenever the player's state changes (the game rebuilds its objects with
// the control scheme) and published for the action-value redirects.

#include <array>
#include <cstdint>
#include <string_view>

#include "controls/bindings/game_actions.h"
#include "controls/exchange/action_read_watch.h"

namespace mx::controls {

struct ControlsState;
struct Frame;

struct KeyTablesGroup {
    std::string_view watch_state_name;  // the state the tables were built for; empty at start
    std::uint32_t key_table_builds = 0;
    std::array<ActionKeyPair, ACTION_COUNT> key_pairs{};  // the rebuild's working list
    std::uint32_t key_pair_count = 0;  // pairs of the last rebuild, sorted by key, then index
};

// Builds and publishes the tables when `state_name` differs from the one
// they were built for; nothing otherwise.
void refresh_key_tables(KeyTablesGroup& group, std::string_view state_name, const ActionLookup& lookup,
                        ActionReadWatch& watch);

// Stage 11's part: the tables for the frame's state.
void refresh_key_tables(ControlsState& state, const Frame& frame);

}  // namespace mx::controls
