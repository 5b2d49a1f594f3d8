#pragma once
// Letting go of every toggle at once: on the switch to the controller and on
// a change of the player's state.

#include "controls/bindings/binding_state.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// Drops every toggle record without a TOGGLE line of its own; true when
// there was at least one.
bool drop_all_toggles(BindingEngineGroup& engine);

// Stage 5's part: the switch to the controller lets go of every toggle,
// without a line.
void release_toggles_for_controller(const DeviceStep& device, BindingEngineGroup& engine);

// Stage 7's part: a change of state lets go of every toggle; "TOGGLE all off
// (state changed)" when one was on.
void release_toggles_on_state_change(const Step& step, const StateChange& change, BindingEngineGroup& engine,
                                     RunLog& log);

}  // namespace mx::controls
