#include "controls/bindings/chain_step.h"

#include <algorithm>

#include "controls/bindings/section_chain.h"
#include "controls/modes/weapons.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyBinding;
using config::KeyCode;
using config::TargetKind;

namespace {

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void to_front(ControlsState& state, std::string_view name) {
    state.chain = move_section_to_front(state.config.sections, std::move(state.chain), name);
}

}  // namespace

bool phone_takes_key(KeyCode key) {
    return key == 1 || key == 2 || key == config::KEY_WHEEL_UP || key == config::KEY_WHEEL_DOWN;
}

void build_step_chain(ControlsState& state, Frame& frame) {
    const config::Config& config = state.config;
    const std::optional<KeyCode> aim_key = config.options.aim_key;
    frame.aim = aim_key && !frame.phone_nav &&
                std::find(frame.down_keys.begin(), frame.down_keys.end(), *aim_key) != frame.down_keys.end();
    frame.chain_state = frame.state_name == "car" && frame.in_car_menu ? std::string_view("foot") : frame.state_name;

    // The wheel is decided along the chain as the state builds it (with
    // [aim]); an open wheel rebuilds it without [aim], [wheel] in front.
    build_section_chain(config.sections, frame.chain_state, frame.aim, state.chain);
    frame.wheel_layer = held_key_opens_wheel(state, frame);
    if (frame.wheel_layer) {
        frame.aim = false;
        build_section_chain(config.sections, frame.chain_state, false, state.chain);
        to_front(state, "wheel");
    }
    note_wheel(state, frame);

    // The list holds the sections' own names: the toggle records change in
    // stage 13, the configuration only between steps. A name that names no
    // section would change nothing, so it is left out.
    state.layer_list.clear();
    for (const ToggleRecord& record : state.toggles)
        for (const BindingTarget& target : record.targets)
            if (target.kind == TargetKind::Layer)
                if (std::optional<std::uint32_t> at = find_section(config.sections, target.layer_name.view()))
                    state.layer_list.push_back(config.sections[*at].name.view());
    const struct {
        bool on;
        std::string_view name;
    } modes[] = {{frame.map_open, "map"},
                 {frame.minigame_on, "minigame"},
                 {frame.pool_ball_on, "pool_ball"},
                 {frame.pool_cue_on, "pool_cue"}};
    for (const auto& mode : modes)
        if (mode.on && find_section(config.sections, mode.name) && !listed(state.layer_list, mode.name))
            state.layer_list.push_back(mode.name);
    for (std::string_view name : state.layer_list) to_front(state, name);
}

void add_held_layers(ControlsState& state, Frame& frame) {
    const config::Config& config = state.config;
    state.held_layers.clear();
    for (;;) {
        const std::size_t pass_start = state.held_layers.size();
        for (KeyCode key : frame.down_keys) {
            if (frame.phone_nav && phone_takes_key(key)) continue;
            const auto& waiting = state.must_release_keys;
            if (std::find(waiting.begin(), waiting.end(), key) != waiting.end()) continue;
            const KeyBinding* binding = first_binding(config.sections, state.chain, key);
            if (binding == nullptr) continue;
            for (const BindingTarget& target : binding->targets) {
                if (target.kind != TargetKind::Layer || target.toggle) continue;
                std::string_view name = target.layer_name.view();
                if (!listed(state.layer_list, name) && !listed(state.held_layers, name))
                    state.held_layers.push_back(name);
            }
        }
        if (state.held_layers.size() == pass_start) break;
        for (std::size_t i = pass_start; i < state.held_layers.size(); ++i) to_front(state, state.held_layers[i]);
    }
    if (frame.radio_episodes) to_front(state, "radio_episodes");
}

}  // namespace mx::controls
