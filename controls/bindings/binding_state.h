#pragma once
// Group 4 of ControlsState: the binding engine's memory across steps.

#include <cstdint>

#include "base/vec.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"

namespace mx::controls {

// A pressed key whose binding has short or hold targets, until it resolves.
struct PressRecord {
    Vec<config::BindingTarget> targets;  // the key's first binding at the press
    std::uint64_t pressed_ms = 0;
    config::KeyCode key = 0;
    std::uint8_t held = 0;  // 1 once held for hold_ms
};

struct BindingEngineGroup {
    Vec<PressRecord> presses;  // in creation order
};

}  // namespace mx::controls
