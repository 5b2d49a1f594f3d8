#pragma once
// Looking into the game's input mapper: which mappings an action has and
// whether one of them is live (marked) in the game's current context, a game
// object's link, whether a UI object is enabled, and which actions changed
// state since a stored copy. Frame thread only, under the step lock; every
// read of the game is guarded and a failed one means "none".

#include <cstdint>
#include <optional>
#include <span>

#include "base/ordered.h"
#include "base/string.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/game/mapper_records.h"
#include "controls/step/run_log.h"

namespace mx::controls {

// The game's mappings of one action: at most MAX_ACTION_MAPPINGS.
using MappingList = FixedVec<std::uint64_t, MAX_ACTION_MAPPINGS>;

// An action the action table leaves unnamed, tested by the fishing check.
inline constexpr config::ActionIndex ACTION_293 = 0x293;

// The usable mapping pointers of the action's lookup result, in the game's
// order. Empty without a store, key or kind (the game is not asked), when the
// lookup's code is not the supported build's, for a null result, a count
// outside 1..8, an unusable array pointer or any failed read.
MappingList find_action_mappings(std::uint64_t game_base, config::ActionIndex action);

// Some mapping of the action has its mark byte equal to 1.
bool action_has_marked_mapping(std::uint64_t game_base, config::ActionIndex action);
bool has_marked_mapping_293(std::uint64_t game_base);

// The pointer at object + 0x10 when the object and that pointer are
// plausible.
std::optional<std::uint64_t> read_object_link(std::uint64_t object);

// A game UI object (class table in the image) whose state byte says active
// and whose flags do not disable it: bit 10 set disables unless bit 11 is set
// too. Unreadable flags count as 0.
bool is_ui_object_enabled(std::uint64_t game_base, std::uint64_t object);

// Names of the actions i (ascending) whose state byte became `value`:
// states[i] == value and stored[i] != value. Indices past either list are
// not examined. The caller refreshes its stored copy afterwards.
Vec<String> changed_action_names(std::span<const std::uint8_t> states, std::span<const std::uint8_t> stored,
                                 std::uint8_t value);

// The run-log warning, once per controls lifetime (`logged_once`, the keys of
// the lines written once), after the lookup's code was found not to be the
// supported build's.
void warn_if_mapping_lookup_refused(OrderedSet<std::uint64_t>& logged_once, RunLog& log);

}  // namespace mx::controls
