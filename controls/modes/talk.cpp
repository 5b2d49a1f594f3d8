/*
 * Holds back a newly pressed key that would open the `talk` layer while the game's keyboard state
 * holds a mouse button bound in the talk section. run_talk lists such a key in the engine's
 * must_release_keys, drops it once it is up, and tells a new press by comparing with
 * previous_down_keys. note_talk_mode only looks for the section in the finished chain.
 */
#include "controls/modes/talk.h"

#include <algorithm>

#include "controls/bindings/binding_helpers.h"
#include "controls/bindings/section_chain.h"
#include "controls/step/step_log.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyCode;

namespace {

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

void run_talk(const Step& step, const ConfigGroup& config, const OutputGroup& outputs, ChainView chain,
              BindingEngineGroup& engine, const DownKeys& keys, RunLog& log) {
    auto& waiting = engine.must_release_keys;
    // Runs ahead of the early returns, so a key let go stops waiting even when no key is down.
    // Going from the end, erase(i) shifts only entries already checked.
    for (std::size_t i = waiting.size(); i-- > 0;)
        if (!listed(keys, waiting[i])) waiting.erase(i);
    if (keys.empty() || chain->empty()) return;
    const config::SectionList& sections = config.config.sections;
    const std::optional<std::uint32_t> talk = find_section(sections, "talk");
    if (!talk.has_value()) return;
    const config::ConfigSection& talk_section = sections[*talk];

    for (KeyCode k : keys) {
        if (engine.previous_down_keys.contains(k) || listed(waiting, k)) continue;
        const config::KeyBinding* binding = first_binding(sections, *chain, k);
        if (binding == nullptr || !holds_talk_layer(*binding)) continue;
        for (KeyCode m : outputs.native_keys_down) {
            // A key that is itself a mouse button does not hold itself back: for k = Mouse2, an m
            // of Mouse2 is passed over.
            if (m == k || !config::is_mouse_button(m) || find_binding(talk_section, m) == nullptr) continue;
            waiting.push_back(k);
            log_step_line(log, step.now, "TALK not opened by {}: {} is already held", config::format_key_name(k).view(),
                          config::format_key_name(m).view());
            break;
        }
    }
}

TalkStep note_talk_mode(const ConfigGroup& config, ChainView chain) {
    const std::optional<std::uint32_t> talk = find_section(config.config.sections, "talk");
    return {.on = talk.has_value() && listed(*chain, *talk)};
}

}  // namespace mx::controls
