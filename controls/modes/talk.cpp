#include "controls/modes/talk.h"

#include <algorithm>

#include "controls/bindings/binding_helpers.h"
#include "controls/bindings/section_chain.h"
#include "controls/engine/controls_state.h"
#include "controls/step/step_log.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyCode;

namespace {

bool is_mouse_button(KeyCode key) { return key == 1 || key == 2 || (key >= 4 && key <= 6); }

bool holds_talk_layer(const config::KeyBinding& binding) {
    return std::any_of(binding.targets.begin(), binding.targets.end(), [](const BindingTarget& t) {
        return t.kind == config::TargetKind::Layer && !t.toggle && t.layer_name.view() == "talk";
    });
}

template <class Keys>
bool listed(const Keys& keys, KeyCode key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

void run_talk(ControlsState& state, Frame& frame) {
    auto& waiting = state.must_release_keys;
    for (std::size_t i = waiting.size(); i-- > 0;)
        if (!listed(frame.down_keys, waiting[i])) waiting.erase(i);
    if (frame.down_keys.empty() || state.chain.empty()) return;
    const std::optional<std::uint32_t> talk = find_section(state.config.sections, "talk");
    if (!talk.has_value()) return;
    const config::ConfigSection& talk_section = state.config.sections[*talk];

    for (KeyCode k : frame.down_keys) {
        if (state.previous_down_keys.contains(k) || listed(waiting, k)) continue;
        const config::KeyBinding* binding = first_binding(state.config.sections, state.chain, k);
        if (binding == nullptr || !holds_talk_layer(*binding)) continue;
        for (KeyCode m : state.native_keys_down) {
            if (m == k || !is_mouse_button(m) || find_binding(talk_section, m) == nullptr) continue;
            waiting.push_back(k);
            log_step_line(state.run_log, frame.now, "TALK not opened by {}: {} is already held",
                          config::format_key_name(k).view(), config::format_key_name(m).view());
            break;
        }
    }
}

void note_talk_mode(const ControlsState& state, Frame& frame) {
    const std::optional<std::uint32_t> talk = find_section(state.config.sections, "talk");
    frame.talk_on = talk.has_value() && listed(state.chain, *talk);
}

}  // namespace mx::controls
