/*
 * Works out which key a prompt should show for an action. find_state_key turns the config sections
 * that apply to a state into ordered binding lists and searches those first; native bindings are
 * consulted only when no list has the action, and may lead back to a configured key through an
 * alias. The remaining lookups answer narrower questions, such as the two keys of an axis or the
 * key that holds a wheel layer, and return an empty answer when their conditions are not met. No
 * lock is taken here, so the caller must keep the state unchanged during a call.
 */
#include "runtime/keycaps/lookup.h"

#include <bitset>

#include "base/text.h"
#include "controls/bindings/section_chain.h"

namespace mx::keycaps {

using config::BindingTarget;
using config::ConfigSection;
using config::KeyBinding;
using config::NativeBinding;
using config::TargetKind;
using controls::build_section_chain;
using controls::find_binding;
using controls::find_section;
using controls::SectionChain;

namespace {

constexpr KeyCode KEY_F13 = 0x7C;
constexpr KeyCode KEY_F24 = 0x87;
// Keys above the wheel's pseudo keys are never bound; one bit each.
constexpr std::size_t KEY_SPACE = config::KEY_WHEEL_DOWN + 1;

// The first state with an answer wins, so an action bound in both car and foot shows the car's
// key.
constexpr std::string_view ANY_STATE_ORDER[] = {"car",  "vehicle", "motorbike", "boat", "heli",
                                                "plane", "bicycle", "foot",      "passenger", "menu"};

bool names_action(const BindingTarget& t, std::string_view action) {
    return (t.kind == TargetKind::ActionByName || t.kind == TargetKind::ActionByIndex) && t.action_name.view() == action;
}

// A ChainBinding holds positions, not pointers: it is valid only with the section list it was
// collected from, unchanged.
const KeyBinding& binding_of(std::span<const ConfigSection> sections, const ChainBinding& b) {
    return sections[b.section].bindings[b.binding];
}

// The name and the value must match in the same target, but one matching target among several is
// enough. The returned test keeps only a view of the action, whose text must outlive it.
template <class ValueTest>
auto has_action_target(std::string_view action, ValueTest test) {
    return [action, test](const KeyBinding& binding) {
        for (const BindingTarget& t : binding.targets)
            if (names_action(t, action) && test(t.value)) return true;
        return false;
    };
}

bool negative(float v) { return v < 0.0f; }
bool positive(float v) { return v > 0.0f; }  // 0 and NaN count for neither

// The binding lists that find_state_key searches, in its order.
struct StateLists {
    Vec<ChainBinding> lists[3];  // plain, aim, wheel-first
};

StateLists state_lists(const config::SectionList& sections, std::string_view state_name) {
    SectionChain plain = build_section_chain(sections, state_name, false);
    SectionChain aim = build_section_chain(sections, state_name, true);
    // Moving the section to the front changes which binding of a key survives, because
    // collect_chain_bindings keeps the first one it meets.
    SectionChain wheel_first = controls::move_section_to_front(sections, plain, "wheel");
    StateLists out;
    out.lists[0] = collect_chain_bindings(sections, plain);
    out.lists[1] = collect_chain_bindings(sections, aim);
    out.lists[2] = collect_chain_bindings(sections, wheel_first);
    return out;
}

bool is_virtual_native_key(KeyCode key) { return key >= KEY_F13 && key <= KEY_F24; }

std::string_view strip_tilde_ends(std::string_view text) {
    while (!text.empty() && text.front() == '~') text.remove_prefix(1);
    while (!text.empty() && text.back() == '~') text.remove_suffix(1);
    return text;
}

}  // namespace

// Chain order is priority. If two sections bind the same key, only the earlier section's binding
// is listed, so the later one is hidden even when it has a different action. A second binding of a
// key within one section is dropped the same way.
Vec<ChainBinding> collect_chain_bindings(std::span<const ConfigSection> sections, std::span<const std::uint32_t> chain) {
    Vec<ChainBinding> out;
    std::bitset<KEY_SPACE> seen;
    for (std::uint32_t index : chain) {
        const ConfigSection& section = sections[index];
        for (std::size_t i = 0; i < section.bindings.size(); ++i) {
            const KeyCode key = section.bindings[i].key;
            // The range check comes first because it also keeps the index inside the bitset.
            if (key >= KEY_SPACE || seen[key]) continue;
            seen[key] = true;
            out.push_back({index, key, i});
        }
    }
    return out;
}

KeyAnswer find_state_key(const KeycapState& state, std::string_view state_name, std::string_view action) {
    const config::SectionList& sections = state.config.sections;
    const StateLists lists = state_lists(sections, state_name);
    for (const Vec<ChainBinding>& list : lists.lists) {
        // Both signs are tried on one list before the next list is searched. For an axis with -1
        // on one key and +1 on another in the same list, the answer is the negative key.
        if (KeyAnswer a = choose_binding(sections, list, has_action_target(action, negative)); a.found) return a;
        if (KeyAnswer a = choose_binding(sections, list, has_action_target(action, positive)); a.found) return a;
    }

    const NativeBinding* native = config::find_native_binding(state.config.native_bindings, action);
    if (native == nullptr) return {};
    const KeyCode n = native->key;

    // This must come before the F13..F24 check: the zoom keys found here lie in that range and
    // would otherwise be searched for as aliases. If up is 0x7C, down is 0x7D and the action's
    // native key is 0x7C, the answer is KEY_WHEEL_UP. When either direction is missing, or both
    // give the same key, the normal path below decides.
    if (state_name == STATE_PASSENGER && action.starts_with("SNIPER_ZOOM_")) {
        SectionChain passenger = build_section_chain(sections, STATE_PASSENGER, false);
        KeyAnswer up = passenger_wheel_zoom_key(state, passenger, config::KEY_WHEEL_UP, "VEH_SELECT_PREV_WEAPON",
                                                "SNIPER_ZOOM_IN_SECONDARY");
        KeyAnswer down = passenger_wheel_zoom_key(state, passenger, config::KEY_WHEEL_DOWN, "VEH_SELECT_NEXT_WEAPON",
                                                  "SNIPER_ZOOM_OUT_SECONDARY");
        if (up.found && down.found && up.key != down.key) {
            if (n == up.key) return {true, config::KEY_WHEEL_UP};
            if (n == down.key) return {true, config::KEY_WHEEL_DOWN};
        }
    }

    // Codes 0x7C to 0x87, both ends included, go on to the alias search; any other native key is
    // the answer itself.
    if (!is_virtual_native_key(n)) return {true, n};

    // A native key in F13..F24 is pressed by a key: alias of another key.
    for (const Vec<ChainBinding>& list : lists.lists) {
        // With native key 0x7C, a binding whose target is an alias to 0x7C matches, and the answer
        // is the key that carries the alias.
        KeyAnswer a = choose_binding(sections, list, [n](const KeyBinding& binding) {
            for (const BindingTarget& t : binding.targets)
                if (t.kind == TargetKind::KeyAlias && t.alias_key == n) return true;
            return false;
        });
        if (a.found) return a;
    }
    // Without an alias there is no answer, rather than an F13..F24 key.
    return {};
}

KeyAnswer find_any_state_key(const KeycapState& state, std::string_view action) {
    for (std::string_view name : ANY_STATE_ORDER)
        if (KeyAnswer a = find_state_key(state, name, action); a.found) return a;
    return {};
}

// Gives the native zoom key for one wheel direction, provided the passenger chain's binding of the
// wheel is nothing but a plain weapon select.
KeyAnswer passenger_wheel_zoom_key(const KeycapState& state, std::span<const std::uint32_t> passenger_chain,
                                   KeyCode wheel_key, std::string_view select_action, std::string_view zoom_action) {
    const Config& config = state.config;
    const config::SectionList& sections = config.sections;
    // Any binding of this wheel key in the passenger section itself rules the zoom out; only an
    // inherited one may pass.
    if (std::optional<std::uint32_t> own = find_section(sections, STATE_PASSENGER))
        if (find_binding(sections[*own], wheel_key) != nullptr) return {};

    const KeyBinding* binding = controls::first_binding(sections, passenger_chain, wheel_key);
    if (binding == nullptr || binding->targets.size() != 1) return {};
    const BindingTarget& t = binding->targets[0];
    // A tap, a toggle, another action or a value other than 1 means the wheel is not in its plain
    // select role.
    if (t.tap || t.toggle || !names_action(t, select_action) || t.value != 1.0f) return {};

    const NativeBinding* zoom = config::find_native_binding(config.native_bindings, zoom_action);
    if (zoom == nullptr || !is_virtual_native_key(zoom->key)) return {};
    // The key must carry scope zoom and nothing else.
    if (config::has_native_binding(config.native_bindings, zoom->key)) return {};
    return {true, zoom->key};
}

// The names are tried in the order given, then the bindings in theirs. Unlike the chain lists,
// this hides no duplicate keys, and negative or zero targets do not count.
KeyAnswer find_key_in_sections(const config::SectionList& sections, std::span<const std::string_view> names,
                               std::string_view action) {
    for (std::string_view name : names) {
        std::optional<std::uint32_t> at = find_section(sections, name);
        if (!at) continue;
        for (const KeyBinding& binding : sections[*at].bindings)
            for (const BindingTarget& t : binding.targets)
                if (names_action(t, action) && t.value > 0.0f) return {true, binding.key};
    }
    return {};
}

// The answer is the key that holds the layer, not the wheel key inside it. Toggled layers and
// layers whose section does not exist are passed over, and either wheel direction with a level
// step is enough.
KeyAnswer find_wheel_level_layer_key(const KeycapState& state, std::string_view state_name) {
    const config::SectionList& sections = state.config.sections;
    const SectionChain chain = build_section_chain(sections, state_name, false);
    for (const ChainBinding& b : collect_chain_bindings(sections, chain)) {
        const KeyBinding& holder = binding_of(sections, b);
        for (const BindingTarget& t : holder.targets) {
            if (t.kind != TargetKind::Layer || t.toggle) continue;
            std::optional<std::uint32_t> layer = find_section(sections, t.layer_name.view());
            if (!layer) continue;
            for (const KeyBinding& wheel : sections[*layer].bindings) {
                if (wheel.key != config::KEY_WHEEL_UP && wheel.key != config::KEY_WHEEL_DOWN) continue;
                for (const BindingTarget& step : wheel.targets)
                    if (step.kind == TargetKind::LevelStep) return {true, holder.key};
            }
        }
    }
    return {};
}

IconPair axis_key_pair(const KeycapState& state, std::string_view action) {
    if (action != "ID_132" && action != "GAME_MENU_LEFT_AXIS_X") return {};
    const config::SectionList& sections = state.config.sections;
    const SectionChain chain = build_section_chain(sections, state.state_name, false);
    std::optional<KeyCode> minus;
    std::optional<KeyCode> plus;
    for (const ChainBinding& b : collect_chain_bindings(sections, chain)) {
        const KeyBinding& binding = binding_of(sections, b);
        // The two sides are filled independently, each by its first match. One binding with
        // targets of both signs can fill both, which the equality check below then rejects.
        if (!minus && has_action_target(action, negative)(binding)) minus = binding.key;
        if (!plus && has_action_target(action, positive)(binding)) plus = binding.key;
    }
    if (!minus || !plus || *minus == *plus) return {};
    std::optional<std::uint32_t> i = keycap_position(state, *minus);
    std::optional<std::uint32_t> j = keycap_position(state, *plus);
    if (!i || !j) return {};
    // The negative key comes first: caps in rows 3 and 5 give icons 1003 and 1005. If either key
    // has no cap, there is no pair at all.
    return {1, KEYCAP_ICON_BASE + *i, KEYCAP_ICON_BASE + *j};
}

bool is_reel_token(std::string_view text) {
    const std::string_view core = strip_tilde_ends(text);
    // Both words are 18 characters long: ten for "INPUTHC_0x" and eight hex digits. Tildes at the
    // ends are not counted.
    return core.size() == 18 &&
           (eq_ignore_ascii_case(core, "INPUTHC_0x4fd4e558") || eq_ignore_ascii_case(core, "INPUTHC_0x95f2f193"));
}

bool is_fishing_reel_hint(std::string_view text) {
    // Only the text before the first '|' is judged, or all of it when there is none.
    const std::string_view piece = text.substr(0, text.find('|'));
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos) return is_reel_token(piece);
    // Both halves must be reel words, in either order. A third word would leave a comma in the
    // second half and fail the length check.
    return is_reel_token(piece.substr(0, comma)) && is_reel_token(piece.substr(comma + 1));
}

}  // namespace mx::keycaps
