#pragma once
// Group 4 of ControlsState: the binding engine's memory across steps.

#include <cstdint>

#include "base/vec.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/bindings/section_chain.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"

namespace mx::controls {

// Timed outputs: in effect while start_ms <= now < until_ms.
struct ActionPulse {
    std::uint64_t action = 0;  // ActionIndex
    std::uint64_t start_ms = 0;
    float value = 0.0f;  // the meter level already taken for *level
    std::uint64_t until_ms = 0;
};

struct PadPulse {
    std::uint64_t start_ms = 0;
    PadInput input;
    std::uint64_t until_ms = 0;
};

struct KeyPulse {
    std::uint64_t start_ms = 0;
    config::KeyCode key = 0;
    std::uint64_t until_ms = 0;
};

// A pressed key whose binding has short or hold targets, until it resolves.
struct PressRecord {
    Vec<config::BindingTarget> targets;  // the key's first binding at the press
    std::uint64_t pressed_ms = 0;
    config::KeyCode key = 0;
    std::uint8_t held = 0;  // 1 once held for hold_ms
};

struct BindingEngineGroup {
    Vec<PressRecord> presses;  // in creation order
    Vec<ActionPulse> action_pulses;
    Vec<PadPulse> pad_pulses;
    Vec<KeyPulse> key_pulses;
    // What the bindings ask for in this step; emptied as the step starts,
    // its storage kept from step to step.
    FrameOutputs outputs;
    // The chain the step's bindings are looked up along, layers in front.
    SectionChain chain;
};

}  // namespace mx::controls
