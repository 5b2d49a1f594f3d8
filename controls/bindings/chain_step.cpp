/*
 * Builds a step's section chain in three calls that edit the same lists.chain. build_step_chain
 * makes it from the state, the aim key and the wheel, build_layer_list puts the toggled layers and
 * the mode sections in front, and add_held_layers does the same for the layers that held keys
 * name. Each call works on the chain the one before left, so they must run in that order. Listed
 * sections are recognised by a stamp in ChainGroup, renewed by both layer calls, and the count of
 * toggled layers is handed on because the limit covers toggled and held ones together.
 */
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

void to_front(const config::SectionList& sections, StepLists& lists, std::string_view name) {
    lists.chain = move_section_to_front(sections, std::move(lists.chain), name);
}

// Marks the layer list's sections under a new stamp; the marks start over
// when the number of sections changed (a reload) or the stamp wrapped.
void mark_layer_list(const config::SectionList& all, const Vec<std::uint32_t>& listed, ChainGroup& chain) {
    const std::size_t sections = all.size();
    // Raising the stamp makes every old mark stale without touching it: when it goes from 7 to 8,
    // the marks of 7 stop counting. At the wrap to 0 the marks are cleared, or ones left from long
    // ago would match a stamp used again.
    if (chain.layer_marks.size() != sections || ++chain.layer_stamp == 0) {
        chain.layer_marks.clear();
        chain.layer_marks.resize(sections, 0);
        // Starts at 1 because a cleared mark is 0 and has to mean "not listed".
        chain.layer_stamp = 1;
    }
    for (std::uint32_t section : listed)
        if (section < sections) chain.layer_marks[section] = chain.layer_stamp;
}

// Has no range check: the index must come from the section list that mark_layer_list last sized
// the marks for.
bool marked(const ChainGroup& chain, std::uint32_t section) { return chain.layer_marks[section] == chain.layer_stamp; }

// Room for one more layer: target in front of the `named` ones; when there
// is none, says so once for the file loaded.
bool room_for_a_layer(const ConfigStamp& file, ChainGroup& chain, std::size_t named, RunLog& log) {
    // With a limit of 32, a count of 31 still admits the 32nd layer and a count of 32 admits none.
    if (named < LAYER_LIMIT) return true;
    if (chain.layer_limit_noted_time != file.write_time || chain.layer_limit_noted_size != file.size) {
        chain.layer_limit_noted_time = file.write_time;
        chain.layer_limit_noted_size = file.size;
        log_run_line(log,
                     "LAYERS more than {} layer sections at once in front of the section chain: the first {} are "
                     "searched, the rest left out",
                     LAYER_LIMIT, LAYER_LIMIT);
    }
    return false;
}

// The toggled layers' sections, in the order of the records and their
// targets; a name that names no section would change nothing.
void list_toggled_layers(const ConfigGroup& config, const BindingEngineGroup& engine, ChainGroup& chain,
                         RunLog& log) {
    const config::SectionList& sections = config.config.sections;
    for (const ToggleRecord& record : engine.toggles)
        for (const BindingTarget& target : record.targets) {
            if (target.kind != TargetKind::Layer) continue;
            std::optional<std::uint32_t> at = find_section(sections, target.layer_name.view());
            if (!at) continue;
            // Only toggled layers are in the list at this point, so its size is their count. The
            // return leaves both loops: layers found so far stay, later ones are dropped.
            if (!room_for_a_layer(config.config_stamp, chain, chain.layer_sections.size(), log)) return;
            chain.layer_sections.push_back(*at);
        }
}

// Needed for held layers that name no section, since those have no index to mark.
bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::uint32_t PAD_LB_BIT = 2;
constexpr std::string_view OPEN_WHEEL = "OPEN_WHEEL_MENU";

bool target_opens_wheel(const BindingTarget& t) {
    // An action counts by its name in both kinds. One with tap: or short: falls through to the pad
    // test, which its kind fails.
    if ((t.kind == TargetKind::ActionByName || t.kind == TargetKind::ActionByIndex) && !t.tap && !t.short_)
        return t.action_name.view() == OPEN_WHEEL;
    return t.kind == TargetKind::PadInput && t.pad_kind == config::PadInputKind::Button && t.pad_bit() == PAD_LB_BIT;
}

}  // namespace

bool phone_takes_key(KeyCode key) {
    return key == 1 || key == 2 || key == config::KEY_WHEEL_UP || key == config::KEY_WHEEL_DOWN;
}

bool held_key_opens_wheel(const ConfigGroup& config, const StepLists& lists, const DownKeys& keys) {
    const config::Config& file = config.config;
    for (config::KeyCode key : keys) {
        const config::KeyBinding* binding = first_binding(file.sections, lists.chain, key);
        if (binding != nullptr)
            for (const BindingTarget& t : binding->targets)
                if (target_opens_wheel(t)) return true;
        // Reached by a key without a binding and also by one whose first binding does not open the
        // wheel, so the native line counts in both cases.
        if (config.key_facts.has(key, config::KEY_OPENS_WHEEL)) return true;
    }
    return false;
}

