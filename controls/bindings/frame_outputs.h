#pragma once
// What the bindings ask of the game in one step. Emptied as each step
// starts, filled by the binding evaluation and the press timing, completed
// by the later stages (pulses, native key events, the mouse) and published
// at the end of the step.

#include <cstdint>
#include <span>

#include "base/ordered.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"

namespace mx::controls {

// A pad input as the bindings name it (a PAD_INPUTS row's values).
struct PadInput {
    config::PadInputKind kind = config::PadInputKind::Button;
    std::uint32_t value = 0;  // a button's bit, or a stick direction's x as float bits
    float y = 0.0f;
};

inline PadInput pad_input_of(const config::BindingTarget& target) {
    return {target.pad_kind, target.pad_value, target.pad_y};
}

struct StickOutput {
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t set = 0;
};

// A weapon: target as fired by a key press.
struct WeaponRequest {
    config::WeaponMode mode = config::WeaponMode::Slot;
    std::uint8_t slot = 0;  // 1 to 9 for Slot
};

// A key newly pressed in this step with its first binding's targets. The
// targets are the loaded configuration's own: it is replaced only between
// steps (and the next step empties the list first), so a step needs no copy.
struct NewPress {
    config::KeyCode key = 0;
    std::span<const config::BindingTarget> targets;
};

// An action's value per action index, walked in ascending order: a step
// adds to a few dozen of them, and adding one shifts no other.
using ActionValues = IndexedMap<config::ActionIndex, float, config::ACTION_COUNT>;

struct FrameOutputs {
    ActionValues action_values;  // summed per action
    std::uint32_t pad_buttons = 0;                         // bit = the button's PAD_INPUTS bit
    float left_trigger = 0.0f;
    float right_trigger = 0.0f;
    StickOutput left_stick;
    StickOutput right_stick;  // each component kept within -1..1
    Vec<config::KeyCode> native_keys;
    float level_step = 0.0f;
    Vec<WeaponRequest> weapon_requests;
    Vec<NewPress> new_presses;

    // Empty again, keeping every list's storage.
    void clear() {
        action_values.clear();
        pad_buttons = 0;
        left_trigger = right_trigger = 0.0f;
        left_stick = right_stick = {};
        native_keys.clear();
        level_step = 0.0f;
        weapon_requests.clear();
        new_presses.clear();
    }

    // A pad target acting while its key is held: a button's bit, a trigger
    // fully in, a stick direction added and kept within -1..1.
    void apply_pad(const PadInput& input);
    // An action's value added to its sum.
    void add_action(config::ActionIndex action, float value) { action_values[action] += value; }
};

}  // namespace mx::controls
