#pragma once
// The amount screen's keys: with Left and Right natively bound to its
// decrease and increase actions they would fight the movement keys, so while
// the screen is up the two actions are bound to the amount keys (A and D)
// instead, and the key caps are told which swaps hold. Frame thread, under
// the step lock.

#include <cstdint>
#include <optional>

#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/native/keyboard_device_group.h"
#include "controls/native/mapper_group.h"
#include "controls/step/config_group.h"
#include "controls/step/required.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr config::ActionIndex GAME_MENU_ACCEPT = 425;
inline constexpr config::ActionIndex GAME_MENU_INCREASE_AMOUNT = 456;
inline constexpr config::ActionIndex GAME_MENU_DECREASE_AMOUNT = 457;

// The swaps made in one slow step.
struct AmountSwaps {
    Required<bool> decrease;
    Required<bool> increase;
};

// The two amount actions' entries of the step's native keys as the key
// collection left them: the key (null when the action has none) and whether
// the action has extra keys too.
struct AmountActionKeys {
    config::KeyCode* decrease = nullptr;
    bool decrease_has_extra = false;
    config::KeyCode* increase = nullptr;
    bool increase_has_extra = false;
};

// The two actions' entries in the step's native key maps.
AmountActionKeys amount_action_keys(NativeKeyMaps& maps);

// Rebinds Left / Right of the two actions in the step's native key maps to
// `amount_keys` while the amount screen is open, the game's gate byte is 0,
// one of the two [native] lines has its movement key, and accept, decrease
// and increase each have a marked mapping; the swaps made come back.
AmountSwaps choose_amount_keys(const SlowStep& slow, const ConfigGroup& config, const KeyboardDeviceGroup& keyboard_g,
                               NativeMapperGroup& mapper_g);
// The same for these two entries, with the screen's answer given (the stage
// asks the amount screen).
AmountSwaps choose_amount_keys(const ConfigGroup& config, const KeyboardDeviceGroup& keyboard_g,
                               std::uint64_t game_base, AmountActionKeys keys, bool screen_open);

// `amount_follow_move` for the key caps: bit 0 when the decrease swap was
// made this step and the action is bound natively, with at least one
// replacement, to the decrease amount key (`decrease_bound`: that binding's
// key, none when there is none); bit 1 alike. The value written comes back.
std::uint8_t set_amount_key_flags(const KeyboardDeviceGroup& keyboard_g, const AmountSwaps& swaps,
                                  std::optional<config::KeyCode> decrease_bound,
                                  std::optional<config::KeyCode> increase_bound);
// The same with the bound keys taken from `native_bound`.
std::uint8_t set_amount_key_flags(const KeyboardDeviceGroup& keyboard_g, const NativeMapperGroup& mapper_g,
                                  const AmountSwaps& swaps);

}  // namespace mx::controls
