#pragma once
// Small edits of key lists and queries over the loaded configuration that
// the step's modes ask: the wheel keys, the car's extra menu option key,
// and whether the wheel zooms a scope through a native key.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/vec.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"

namespace mx::controls {

// Removes WheelUp and WheelDown, keeping the others' order; the length
// before. Works on any list of keys with size(), operator[] and erase().
template <class Keys>
std::size_t drop_wheel_keys(Keys& keys) {
    const std::size_t before = keys.size();
    for (std::size_t i = keys.size(); i-- > 0;)
        if ((keys[i] & ~config::KeyCode{1}) == config::KEY_WHEEL_UP) keys.erase(i);
    return before;
}

// Removes every occurrence of `key`, keeping the others' order.
template <class Keys>
void drop_key(Keys& keys, config::KeyCode key) {
    for (std::size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key) keys.erase(i);
}

// Ascending by the first value, ties by the second; an insertion sort, for
// the few pairs its callers have.
void sort_key_pairs(std::span<std::pair<std::uint64_t, std::uint64_t>> pairs);

// The [menu] key that stands for the game's extra menu option: the key of
// its first binding whose one target is key:K, K being the key natively
// bound to GAME_MENU_EXTRA_OPTION, without tap: or toggle:.
std::optional<config::KeyCode> menu_extra_option_key(const config::Config& config);

struct WheelZoomKeys {
    bool up_found = false;
    config::KeyCode up = 0;
    bool down_found = false;
    config::KeyCode down = 0;
};

// The first key: target of the chain's first WheelUp (and WheelDown)
// binding whose key is natively bound to a SNIPER_ZOOM_ action.
WheelZoomKeys find_wheel_zoom_keys(const config::Config& config, std::span<const std::uint32_t> chain);

// Whether the wheel key zooms through native key K: the chain binds it to
// exactly the select action (no tap:, no toggle:, factor 1), the zoom
// action is natively bound to K among F13..F24, and K carries no native
// action other than scope zooms. Never when [passenger] binds the wheel key.
struct WheelZoom {
    bool on = false;
    config::KeyCode key = 0;
};
WheelZoom wheel_zoom_action(const config::Config& config, std::span<const std::uint32_t> chain,
                            config::KeyCode wheel_key, std::string_view select_action, std::string_view zoom_action);

// Every native binding on the key is a scope zoom (or none has the key).
bool only_zoom_on_key(std::span<const config::NativeBinding> native_bindings, config::KeyCode key);

}  // namespace mx::controls
