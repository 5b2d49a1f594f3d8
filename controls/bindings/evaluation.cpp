#include "controls/bindings/evaluation.h"


#include "controls/bindings/chain_step.h"
#include "controls/bindings/press_timing.h"
#include "controls/bindings/section_chain.h"
#include "controls/bindings/target_effects.h"
#include "controls/bindings/target_lists.h"
#include "controls/bindings/target_text.h"
#include "controls/engine/stages.h"
#include "controls/step/step_log.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyBinding;
using config::KeyCode;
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
    const PulseWindow window = pulse_window(target, now, tap_ms);
    switch (target.kind) {
    case TargetKind::ActionByIndex:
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

bool is_evaluation_key(const Frame& frame, KeyCode key) { return !(frame.phone_nav && phone_takes_key(key)); }

namespace {

void switch_toggle(ControlsState& state, const Frame& frame, KeyCode key, const KeyBinding& binding) {
    for (std::size_t i = 0; i < state.toggles.size(); ++i) {
        if (state.toggles[i].key != key) continue;
        state.toggles.erase(i);
        log_step_line(state.run_log, frame.now, "TOGGLE {} off", config::format_key_name(key));
        return;
    }
    state.toggles.push_back({key, toggle_targets(binding.targets).copies()});
    log_step_line(state.run_log, frame.now, "TOGGLE {} on", config::format_key_name(key));
}

// A target without toggle, short or hold: plain (every step while down) or
// tap: (a pulse at the press). Layers act through the chain.
void act_plain(ControlsState& state, const Frame& frame, const BindingTarget& target, bool pressed) {
    FrameOutputs& out = state.outputs;
    switch (target.kind) {
    case TargetKind::ActionByIndex:
    case TargetKind::PadInput:
    case TargetKind::KeyAlias:
        if (!target.tap)
            act_while_held(out, target, state.pressure.level);
        else if (pressed)
            start_pulse(state, target, frame.now, state.config.options.tap_ms, state.pressure.level);
        break;
    case TargetKind::LevelStep:
        if (pressed) out.level_step += target.level_step;
        break;
    case TargetKind::Weapon:
        if (pressed) out.weapon_requests.push_back({target.weapon_mode, target.weapon_slot});
        break;
    case TargetKind::ActionByName:
    case TargetKind::Layer: break;
    }
}

}  // namespace

void evaluate_bindings(ControlsState& state, Frame& frame) {
    const config::Config& config = state.config;
    for (KeyCode key : frame.down_keys) {
        if (!is_evaluation_key(frame, key)) continue;
        const KeyBinding* binding = first_binding(config.sections, state.chain, key);
        if (binding == nullptr) continue;
        const bool pressed = !state.previous_down_keys.contains(key);
        if (pressed) {
            state.outputs.new_presses.push_back({key, binding->targets.span()});
            if (toggle_targets(binding->targets).any()) switch_toggle(state, frame, key, *binding);
        }
        for (const BindingTarget& target : binding->targets)
            if (!target.toggle && !target.short_ && !target.hold) act_plain(state, frame, target, pressed);
    }
    for (const ToggleRecord& record : state.toggles)
        for (const BindingTarget& target : record.targets) act_while_held(state.outputs, target, state.pressure.level);
}

void write_down_lines(ControlsState& state, const Frame& frame) {
    RunLog& log = state.run_log;
    const std::string_view suffix = frame.wheel_layer ? "+wheel" : frame.aim ? "+aim" : "";
    for (const NewPress& press : state.outputs.new_presses) {
        append_run_prefix(log, frame.now);
        format_append(log.buffer, "DOWN {} in {}{}: ", config::format_key_name(press.key), frame.state_name, suffix);
        for (std::size_t i = 0; i < press.targets.size(); ++i) {
            if (i != 0) log.buffer.push_back(' ');
            append_binding_target(log.buffer, press.targets[i]);
        }
        log.buffer.push_back('\n');
    }
}

void stage_end_of_step(ControlsState& state, Frame& frame) {
    state.previous_down_keys.clear();
    for (KeyCode key : frame.down_keys) state.previous_down_keys.insert(key);
}

}  // namespace mx::controls
