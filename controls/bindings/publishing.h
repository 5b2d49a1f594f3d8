#pragma once
// Stages 19 and 20 of the per-frame step, the hand-over to the game's
// threads: the step's override list (one entry per action that has a value
// now, had one last frame or still has a history, and whose game object
// exists), its publish into the double-buffered tables the action-read
// redirects scan, and the pad words for the pad-reader redirects.

#include <cstdint>
#include <span>

#include "base/ordered.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/game/game_actions.h"
#include "controls/config/model.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/input/device_mode.h"
#include "controls/input/key_sampling.h"
#include "controls/step/config_group.h"
#include "controls/step/driver_state.h"

namespace mx::controls {

// The override list into lists.override_entries: the actions of the final
// values, then of previous_values, then of action_history, each ascending
// and once; an action without a game object gets no entry.
void build_override_list(const OutputGroup& outputs, const ActionLookup& lookup, StepLists& lists);

// The first 64 entries into the buffer the readers do not use, then flipped
// current; of a longer history the last eight pairs.
void publish_override_entries(ActionOverrideTables& tables, std::span<const OverrideEntry> entries);

// The step's pad outputs and the host-pad filter.
void publish_pad_words(PadOverrides& pad, const FrameOutputs& outputs, const std::uint8_t (&key_state)[256],
                       config::HostPadMode host_pad, bool controller);

// Stage 20: the overrides, the pad words when the pad-reader redirects are
// in (the host-pad filter from the sampled key state, the controller from
// the device mode), and this step's values kept as the previous ones.
// Writes ACTION_OVERRIDES and PAD_OVERRIDES.
void publish_overrides(const ConfigGroup& config, const DriverGroup& driver, const Sampled& sampled,
                       const DeviceStep& device, const StepLists& lists, OutputGroup& outputs);

}  // namespace mx::controls
