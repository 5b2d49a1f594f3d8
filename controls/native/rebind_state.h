#pragma once
// What the source rebinds and rebind copies have written into the game's
// mapper: per action, where, and what was there before the first write (the
// value put back when the option goes away).

#include <cstdint>

#include "base/ordered.h"
#include "controls/config/actions.h"
#include "controls/game/mapper_records.h"

namespace mx::controls {

struct AppliedRebind {
    std::uint64_t address = 0;  // the u32 source code written
    std::uint32_t replaced = 0;  // the code found there the first time
};

struct AppliedCopy {
    std::uint64_t address = 0;  // the action's first GameSourceEntry
    GameSourceEntry saved;      // the entry found there the first time
};

struct RebindsGroup {
    OrderedMap<config::ActionIndex, AppliedRebind> rebinds_applied;
    OrderedMap<config::ActionIndex, AppliedCopy> copies_applied;
};

}  // namespace mx::controls
