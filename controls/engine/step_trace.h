#pragma once
// What one per-frame step leaves for the engine harness to read: the result
// of every stage that has one, and the down keys as the step's last stage
// saw them. Only run_frame_step writes it; a step that stopped at its entry
// check (no game image) leaves it as it was made, every result empty.

#include <optional>

#include "controls/engine/frame.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/mouse_sources.h"
#include "controls/step/down_keys.h"

namespace mx::controls {

struct StepTrace {
    std::optional<PointerStep> pointer;  // 3
    std::optional<Sampled> sampled;      // 4
    std::optional<DeviceStep> device;    // 5
    std::optional<GameView> game;        // 6
    std::optional<StateChange> change;   // 7
    DownKeys down_keys;

    // The frame of the stages not yet turned into functions of what they
    // read, as the step left it; it goes with Frame.
    Frame frame;
    operator const Frame&() const { return frame; }
};

}  // namespace mx::controls
