#pragma once
// What the configuration's native bindings ask of the game's input mapper,
// per action, made once at each load: the one key of each action, a second
// key from F13 to F24, the axis halves of two-way actions, and the lines that
// name a key left out. The slow step works on a copy of the maps each time
// (the amount screen changes two keys of the copy while it is up), so the
// 479 entries of the default file are not resolved every 250 ms.

#include <cstdint>

#include "base/ordered.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"

namespace mx::controls {

// One half of a two-way action: half 0 is the + half, 1 the - half.
struct AxisHalf {
    config::KeyCode key = 0;
    std::uint8_t half = 0;
    friend bool operator==(const AxisHalf&, const AxisHalf&) = default;
};

// An action's axis half in the list of halves: sorted by action, each
// action's halves in the order of the configuration.
struct ActionAxisHalf {
    config::ActionIndex action = 0;
    AxisHalf half;
};

// A native line whose key an action could not take (it keeps its first):
// only the first such line of each action, which is all a once-per-action
// line ever names.
struct IgnoredNativeKey {
    config::ActionIndex action = 0;
    std::uint32_t binding = 0;  // its place in native_bindings, for the action as written there
    config::KeyCode kept = 0;
    config::KeyCode ignored = 0;
};

struct NativeKeyTable {
    OrderedMap<config::ActionIndex, config::KeyCode> native_keys;
    OrderedMap<config::ActionIndex, config::KeyCode> native_extra_keys;  // F13..F24
    Vec<ActionAxisHalf> native_axis_keys;
    Vec<IgnoredNativeKey> ignored_keys;  // in the order of native_bindings
};

}  // namespace mx::controls
