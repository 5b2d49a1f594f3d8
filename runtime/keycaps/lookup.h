#pragma once
// Which key marlinox.ini binds to a game action in a key-cap state, over the
// key caps' copy of the bindings: the chains of the state, the rules that
// choose between several keys, native keys and their key: aliases, the wheel
// zoom of the passenger, and a few narrower lookups. Every lookup reads the
// KeycapState it is given (the caller holds keycap_state_lock) and writes
// nothing; none logs.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "controls/config/config.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {

// One binding of a chain's binding list.
struct ChainBinding {
    std::uint64_t section = 0;  // index into Config::sections
    KeyCode key = 0;
    std::uint64_t binding = 0;  // index within the section's bindings
};

// For every key, its first binding along the chain: the first binding of a
// key shadows every later one.
Vec<ChainBinding> collect_chain_bindings(std::span<const config::ConfigSection> sections,
                                         std::span<const std::uint32_t> chain);

struct KeyAnswer {
    bool found = false;
    KeyCode key = 0;
};

// 1 for the wheel and the middle button, which show only when nothing else
// is bound; 0 for every other key.
constexpr int key_rank(KeyCode key) {
    return key == config::KEY_WHEEL_UP || key == config::KEY_WHEEL_DOWN || key == 0x04 ? 1 : 0;
}

// Walks a binding list in order and keeps the best binding that
// `is_candidate` accepts: lower key rank first, then fewer targets; at a tie
// the earlier one stays.
template <class IsCandidate>
KeyAnswer choose_binding(std::span<const config::ConfigSection> sections, std::span<const ChainBinding> list,
                         IsCandidate&& is_candidate) {
    const config::KeyBinding* best = nullptr;
    for (const ChainBinding& b : list) {
        const config::KeyBinding& binding = sections[b.section].bindings[b.binding];
        if (!is_candidate(binding)) continue;
        if (best == nullptr || key_rank(binding.key) < key_rank(best->key) ||
            (key_rank(binding.key) == key_rank(best->key) && binding.targets.size() < best->targets.size()))
            best = &binding;
    }
    if (best == nullptr) return {};
    return {true, best->key};
}

// The key of `action` (without INPUT_) in the key-cap state `state_name`.
KeyAnswer find_state_key(const KeycapState& state, std::string_view state_name, std::string_view action);

// find_state_key over car, vehicle, motorbike, boat, heli, plane, bicycle,
// foot, passenger and menu: the first state with a key.
KeyAnswer find_any_state_key(const KeycapState& state, std::string_view action);

// The native key of the zoom action when the wheel key plays it in the
// passenger chain (the wheel selects a weapon there, and the zoom's F13..F24
// key carries nothing but scope zoom).
KeyAnswer passenger_wheel_zoom_key(const KeycapState& state, std::span<const std::uint32_t> passenger_chain,
                                   KeyCode wheel_key, std::string_view select_action, std::string_view zoom_action);

// In the sections of these names (each its first section of that name), in
// order: the key of the first binding with a target naming the action with
// a value above 0.
KeyAnswer find_key_in_sections(const config::SectionList& sections,
                               std::span<const std::string_view> names, std::string_view action);

// The key that holds a layer whose section steps a level with the wheel,
// along the plain chain of `state_name`.
KeyAnswer find_wheel_level_layer_key(const KeycapState& state, std::string_view state_name);

// The decreasing (first) and increasing (second) icon ids of a pair.
struct IconPair {
    std::uint32_t present = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// The key caps of the negative and positive keys of the two menu axes
// ("ID_132", "GAME_MENU_LEFT_AXIS_X") in the state's current chain.
IconPair axis_key_pair(const KeycapState& state, std::string_view action);

// One of the fishing reel's two unnamed actions as a hash token, with any
// '~' around it.
bool is_reel_token(std::string_view text);

// The fishing reel's group token: the part before the first '|' is one reel
// token, or two joined by ','.
bool is_fishing_reel_hint(std::string_view text);

}  // namespace mx::keycaps
