#pragma once
// What the bindings ask of the game in one step. Emptied as each step
// starts, filled by the binding evaluation and the press timing, completed
// by the later stages (pulses, native key events, the mouse) and published
// at the end of the step.

#include <cstdint>

#include "base/ordered.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"

namespace mx::controls {

// A pad input as the bindings name it (a PAD_INPUTS row's values).
struct PadInput {
    config::PadInputKind kind = config::PadInputKind::Button;
    std::uint32_t value = 0;  // a button's bit, or a stick direction's x as float bits
    float y = 0.0f;
};

struct StickOutput {
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t set = 0;
};

struct FrameOutputs {
    OrderedMap<config::ActionIndex, float> action_values;  // summed per action
    std::uint32_t pad_buttons = 0;                         // bit = the button's PAD_INPUTS bit
    float left_trigger = 0.0f;
    float right_trigger = 0.0f;
    StickOutput left_stick;
    StickOutput right_stick;  // each component kept within -1..1
    Vec<config::KeyCode> native_keys;
    float level_step = 0.0f;

    // A pad target acting while its key is held: a button's bit, a trigger
    // fully in, a stick direction added and kept within -1..1.
    void apply_pad(const PadInput& input);
    void add_action(config::ActionIndex action, float value) { action_values[action] += value; }
};

}  // namespace mx::controls
