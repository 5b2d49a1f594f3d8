#pragma once
// Group 8 of ControlsState: the bookkeeping of what was written to the game
// and of the lines written once.

#include <cstdint>
#include <span>

#include "base/ordered.h"
#include "base/string.h"
#include "base/vec.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"

namespace mx::controls {

inline constexpr std::size_t HISTORY_LIMIT = 8;

// An action's last value changes, oldest first: (value bits << 32) | game time.
using HistoryPairs = FixedVec<std::uint64_t, HISTORY_LIMIT>;

// A directly written action, from its first nonzero write to the step after
// it was written back to 0.
struct WriteState {
    float last_written = 0.0f;
    std::uint32_t kept = 0;     // the game still held the written value a frame later
    std::uint32_t changed = 0;  // it did not
};

// The offset between an action's stamp byte and the game frame, once a real
// change of the game's own showed it.
struct StampOffset {
    bool learned = false;
    std::uint32_t offset = 0;
};

// One candidate of the frame's published overrides. Its history is the
// action's own list in action_history, which nothing changes between the
// list's build (stage 19) and the publish (stage 20).
struct OverrideEntry {
    std::span<const std::uint64_t> history;
    std::uint64_t key = 0;  // the action object's address + 0xD0
    config::ActionIndex action = 0;
    float value = 0.0f;     // this frame
    float previous = 0.0f;  // the previous frame
};

struct OutputGroup {
    // The action values published in the previous step.
    ActionValues previous_values;
    OrderedMap<config::ActionIndex, HistoryPairs> action_history;
    OrderedMap<config::ActionIndex, WriteState> write_states;
    OrderedMap<config::ActionIndex, std::uint32_t> write_stamps;
    StampOffset stamp_offset;
    // The keys the game's keyboard was last told are down, ascending, once each.
    Vec<config::KeyCode> native_keys_down;
    // The name the file uses for each resolved action, for log lines.
    OrderedMap<config::ActionIndex, String> action_names;
    // Keys of lines written once per controls lifetime (an action index plus
    // a per-message offset).
    OrderedSet<std::uint64_t> logged_once;
};

}  // namespace mx::controls
