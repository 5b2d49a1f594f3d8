/*
 * Answers questions about the loaded bindings by matching a key's targets against the game's
 * native bindings. The wheel lookups go through the section chain, so their answers hold only for
 * the chain passed in, while the menu lookup reads one named section. Nothing is kept between
 * calls, and a missing section or binding gives an empty result.
 */
#include "controls/bindings/binding_helpers.h"

#include "controls/bindings/section_chain.h"
#include "controls/config/config.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyBinding;
using config::KeyCode;
using config::TargetKind;

namespace {

constexpr std::string_view SCOPE_ZOOM = "SNIPER_ZOOM_";
constexpr KeyCode F13 = 0x7C;
constexpr KeyCode F24 = 0x87;

bool is_action(const BindingTarget& target) {
    return target.kind == TargetKind::ActionByName || target.kind == TargetKind::ActionByIndex;
}

// Takes a null binding, so the result of first_binding can be passed straight in. The first alias
// target whose key also carries a native action with the zoom prefix wins.
std::optional<KeyCode> scope_zoom_alias(const config::Config& config, const KeyBinding* binding) {
    if (binding == nullptr) return std::nullopt;
    for (const BindingTarget& target : binding->targets) {
        if (target.kind != TargetKind::KeyAlias) continue;
        for (const config::NativeBinding& native : config.native_bindings)
            if (native.key == target.alias_key && native.action.view().starts_with(SCOPE_ZOOM))
                return target.alias_key;
    }
    return std::nullopt;
}

}  // namespace

// An insertion sort in place: it allocates nothing, but its cost grows with the square of the
// length, so it suits short lists.
void sort_key_pairs(std::span<std::pair<std::uint64_t, std::uint64_t>> pairs) {
    for (std::size_t i = 1; i < pairs.size(); ++i)
        for (std::size_t j = i; j > 0 && pairs[j] < pairs[j - 1]; --j) std::swap(pairs[j], pairs[j - 1]);
}

std::optional<KeyCode> menu_extra_option_key(const config::Config& config) {
    const config::NativeBinding* native = config::find_native_binding(config.native_bindings, "GAME_MENU_EXTRA_OPTION");
    if (native == nullptr) return std::nullopt;
    std::optional<std::uint32_t> menu = find_section(config.sections, "menu");
    if (!menu) return std::nullopt;
    for (const KeyBinding& binding : config.sections[*menu].bindings) {
        // Only a key with this alias as its single target counts, since pressing any other would
        // do more than the menu option.
        if (binding.targets.size() != 1) continue;
        const BindingTarget& target = binding.targets[0];
        if (target.kind == TargetKind::KeyAlias && target.alias_key == native->key && !target.tap && !target.toggle)
            return binding.key;
    }
    return std::nullopt;
}

// The two directions are looked up separately, and one may be found without the other. The found
// flags must be checked before the keys are used.
WheelZoomKeys find_wheel_zoom_keys(const config::Config& config, std::span<const std::uint32_t> chain) {
    WheelZoomKeys keys;
    if (auto up = scope_zoom_alias(config, first_binding(config.sections, chain, config::KEY_WHEEL_UP))) {
        keys.up_found = true;
        keys.up = *up;
    }
    if (auto down = scope_zoom_alias(config, first_binding(config.sections, chain, config::KEY_WHEEL_DOWN))) {
        keys.down_found = true;
        keys.down = *down;
    }
    return keys;
}

bool only_zoom_on_key(std::span<const config::NativeBinding> native_bindings, KeyCode key) {
    return !config::has_native_binding(native_bindings, key);
}

WheelZoom wheel_zoom_action(const config::Config& config, std::span<const std::uint32_t> chain, KeyCode wheel_key,
                            std::string_view select_action, std::string_view zoom_action) {
    // A wheel binding in the passenger section rules the zoom out, whatever the chain holds.
    if (std::optional<std::uint32_t> passenger = find_section(config.sections, "passenger"))
        if (find_binding(config.sections[*passenger], wheel_key) != nullptr) return {};
    const KeyBinding* binding = first_binding(config.sections, chain, wheel_key);
    if (binding == nullptr || binding->targets.size() != 1) return {};
    // The single target must be a plain press of select_action at full value; a tap, a toggle or a
    // value such as 0.5 gives the empty result.
    const BindingTarget& target = binding->targets[0];
    if (!is_action(target) || target.tap || target.toggle || target.action_name.view() != select_action ||
        target.value != 1.0f)
        return {};
    const config::NativeBinding* zoom = config::find_native_binding(config.native_bindings, zoom_action);
    if (zoom == nullptr) return {};
    // A key outside 0x7C to 0x87 is still returned, but with the first member false.
    if (zoom->key < F13 || zoom->key > F24) return {false, zoom->key};
    return {only_zoom_on_key(config.native_bindings, zoom->key), zoom->key};
}

}  // namespace mx::controls
