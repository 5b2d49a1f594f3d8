#pragma once
// The amount screen's prompt for lowering and raising the amount shows the
// two keys that do it: the movement keys of [foot] when the amount actions
// follow movement (native bindings on the arrows, steered by the movement
// keys), else the keys bound to the two actions.

#include "controls/exchange/prompt_hints.h"
#include "controls/game/amount_screen.h"
#include "runtime/keycaps/lookup.h"

namespace mx::keycaps {

inline constexpr std::uint8_t AMOUNT_DECREASE_FOLLOWS_MOVE = 1u << 0;
inline constexpr std::uint8_t AMOUNT_INCREASE_FOLLOWS_MOVE = 1u << 1;

// The pair of key-cap icons (decrease, increase), or not present. Takes
// keycap_state_lock itself with one attempt: the caller must not hold it.
IconPair amount_screen_keys();

// The same with the hints and the screen check given (the check runs only
// when the hints carry no amount flags).
using AmountScreenCheck = controls::AmountScreenAnswer (*)();
IconPair amount_screen_keys(const controls::PromptHints& hints, AmountScreenCheck screen_open);

}  // namespace mx::keycaps
