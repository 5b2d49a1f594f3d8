#pragma once
// The `rebind` and `rebind_copy` options: single entries of the game's own
// input mapping patched in place. Every slow step compares again, writes a
// patch the game undid (it rebuilt its bindings), and puts the first value
// found back when the option goes away, but only where the action's entry
// still is. Frame thread, under the step lock; every game read is guarded.

#include <cstdint>
#include <optional>

#include "controls/game/game_actions.h"
#include "controls/native/rebind_state.h"
#include "controls/step/config_group.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// The action's list record at + this: the mapping; at + RECORD_SOURCE_OFFSET
// the source code the game falls back on when the chain is not there.
inline constexpr std::uint64_t RECORD_MAPPING_OFFSET = 0x10;
inline constexpr std::uint64_t RECORD_SOURCE_OFFSET = 0x28;
// A binding holding more entries than this is not believed.
inline constexpr std::uint32_t MAX_BINDING_ENTRIES = 16;

// Where the action's first source code lies now: the code word of the first
// entry behind record -> mapping -> binding -> entries, or the record's
// + 0x28 word when a link is at or below 0x10000 (not set up). None without
// a record, after a failed read, or when a link above that bound is not a
// usable pointer (misaligned, beyond user space): nothing is written then.
std::optional<std::uint64_t> source_code_address(const ActionLookup& lookup, config::ActionIndex action);

// The action's first GameSourceEntry: record -> mapping -> binding, each a
// usable pointer, the binding's count 1..16 and its entry pointer usable.
std::optional<std::uint64_t> first_entry_address(const ActionLookup& lookup, config::ActionIndex action);

// The REBIND stage: put back what left the configuration, then apply the
// last `rebind` of each action, as the load resolved them (a line only when
// something was written).
void apply_source_rebinds(const SlowStep& slow, const ConfigGroup& config, RebindsGroup& rebinds_g, RunLog& log);

// The REBIND_COPY stage, alike for `rebind_copy`.
void apply_rebind_copies(const SlowStep& slow, const ConfigGroup& config, RebindsGroup& rebinds_g, RunLog& log);

}  // namespace mx::controls
