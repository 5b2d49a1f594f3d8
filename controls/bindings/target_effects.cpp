/*
 * Applies one binding target, either straight to the step's outputs or as a pulse queued in the
 * engine group. Both ways handle the same three target kinds and resolve the action value through
 * action_value.
 */
#include "controls/bindings/target_effects.h"

namespace mx::controls {

using config::BindingTarget;
using config::TargetKind;

void act_while_held(FrameOutputs& outputs, const BindingTarget& target, float meter_level) {
    switch (target.kind) {
    case TargetKind::ActionByIndex:
        outputs.add_action(static_cast<config::ActionIndex>(target.action_index), action_value(target, meter_level));
        break;
    case TargetKind::PadInput: outputs.apply_pad(pad_input_of(target)); break;
    case TargetKind::KeyAlias: outputs.native_keys.push_back(target.alias_key); break;
    default: break;
    }
}

void start_pulse(BindingEngineGroup& engine, const BindingTarget& target, std::uint64_t now, std::uint64_t tap_ms,
                 float meter_level) {
    // At 1000 with tap_ms 50, a target without a window runs from 1000 to 1050; one with 20 to 80
    // runs from 1020 to 1080.
    const PulseWindow window = pulse_window(target, now, tap_ms);
    switch (target.kind) {
    case TargetKind::ActionByIndex:
        // The meter level is resolved now and stored with the pulse.
        engine.action_pulses.push_back(
            {target.action_index, window.start_ms, action_value(target, meter_level), window.until_ms});
        break;
    case TargetKind::PadInput:
        engine.pad_pulses.push_back({window.start_ms, pad_input_of(target), window.until_ms});
        break;
    case TargetKind::KeyAlias: engine.key_pulses.push_back({window.start_ms, target.alias_key, window.until_ms}); break;
    default: break;
    }
}

}  // namespace mx::controls
