#pragma once
// The game's mappings of one action in its current control scheme, through
// the game's own lookup.

#include <cstdint>

#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/native/mapper_records.h"

namespace mx::controls {

using MappingList = FixedVec<std::uint64_t, MAX_ACTION_MAPPINGS>;

// The usable GameMapping addresses of the action, in the game's order; empty
// when the game has none (no mapper, a key or kind of 0, no answer, a count
// outside 1..8 or an unusable array).
MappingList find_action_mappings(std::uint64_t game_base, config::ActionIndex action);

}  // namespace mx::controls
