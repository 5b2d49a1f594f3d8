#include "controls/bindings/chain_step.h"

#include <algorithm>

#include "controls/bindings/section_chain.h"
#include "controls/step/run_log.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyBinding;
using config::KeyCode;
using config::TargetKind;

namespace {

void to_front(ControlsState& state, std::string_view name) {
    state.chain = move_section_to_front(state.config.sections, std::move(state.chain), name);
}

// Marks the layer list's sections under a new stamp; the marks start over
// when the number of sections changed (a reload) or the stamp wrapped.
void mark_layer_list(ControlsState& state) {
    const std::size_t sections = state.config.sections.size();
    if (state.layer_marks.size() != sections || ++state.layer_stamp == 0) {
        state.layer_marks.clear();
        state.layer_marks.resize(sections, 0);
        state.layer_stamp = 1;
    }
    for (std::uint32_t section : state.layer_sections)
        if (section < sections) state.layer_marks[section] = state.layer_stamp;
}

bool marked(const ControlsState& state, std::uint32_t section) {
    return state.layer_marks[section] == state.layer_stamp;
}

// Room for one more layer: target in front of the `named` ones; when there
// is none, says so once for the file loaded.
bool room_for_a_layer(ControlsState& state, std::size_t named) {
    if (named < LAYER_LIMIT) return true;
    const ConfigStamp& file = state.config_stamp;
    if (state.layer_limit_noted_time != file.write_time || state.layer_limit_noted_size != file.size) {
        state.layer_limit_noted_time = file.write_time;
        state.layer_limit_noted_size = file.size;
        log_run_line(state.run_log,
                     "LAYERS more than {} layer sections at once in front of the section chain: the first {} are "
                     "searched, the rest left out",
                     LAYER_LIMIT, LAYER_LIMIT);
    }
    return false;
}

// The toggled layers' sections, in the order of the records and their
// targets; a name that names no section would change nothing.
void list_toggled_layers(ControlsState& state) {
    const config::SectionList& sections = state.config.sections;
    for (const ToggleRecord& record : state.toggles)
        for (const BindingTarget& target : record.targets) {
            if (target.kind != TargetKind::Layer) continue;
            std::optional<std::uint32_t> at = find_section(sections, target.layer_name.view());
            if (!at) continue;
            if (!room_for_a_layer(state, state.layer_sections.size())) return;
            state.layer_sections.push_back(*at);
        }
}

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::uint32_t PAD_LB_BIT = 2;
constexpr std::string_view OPEN_WHEEL = "OPEN_WHEEL_MENU";

bool target_opens_wheel(const BindingTarget& t) {
    if ((t.kind == TargetKind::ActionByName || t.kind == TargetKind::ActionByIndex) && !t.tap && !t.short_)
        return t.action_name.view() == OPEN_WHEEL;
    return t.kind == TargetKind::PadInput && t.pad_kind == config::PadInputKind::Button && t.pad_bit() == PAD_LB_BIT;
}

}  // namespace

bool phone_takes_key(KeyCode key) {
    return key == 1 || key == 2 || key == config::KEY_WHEEL_UP || key == config::KEY_WHEEL_DOWN;
}

bool held_key_opens_wheel(const ControlsState& state, const Frame& frame) {
    const config::Config& config = state.config;
    for (config::KeyCode key : frame.down_keys) {
        const config::KeyBinding* binding = first_binding(config.sections, state.chain, key);
        if (binding != nullptr)
            for (const BindingTarget& t : binding->targets)
                if (target_opens_wheel(t)) return true;
        for (const config::NativeBinding& native : config.native_bindings)
            if (native.key == key && native.action.view() == OPEN_WHEEL) return true;
    }
    return false;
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

    // The list holds the sections' own names: the toggle records change in
    // stage 13, the configuration only between steps.
    state.layer_sections.clear();
    list_toggled_layers(state);
    state.toggled_layers = static_cast<std::uint32_t>(state.layer_sections.size());
    mark_layer_list(state);
    const struct {
        bool on;
        std::string_view name;
    } modes[] = {{frame.map_open, "map"},
                 {frame.minigame_on, "minigame"},
                 {frame.pool_ball_on, "pool_ball"},
                 {frame.pool_cue_on, "pool_cue"}};
    for (const auto& mode : modes)
        if (mode.on)
            if (std::optional<std::uint32_t> at = find_section(config.sections, mode.name); at && !marked(state, *at)) {
                state.layer_sections.push_back(*at);
                state.layer_marks[*at] = state.layer_stamp;
            }
    state.layer_list.clear();
    for (std::uint32_t section : state.layer_sections) state.layer_list.push_back(config.sections[section].name.view());
    move_sections_to_front(state.chain, state.layer_sections.span());
}

void add_held_layers(ControlsState& state, Frame& frame) {
    const config::Config& config = state.config;
    mark_layer_list(state);
    state.held_layers.clear();
    state.layer_key_bindings.clear();
    state.layer_key_bindings.resize(frame.down_keys.size(), nullptr);
    std::size_t named = state.toggled_layers;
    bool full = false;
    while (!full) {
        state.layer_moves.clear();
        const std::size_t pass_start = state.held_layers.size();
        for (std::size_t k = 0; k < frame.down_keys.size() && !full; ++k) {
            const KeyCode key = frame.down_keys[k];
            if (frame.phone_nav && phone_takes_key(key)) continue;
            const auto& waiting = state.must_release_keys;
            if (std::find(waiting.begin(), waiting.end(), key) != waiting.end()) continue;
            // A binding the last pass took already has all it names listed.
            const KeyBinding* binding = first_binding(config.sections, state.chain, key);
            if (binding == nullptr || binding == state.layer_key_bindings[k]) continue;
            state.layer_key_bindings[k] = binding;
            for (const BindingTarget& target : binding->targets) {
                if (target.kind != TargetKind::Layer || target.toggle) continue;
                const std::string_view name = target.layer_name.view();
                // A name that names no section moves nothing but is a held layer all the same.
                const std::optional<std::uint32_t> at = find_section(config.sections, name);
                if (at ? marked(state, *at) : listed(state.held_layers, name)) continue;
                if (!room_for_a_layer(state, named)) {
                    full = true;
                    break;
                }
                ++named;
                state.held_layers.push_back(name);
                if (at) {
                    state.layer_marks[*at] = state.layer_stamp;
                    state.layer_moves.push_back(*at);
                }
            }
        }
        if (state.held_layers.size() == pass_start) break;
        move_sections_to_front(state.chain, state.layer_moves.span());
    }
    if (frame.radio_episodes) to_front(state, "radio_episodes");
}

}  // namespace mx::controls
