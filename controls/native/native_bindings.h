#pragma once
// The [native] keys bound in the game's own input mapper: every mapping of
// a named action, in the game's current control scheme, gets a binding of
// the runtime's whose sources are the configured key (or, for a two-way
// action, its + and - keys), so the game reads the key itself; a key the
// configuration no longer asks for gets the game's binding back.
//
// In the slow step's order: collect_native_keys, the device stage's lists
// and keyboard, bind_native_keys, ..., report_native_keys.

#include <cstdint>

#include "controls/engine/controls_state.h"

namespace mx::controls {

// What one slow step did to the mapper, for its summary.
struct NativeStep {
    bool changed = false;      // something was bound or restored (or the device stage switched lists)
    std::uint32_t bound = 0;   // mappings bound for the first time of their action's entry
    std::uint32_t bound_again = 0;  // mappings bound again after the game rebuilt them
};

// Fills state.native_maps from the configuration's native bindings.
void collect_native_keys(ControlsState& state);

// Restores what the configuration dropped or changed, then (while the game
// does not hold its mapper) binds what it asks for.
void bind_native_keys(ControlsState& state, NativeStep& step, std::uint64_t game_base);

// After a change: the game's routing rebuild and the KEYBIND summary.
void report_native_keys(ControlsState& state, const NativeStep& step, std::uint64_t game_base);

}  // namespace mx::controls
