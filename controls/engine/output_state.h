#pragma once
// Group 8 of ControlsState: the bookkeeping of what was written to the game
// and of the lines written once.

#include <cstdint>

#include "base/ordered.h"
#include "base/string.h"
#include "controls/config/actions.h"

namespace mx::controls {

struct OutputGroup {
    // The name the file uses for each resolved action, for log lines.
    OrderedMap<config::ActionIndex, String> action_names;
    // Keys of lines written once per controls lifetime (an action index plus
    // a per-message offset).
    OrderedSet<std::uint64_t> logged_once;
};

}  // namespace mx::controls
