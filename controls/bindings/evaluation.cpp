/*
 * Turns the down keys into the step's outputs. evaluate_bindings finds each key's first binding
 * along the finished chain, records new presses, flips toggle records and lets plain targets act,
 * then adds what the toggle records contribute. write_down_lines prints the presses it recorded.
 * remember_down_keys must run after the evaluation, because a press is a key missing from
 * previous_down_keys; run before it, no key would count as new.
 */
#include "controls/bindings/evaluation.h"


#include "controls/bindings/chain_step.h"
#include "controls/bindings/press_timing.h"
#include "controls/bindings/section_chain.h"
#include "controls/bindings/target_effects.h"
#include "controls/bindings/target_lists.h"
#include "controls/bindings/target_text.h"
#include "controls/step/capped_list.h"
#include "controls/step/step_log.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyBinding;
using config::KeyCode;
using config::TargetKind;

bool is_evaluation_key(bool phone_nav, KeyCode key) { return !(phone_nav && phone_takes_key(key)); }

namespace {

void switch_toggle(const Step& step, BindingEngineGroup& engine, KeyCode key, const KeyBinding& binding,
                   RunLog& log) {
    // A key has at most one record. A press that finds it only erases it, even if the key's
    // binding is now a different one.
    for (std::size_t i = 0; i < engine.toggles.size(); ++i) {
        if (engine.toggles[i].key != key) continue;
        engine.toggles.erase(i);
        log_step_line(log, step.now, "TOGGLE {} off", config::format_key_name(key));
        return;
    }
    // The record owns its targets, so they stay as switched on when the key later finds another
    // binding.
    engine.toggles.push_back({key, toggle_targets(binding.targets).copies()});
    log_step_line(log, step.now, "TOGGLE {} on", config::format_key_name(key));
}

// A target without toggle, short or hold: plain (every step while down) or
// tap: (a pulse at the press). Layers act through the chain.
void act_plain(const Step& step, const ConfigGroup& config, float meter_level, const BindingTarget& target,
               bool pressed, BindingEngineGroup& engine, FrameOutputs& out) {
    switch (target.kind) {
    case TargetKind::ActionByIndex:
    case TargetKind::PadInput:
    case TargetKind::KeyAlias:
        if (!target.tap)
            act_while_held(out, target, meter_level);
        else if (pressed)
            start_pulse(engine, target, step.now, config.config.options.tap_ms, meter_level);
        break;
    // Level steps and weapon requests fire at the press alone, with or without tap:, so holding
    // the key does not repeat them.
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

Evaluation evaluate_bindings(const Step& step, const ConfigGroup& config, bool phone_nav, float meter_level,
                             ChainView step_chain, BindingEngineGroup& engine, StepLists& lists, const DownKeys& keys,
                             RunLog& log) {
    for (KeyCode key : keys) {
        // A key passed over here is still remembered as down. If it is held while the navigation
        // ends, its plain targets start to act, but it is not a new press.
        if (!is_evaluation_key(phone_nav, key)) continue;
        const KeyBinding* binding = first_binding(config.config.sections, *step_chain, key);
        if (binding == nullptr) continue;
        // Judged by the key, not the binding: when the chain changes under a held key, the new
        // binding's plain targets act but its taps and toggles wait for the next press.
        const bool pressed = !engine.previous_down_keys.contains(key);
        if (pressed) {
            lists.outputs.new_presses.push_back({key, binding->targets.span()});
            if (toggle_targets(binding->targets).any()) switch_toggle(step, engine, key, *binding, log);
        }
        for (const BindingTarget& target : binding->targets)
            if (!target.toggle && !target.short_ && !target.hold)
                act_plain(step, config, meter_level, target, pressed, engine, lists.outputs);
    }
    // Runs after all keys, so a toggle switched on in this step already contributes and one
    // switched off no longer does.
    for (const ToggleRecord& record : engine.toggles)
        for (const BindingTarget& target : record.targets) act_while_held(lists.outputs, target, meter_level);
    const FrameOutputs& out = lists.outputs;
    return {.level_step = out.level_step,
            .weapon_requests = WeaponRequestsView(out.weapon_requests),
            .new_presses = NewPressesView(out.new_presses)};
}

void write_down_lines(const Step& step, const GameView& game, const ChainStep& chain, NewPressesView new_presses,
                      RunLog& log) {
    const std::string_view suffix = chain.wheel_layer ? "+wheel" : chain.aim ? "+aim" : "";
    for (const NewPress& press : *new_presses) {
        LogLine line(log, step.now);
        format_append(line.text(), "DOWN {} in {}{}: ", config::format_key_name(press.key), game.state_name.get(),
                      suffix);
        CappedList targets(line.text(), " ");
        for (const BindingTarget& target : press.targets)
            if (!targets.add([&](String& out) { append_binding_target(out, target); })) break;
        // Takes the count of all targets, including those the loop stopped before.
        targets.finish(press.targets.size(), "target");
    }
}

void remember_down_keys(BindingEngineGroup& engine, const DownKeys& keys) {
    engine.previous_down_keys.clear();
    for (KeyCode key : keys) engine.previous_down_keys.insert(key);
}

}  // namespace mx::controls
