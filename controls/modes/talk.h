#pragma once
// The talk mode (stage 10, after the layer list and before the held
// layers): a key whose binding holds the `talk` layer does not open it while
// the game's keyboard already holds a mouse button that [talk] binds, so a
// held button does not turn into a reply. Such a key waits in
// must_release_keys until it is let go. Frame thread only.

#include "controls/bindings/binding_state.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What stage 11's talk mode hands on.
struct TalkStep {
    Required<bool> on;  // [talk] is in the step's chain (its layer held or switched on)
};

// Along `chain`, the chain as the layer list left it.
void run_talk(const Step& step, const ConfigGroup& config, const OutputGroup& outputs, ChainView chain,
              BindingEngineGroup& engine, const DownKeys& keys, RunLog& log);

// Stage 11, once the held layers are in: the talk mode is on while the
// `talk` section is in the step's chain (its layer held or switched on).
TalkStep note_talk_mode(const ConfigGroup& config, ChainView chain);

}  // namespace mx::controls
