#pragma once
// Stage 13, after the evaluation: keys whose binding has short: or hold:
// targets. A press record remembers the press; let go before hold_ms, the
// short: targets pulse; held to hold_ms, the hold: targets act until the
// key is let go, and the short: ones never fire.

#include "controls/bindings/binding_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/input/pointer_step.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/step.h"

namespace mx::controls {

// New records, then every record resolved against `step_chain` and the
// keys into lists.outputs and the pulses; without the focus every record is
// dropped without effect. `meter_level` is the pressure level a *level
// target takes.
void run_press_records(const Step& step, const ConfigGroup& config, const PointerStep& pointer, bool phone_nav,
                       float meter_level, ChainView step_chain, BindingEngineGroup& engine, StepLists& lists,
                       const DownKeys& keys);

}  // namespace mx::controls
