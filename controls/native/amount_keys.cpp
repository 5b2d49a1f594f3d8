#include "controls/native/amount_keys.h"

#include <string_view>

#include "controls/exchange/prompt_hints.h"
#include "controls/game/amount_screen.h"
#include "controls/native/mapper_writes.h"
#include "controls/game/mapping_probes.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using config::KeyCode;

constexpr KeyCode LEFT_KEY = 0x25;
constexpr KeyCode RIGHT_KEY = 0x27;

bool first_native_key_is(const ControlsState& state, std::string_view action, KeyCode key) {
    for (const config::NativeBinding& b : state.config.native_bindings)
        if (b.action.view() == action) return b.key == key;
    return false;
}

bool swap(KeyCode* key, bool has_extra, KeyCode from, KeyCode to) {
    if (key == nullptr || *key != from || has_extra) return false;
    *key = to;
    return true;
}

// The key the action is natively bound to, while its binding holds at
// least one replacement.
std::optional<KeyCode> bound_key(const ControlsState& state, config::ActionIndex action) {
    const NativeKeyBinding* b = state.native_bound.find(action);
    if (b == nullptr || b->replacements.empty()) return std::nullopt;
    return b->key;
}

}  // namespace

AmountActionKeys amount_action_keys(NativeKeyMaps& maps) {
    return {maps.native_keys.find(GAME_MENU_DECREASE_AMOUNT), maps.native_extra_keys.contains(GAME_MENU_DECREASE_AMOUNT),
            maps.native_keys.find(GAME_MENU_INCREASE_AMOUNT), maps.native_extra_keys.contains(GAME_MENU_INCREASE_AMOUNT)};
}

AmountKeySwaps choose_amount_keys(ControlsState& state, std::uint64_t game_base, AmountActionKeys keys) {
    return choose_amount_keys(state, game_base, keys,
                              menus::is_amount_screen_open(game_base) == menus::AmountScreenAnswer::Amount);
}

AmountKeySwaps choose_amount_keys(ControlsState& state, std::uint64_t game_base, AmountActionKeys keys,
                                  bool screen_open) {
    AmountKeySwaps swaps;
    if (!screen_open || mapper_on_hold(game_base)) return swaps;
    if (!first_native_key_is(state, "GAME_MENU_DECREASE_AMOUNT", LEFT_KEY) &&
        !first_native_key_is(state, "GAME_MENU_INCREASE_AMOUNT", RIGHT_KEY))
        return swaps;
    for (config::ActionIndex action : {GAME_MENU_ACCEPT, GAME_MENU_DECREASE_AMOUNT, GAME_MENU_INCREASE_AMOUNT})
        if (!action_has_marked_mapping(game_base, action)) return swaps;
    swaps.decrease = swap(keys.decrease, keys.decrease_has_extra, LEFT_KEY, state.amount_keys.decrease);
    swaps.increase = swap(keys.increase, keys.increase_has_extra, RIGHT_KEY, state.amount_keys.increase);
    return swaps;
}

std::uint8_t set_amount_key_flags(const ControlsState& state, AmountKeySwaps swaps,
                                  std::optional<KeyCode> decrease_bound, std::optional<KeyCode> increase_bound) {
    std::uint8_t bits = 0;
    if (swaps.decrease && decrease_bound == state.amount_keys.decrease) bits |= 1;
    if (swaps.increase && increase_bound == state.amount_keys.increase) bits |= 2;
    PROMPT_HINTS.amount_follow_move.store(bits, std::memory_order_relaxed);
    return bits;
}

std::uint8_t set_amount_key_flags(const ControlsState& state, AmountKeySwaps swaps) {
    return set_amount_key_flags(state, swaps, bound_key(state, GAME_MENU_DECREASE_AMOUNT),
                                bound_key(state, GAME_MENU_INCREASE_AMOUNT));
}

}  // namespace mx::controls
