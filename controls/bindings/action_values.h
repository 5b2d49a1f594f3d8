#pragma once
// Stage 19 of the per-frame step: the step's final action values and their
// history, the override list (publishing.h), and the two other roads to the
// game's actions: native actions through the game's input entry and direct
// writes into the game's action records, with the stamp learning that keeps
// those writes looking like the game's own.

#include <atomic>
#include <cstdint>
#include <span>

#include "base/ordered.h"
#include "base/string.h"
#include "controls/game/game_actions.h"
#include "controls/config/actions.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/step/config_group.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// Every value clamped to -1..1; those that are 0 then are dropped.
void finish_action_values(ActionValues& values);

// Appends each action's changed value with the game time, keeps the last
// eight, and forgets an action 3000 game-time units after it went back to 0.
void update_action_history(OutputGroup& outputs, const ActionValues& values,
                           std::uint32_t game_time);

// native_actions: each entry of the override list whose action is named
// there with a value other than 0 goes through the game's input entry.
void send_native_actions(const ConfigGroup& config, const ActionLookup& lookup, const StepLists& lists,
                         OutputGroup& outputs, RunLog& log);

// write_actions: the stamp offset learned from the game's own changes, then
// the direct writes of the override list's values. last_game_source holds,
// per ActionIndex, the game's own source id its reads saw last (0 = none);
// empty while nothing records them.
void learn_write_stamps(const ConfigGroup& config, const ActionLookup& lookup, std::uint32_t game_frame,
                        const StepLists& lists, OutputGroup& outputs, RunLog& log);
void write_direct_actions(const ConfigGroup& config, const ActionLookup& lookup, std::uint32_t game_frame,
                          std::uint32_t game_time, std::span<const std::atomic<std::uint32_t>> last_game_source,
                          const StepLists& lists, OutputGroup& outputs, RunLog& log);

// The point where a write state ends (the step after it was written back to
// 0): its WRITE line, with the game's own source its reads saw last.
void on_write_state_removed(const OutputGroup& outputs, config::ActionIndex action, const WriteState& removed,
                            RunLog& log);

// Stage 19: the final values and their history at the game's time, the
// override list into lists.override_entries, the native actions, and with
// write_actions the stamps and the direct writes.
void run_action_values(const Step& step, const ConfigGroup& config, OutputGroup& outputs, StepLists& lists,
                       RunLog& log);

// The action's name in the file, else "#" and three lower-case hex digits.
String action_display_name(const OutputGroup& outputs, config::ActionIndex action);

}  // namespace mx::controls
