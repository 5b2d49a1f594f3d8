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
#include <span>

#include "controls/bindings/output_state.h"
#include "controls/native/device_lists.h"
#include "controls/native/keyboard_device.h"
#include "controls/native/mapper_group.h"
#include "controls/step/config_group.h"
#include "controls/step/native_key_table.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What one slow step did to the mapper, for its summary.
struct NativeBound {
    Required<bool> changed;              // bound or restored, or the device lists switched or the keyboard attached
    Required<std::uint32_t> bound;        // mappings bound for the first time of their action's entry
    Required<std::uint32_t> bound_again;  // mappings bound again after the game rebuilt them
};

// The native bindings per action, resolved against the game's action table
// (names it lacks are left out without a line); made at each load.
NativeKeyTable make_native_key_table(const config::Config& config, std::span<const config::ActionHash> action_table);

// Fills mapper_g.native_maps from the load's table, and names once per
// action a native key the action could not take.
void collect_native_keys(const ConfigGroup& config, OutputGroup& outputs_g, NativeMapperGroup& mapper_g, RunLog& log);

// Restores what the configuration dropped or changed, then (while the game
// does not hold its mapper) binds what it asks for.
NativeBound bind_native_keys(const SlowStep& slow, const DeviceLists& lists, const KeyboardAttach& keyboard,
                             NativeMapperGroup& mapper_g, OutputGroup& outputs_g, RunLog& log);

// After a change: the game's routing rebuild and the KEYBIND summary.
void report_native_keys(const SlowStep& slow, const NativeMapperGroup& mapper_g, const NativeBound& bound, RunLog& log);

}  // namespace mx::controls
