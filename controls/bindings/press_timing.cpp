/*
 * Tells short presses from long ones by keeping one record for each key whose binding has timed
 * targets. A step first opens records for newly pressed keys, then keeps, drops or releases each
 * record, and last lets the held ones act. The records live in the engine group between steps, and
 * a step without focus clears them.
 */
#include "controls/bindings/press_timing.h"

#include "controls/bindings/evaluation.h"
#include "controls/bindings/section_chain.h"
#include "controls/bindings/target_effects.h"
#include "controls/bindings/target_lists.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyBinding;
using config::KeyCode;

namespace {

bool has_timing(const KeyBinding* binding) {
    if (binding == nullptr) return false;
    for (const BindingTarget& target : binding->targets)
        if (target.short_ || target.hold) return true;
    return false;
}

bool has_record(const BindingEngineGroup& engine, KeyCode key) {
    for (const PressRecord& record : engine.presses)
        if (record.key == key) return true;
    return false;
}

}  // namespace

void run_press_records(const Step& step, const ConfigGroup& config, const PointerStep& pointer, bool phone_nav,
                       float meter_level, ChainView step_chain, BindingEngineGroup& engine, StepLists& lists,
                       const DownKeys& keys) {
    if (!pointer.focus) {
        engine.presses.clear();
        return;
    }
    const config::SectionList& sections = config.config.sections;
    const config::ConfigOptions& options = config.config.options;

    for (KeyCode key : keys) {
        // A key that was already down in the previous step opens no record, so holding it through
        // a layer change or a focus loss does not count as a press.
        if (!is_evaluation_key(phone_nav, key) || has_record(engine, key) || engine.previous_down_keys.contains(key))
            continue;
        const KeyBinding* binding = first_binding(sections, *step_chain, key);
        // The targets are copied, so the record keeps those of the press even if the chain later
        // finds another timed binding for the key.
        if (has_timing(binding)) engine.presses.push_back({clone_targets(binding->targets), step.now, key, 0});
    }

    // Kept records close up in place; the held ones act after all are resolved.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < engine.presses.size(); ++i) {
        PressRecord& record = engine.presses[i];
        // A key whose first binding no longer has timed targets loses its record here, without a
        // pulse.
        if (!has_timing(first_binding(sections, *step_chain, record.key))) continue;
        if (is_evaluation_key(phone_nav, record.key) && keys.has(record.key)) {
            const std::uint64_t age = step.now > record.pressed_ms ? step.now - record.pressed_ms : 0;
            // Once held, a record stays held, even if hold_ms grows.
            if (record.held != 0 || age >= options.hold_ms) record.held = 1;
            if (kept != i) engine.presses[kept] = std::move(record);
            ++kept;
            continue;
        }
        // Age is tested only while the key is down. With hold_ms 300, a press at 1000 last seen
        // down at 1280 and found up at 1310 still pulses its short targets.
        if (record.held == 0)
            for (const BindingTarget& target : record.targets)
                if (target.short_) start_pulse(engine, target, step.now, options.tap_ms, meter_level);
    }
    engine.presses.resize(kept);

    for (const PressRecord& record : engine.presses)
        if (record.held != 0)
            for (const BindingTarget& target : record.targets)
                if (target.hold) act_while_held(lists.outputs, target, meter_level);
}

}  // namespace mx::controls
