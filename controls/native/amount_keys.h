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
#include "controls/engine/controls_state.h"

namespace mx::controls {

inline constexpr config::ActionIndex GAME_MENU_ACCEPT = 425;
inline constexpr config::ActionIndex GAME_MENU_INCREASE_AMOUNT = 456;
inline constexpr config::ActionIndex GAME_MENU_DECREASE_AMOUNT = 457;

// The swaps noted in one slow step (cleared at each).
struct AmountKeySwaps {
    bool decrease = false;
    bool increase = false;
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

// Rebinds Left / Right of the two actions to `amount_keys` while the amount
// screen is open, the game's gate byte is 0, one of the two [native] lines
// has its movement key, and accept, decrease and increase each have a marked
// mapping; the swaps made come back.
AmountKeySwaps choose_amount_keys(ControlsState& state, std::uint64_t game_base, AmountActionKeys keys);
// The same with the screen's answer given (the stage asks the amount screen).
AmountKeySwaps choose_amount_keys(ControlsState& state, std::uint64_t game_base, AmountActionKeys keys,
                                  bool screen_open);

// `amount_follow_move` for the key caps: bit 0 when the decrease swap was
// made this step and the action is bound natively, with at least one
// replacement, to the decrease amount key (`decrease_bound`: that binding's
// key, none when there is none); bit 1 alike. The value written comes back.
std::uint8_t set_amount_key_flags(const ControlsState& state, AmountKeySwaps swaps,
                                  std::optional<config::KeyCode> decrease_bound,
                                  std::optional<config::KeyCode> increase_bound);
// The same with the bound keys taken from `native_bound`.
std::uint8_t set_amount_key_flags(const ControlsState& state, AmountKeySwaps swaps);

}  // namespace mx::controls