ChainStep build_step_chain(const ConfigGroup& config, bool phone_nav, const GameView& game, bool in_car_menu,
                           StepLists& lists, const DownKeys& keys) {
    const config::SectionList& sections = config.config.sections;
    const std::optional<KeyCode> aim_key = config.config.options.aim_key;
    bool aim = aim_key && !phone_nav && keys.has(*aim_key);
    const std::string_view state_name = game.state_name;
    // Only the chain switches to the foot sections; state_name stays "car", so aiming below
    // remains false.
    const std::string_view chain_state = state_name == "car" && in_car_menu ? std::string_view("foot") : state_name;

    // The wheel is decided along the chain as the state builds it (with
    // [aim]); an open wheel rebuilds it without [aim], [wheel] in front.
    build_section_chain(sections, chain_state, aim, lists.chain);
    // Decided once, before the rebuild: with [aim] gone and [wheel] in front the same key may find
    // another binding, and asking again could give another answer.
    const bool wheel_layer = held_key_opens_wheel(config, lists, keys);
    if (wheel_layer) {
        aim = false;
        build_section_chain(sections, chain_state, false, lists.chain);
        to_front(sections, lists, "wheel");
    }
    return {.aim = aim,
            .aiming = aim && state_name == "foot",
            .wheel_layer = wheel_layer,
            .chain = ChainView(lists.chain)};
}

LayerStep build_layer_list(const ConfigGroup& config, const BindingEngineGroup& engine, bool map_open,
                           const ChainMinigames& minigames, ChainView state, ChainGroup& chain, StepLists& lists,
                           RunLog& log) {
    const config::SectionList& sections = config.config.sections;
    // The list holds the sections' own names: the toggle records change in
    // stage 13, the configuration only between steps.
    chain.layer_sections.clear();
    list_toggled_layers(config, engine, chain, log);
    // Taken before the modes are added, so it marks where their sections begin: two toggled layers
    // and an open map with its own section give 2 here and three sections in all.
    const auto toggled = static_cast<std::uint32_t>(chain.layer_sections.size());
    mark_layer_list(sections, chain.layer_sections, chain);
    const struct {
        bool on;
        std::string_view name;
    } modes[] = {{map_open, "map"},
                 {minigames.on, "minigame"},
                 {minigames.pool_ball_on, "pool_ball"},
                 {minigames.pool_cue_on, "pool_cue"}};
    // A mode section that a toggled layer already lists keeps that earlier place. Modes are not
    // held to LAYER_LIMIT, and one without a section in the file adds nothing.
    for (const auto& mode : modes)
        if (mode.on)
            if (std::optional<std::uint32_t> at = find_section(sections, mode.name); at && !marked(chain, *at)) {
                chain.layer_sections.push_back(*at);
                chain.layer_marks[*at] = chain.layer_stamp;
            }
    lists.layer_list.clear();
    for (std::uint32_t section : chain.layer_sections) lists.layer_list.push_back(sections[section].name.view());
    move_sections_to_front(edit_list(state, lists.chain), chain.layer_sections.span());
    return {.chain = ChainView(lists.chain),
            .names = LayerNamesView(lists.layer_list),
            .sections = LayerSectionsView(chain.layer_sections),
            .toggled = toggled};
}

HeldLayers add_held_layers(const ConfigGroup& config, const BindingEngineGroup& engine, bool phone_nav,
                           const LayerStep& layers, ChainGroup& chain, StepLists& lists, const DownKeys& keys,
                           RunLog& log) {
    const config::SectionList& sections = config.config.sections;
    SectionChain& step_chain = edit_list(layers.chain.get(), lists.chain);
    // Marks the toggled and mode sections afresh, so a held key that names one of them adds
    // nothing and uses up no place.
    mark_layer_list(sections, *layers.sections.get(), chain);
    lists.held_layers.clear();
    chain.layer_key_bindings.clear();
    chain.layer_key_bindings.resize(keys.size(), nullptr);
    // Mode sections are left out of the count: with 30 toggled layers and 3 modes, two held layers
    // still fit.
    std::size_t named = layers.toggled;
    bool full = false;
    // A layer moved to the front can change another held key's first binding. If key A holds layer
    // x and [x] binds held key B to layer y, the first pass adds x, the second y, and the third
    // nothing. Every further pass needs a new name, so the limit bounds the loop.
    while (!full) {
        chain.layer_moves.clear();
        const std::size_t pass_start = lists.held_layers.size();
        for (std::size_t k = 0; k < keys.size() && !full; ++k) {
            const KeyCode key = keys[k];
            if (phone_nav && phone_takes_key(key)) continue;
            const auto& waiting = engine.must_release_keys;
            if (std::find(waiting.begin(), waiting.end(), key) != waiting.end()) continue;
            // A binding the last pass took already has all it names listed.
            const KeyBinding* binding = first_binding(sections, step_chain, key);
            if (binding == nullptr || binding == chain.layer_key_bindings[k]) continue;
            chain.layer_key_bindings[k] = binding;
            for (const BindingTarget& target : binding->targets) {
                // toggle: layers come in through engine.toggles and list_toggled_layers instead.
                if (target.kind != TargetKind::Layer || target.toggle) continue;
                const std::string_view name = target.layer_name.view();
                // A name that names no section moves nothing but is a held layer all the same.
                const std::optional<std::uint32_t> at = find_section(sections, name);
                // Keeps two keys that hold the same layer from taking two places.
                if (at ? marked(chain, *at) : listed(lists.held_layers, name)) continue;
                if (!room_for_a_layer(config.config_stamp, chain, named, log)) {
                    full = true;
                    break;
                }
                ++named;
                lists.held_layers.push_back(name);
                if (at) {
                    chain.layer_marks[*at] = chain.layer_stamp;
                    // Collected rather than moved at once, so that all keys of a pass are looked
                    // up along the same chain.
                    chain.layer_moves.push_back(*at);
                }
            }
        }
        // Compares the names, not the moves, because a layer without a section adds a name but no
        // move.
        if (lists.held_layers.size() == pass_start) break;
        // Also runs when the limit stopped the pass midway, so the layers accepted before that
        // still reach the chain.
        move_sections_to_front(step_chain, chain.layer_moves.span());
    }
    return {.chain = ChainView(lists.chain), .names = LayerNamesView(lists.held_layers)};
}

}  // namespace mx::controls
