#include "controls/bindings/press_timing.h"

#include <algorithm>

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

bool has_record(const ControlsState& state, KeyCode key) {
    for (const PressRecord& record : state.presses)
        if (record.key == key) return true;
    return false;
}

bool is_down(const Frame& frame, KeyCode key) {
    return is_evaluation_key(frame, key) &&
           std::find(frame.down_keys.begin(), frame.down_keys.end(), key) != frame.down_keys.end();
}

}  // namespace

void run_press_records(ControlsState& state, Frame& frame) {
    if (!frame.focus) {
        state.presses.clear();
        return;
    }
    const config::Config& config = state.config;
    const config::ConfigOptions& options = config.options;

    for (KeyCode key : frame.down_keys) {
        if (!is_evaluation_key(frame, key) || has_record(state, key) || state.previous_down_keys.contains(key))
            continue;
        const KeyBinding* binding = first_binding(config.sections, state.chain, key);
        if (has_timing(binding)) state.presses.push_back({clone_targets(binding->targets), frame.now, key, 0});
    }

    // Kept records close up in place; the held ones act after all are resolved.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < state.presses.size(); ++i) {
        PressRecord& record = state.presses[i];
        if (!has_timing(first_binding(config.sections, state.chain, record.key))) continue;
        if (is_down(frame, record.key)) {
            const std::uint64_t age = frame.now > record.pressed_ms ? frame.now - record.pressed_ms : 0;
            if (record.held != 0 || age >= options.hold_ms) record.held = 1;
            if (kept != i) state.presses[kept] = std::move(record);
            ++kept;
            continue;
        }
        if (record.held == 0)
            for (const BindingTarget& target : record.targets)
                if (target.short_) start_pulse(state, target, frame.now, options.tap_ms, state.pressure.level);
    }
    state.presses.resize(kept);

    for (const PressRecord& record : state.presses)
        if (record.held != 0)
            for (const BindingTarget& target : record.targets)
                if (target.hold) act_while_held(state.outputs, target, state.pressure.level);
}

}  // namespace mx::controls
