/*
 * Lets the amount screen's two actions give up the arrow keys for one slow step by editing entries
 * of the step's native key maps in place. amount_action_keys hands out pointers into those maps,
 * choose_amount_keys tests the conditions and overwrites the keys, and set_amount_key_flags
 * compares the swaps with what was really bound and publishes the outcome for the key caps. The
 * flags therefore need both the swaps and the bindings of the same step.
 */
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

// Only the first entry of the action decides: with 0x41 listed before 0x25, asking for 0x25 gives
// false.
bool first_native_key_is(const ConfigGroup& config, std::string_view action, KeyCode key) {
    for (const config::NativeBinding& b : config.config.native_bindings)
        if (b.action.view() == action) return b.key == key;
    return false;
}

// Writes through the pointer only when the entry still holds the expected arrow key and is the
// action's sole key, so a key the player chose stays as it is.
bool swap(KeyCode* key, bool has_extra, KeyCode from, KeyCode to) {
    if (key == nullptr || *key != from || has_extra) return false;
    *key = to;
    return true;
}

// The key the action is natively bound to, while its binding holds at
// least one replacement.
std::optional<KeyCode> bound_key(const NativeMapperGroup& mapper_g, config::ActionIndex action) {
    const NativeKeyBinding* b = mapper_g.native_bound.find(action);
    if (b == nullptr || b->replacements.empty()) return std::nullopt;
    return b->key;
}

}  // namespace

AmountActionKeys amount_action_keys(NativeKeyMaps& maps) {
    return {maps.native_keys.find(GAME_MENU_DECREASE_AMOUNT), maps.native_extra_keys.contains(GAME_MENU_DECREASE_AMOUNT),
            maps.native_keys.find(GAME_MENU_INCREASE_AMOUNT), maps.native_extra_keys.contains(GAME_MENU_INCREASE_AMOUNT)};
}

AmountSwaps choose_amount_keys(const SlowStep& slow, const ConfigGroup& config, const KeyboardDeviceGroup& keyboard_g,
                               NativeMapperGroup& mapper_g) {
    return choose_amount_keys(config, keyboard_g, slow.game_base, amount_action_keys(mapper_g.native_maps),
                              is_amount_screen_open(slow.game_base) == AmountScreenAnswer::Amount);
}

AmountSwaps choose_amount_keys(const ConfigGroup& config, const KeyboardDeviceGroup& keyboard_g,
                               std::uint64_t game_base, AmountActionKeys keys, bool screen_open) {
    if (!screen_open || mapper_on_hold(game_base)) return {.decrease = false, .increase = false};
    if (!first_native_key_is(config, "GAME_MENU_DECREASE_AMOUNT", LEFT_KEY) &&
        !first_native_key_is(config, "GAME_MENU_INCREASE_AMOUNT", RIGHT_KEY))
        return {.decrease = false, .increase = false};
    // All three actions must pass before either key is touched, so a failure here leaves both map
    // entries unchanged.
    for (config::ActionIndex action : {GAME_MENU_ACCEPT, GAME_MENU_DECREASE_AMOUNT, GAME_MENU_INCREASE_AMOUNT})
        if (!action_has_marked_mapping(game_base, action)) return {.decrease = false, .increase = false};
    // Each side is judged alone: with decrease on 0x25 and increase on some key other than 0x27,
    // only decrease is swapped and the result is true, false.
    const bool decrease = swap(keys.decrease, keys.decrease_has_extra, LEFT_KEY, keyboard_g.amount_keys.decrease);
    const bool increase = swap(keys.increase, keys.increase_has_extra, RIGHT_KEY, keyboard_g.amount_keys.increase);
    return {.decrease = decrease, .increase = increase};
}

std::uint8_t set_amount_key_flags(const KeyboardDeviceGroup& keyboard_g, const AmountSwaps& swaps,
                                  std::optional<KeyCode> decrease_bound, std::optional<KeyCode> increase_bound) {
    std::uint8_t bits = 0;
    // An empty optional never equals a key, so an unbound action leaves its bit clear. With both
    // swaps made but only increase bound to its amount key, bits ends as 2. The store replaces the
    // whole value, which also clears bits left from an earlier step.
    if (swaps.decrease && decrease_bound == keyboard_g.amount_keys.decrease) bits |= 1;
    if (swaps.increase && increase_bound == keyboard_g.amount_keys.increase) bits |= 2;
    PROMPT_HINTS.amount_follow_move.store(bits, std::memory_order_relaxed);
    return bits;
}

std::uint8_t set_amount_key_flags(const KeyboardDeviceGroup& keyboard_g, const NativeMapperGroup& mapper_g,
                                  const AmountSwaps& swaps) {
    return set_amount_key_flags(keyboard_g, swaps, bound_key(mapper_g, GAME_MENU_DECREASE_AMOUNT),
                                bound_key(mapper_g, GAME_MENU_INCREASE_AMOUNT));
}

}  // namespace mx::controls
