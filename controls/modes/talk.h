#pragma once
// The talk mode (stage 10, after the layer list and before the held
// layers): a key whose binding holds the `talk` layer does not open it while
// the game's keyboard already holds a mouse button that [talk] binds, so a
// held button does not turn into a reply. Such a key waits in
// must_release_keys until it is let go. Frame thread only.

#include "controls/engine/frame.h"
#include "controls/step/required.h"

namespace mx::controls {

struct ControlsState;

// What stage 11's talk mode hands on.
struct TalkStep {
    Required<bool> on;  // [talk] is in the step's chain (its layer held or switched on)
};

void run_talk(ControlsState& state, Frame& frame);

// Stage 11, once the held layers are in: the talk mode is on while the
// `talk` section is in the frame's chain (its layer held or switched on).
void note_talk_mode(const ControlsState& state, Frame& frame);

}  // namespace mx::controls
