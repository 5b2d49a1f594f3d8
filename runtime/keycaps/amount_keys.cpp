/*
 * Works out the pair of key-cap icons for lowering and raising an amount. The public function
 * first uses the hint flags, and the screen check when there are none, to decide whether a pair is
 * wanted, then tries the state lock and passes the locked state to keys_of. That picks a key for
 * each side separately and turns both into icons. The pair is all or nothing: one side without a
 * key or key cap empties the answer.
 */
#include "runtime/keycaps/amount_keys.h"

#include "host/game/game_image.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state_hold.h"

namespace mx::keycaps {

namespace {

constexpr KeyCode KEY_LEFT = 0x25;
constexpr KeyCode KEY_RIGHT = 0x27;
constexpr KeyCode KEY_A = 0x41;
constexpr KeyCode KEY_D = 0x44;
constexpr std::string_view DECREASE_ACTION = "GAME_MENU_DECREASE_AMOUNT";
constexpr std::string_view INCREASE_ACTION = "GAME_MENU_INCREASE_AMOUNT";

bool native_key_is(const Config& config, std::string_view action, KeyCode key) {
    const config::NativeBinding* b = config::find_native_binding(config.native_bindings, action);
    return b != nullptr && b->key == key;
}

// A binding in the current state wins; other states are searched only when it has none.
KeyAnswer action_key(const KeycapState& state, std::string_view action) {
    if (KeyAnswer a = find_state_key(state, state.state_name, action); a.found) return a;
    return find_any_state_key(state, action);
}

// Under keycap_state_lock, with a published, ready state.
IconPair keys_of(KeycapState& state, std::uint8_t flags) {
    reload_keycap_settings(state);
    // Without hint flags, arrows in the native bindings decide. With decrease on 0x25 and increase
    // on another key, flags becomes 1: decrease shows the movement key and increase is looked up
    // by its action.
    if (flags == 0) {
        if (native_key_is(state.config, DECREASE_ACTION, KEY_LEFT)) flags |= AMOUNT_DECREASE_FOLLOWS_MOVE;
        if (native_key_is(state.config, INCREASE_ACTION, KEY_RIGHT)) flags |= AMOUNT_INCREASE_FOLLOWS_MOVE;
        if (flags == 0) return {};
    }
    const MoveKeys moves = find_move_keys(state.config);
    // A and D stand in when no movement key is found.
    KeyCode decrease = moves.left.value_or(KEY_A);
    KeyCode increase = moves.right.value_or(KEY_D);
    if ((flags & AMOUNT_DECREASE_FOLLOWS_MOVE) == 0) {
        const KeyAnswer a = action_key(state, DECREASE_ACTION);
        if (!a.found) return {};
        decrease = a.key;
    }
    if ((flags & AMOUNT_INCREASE_FOLLOWS_MOVE) == 0) {
        const KeyAnswer a = action_key(state, INCREASE_ACTION);
        if (!a.found) return {};
        increase = a.key;
    }
    const std::optional<std::uint32_t> d = keycap_position(state, decrease);
    const std::optional<std::uint32_t> i = keycap_position(state, increase);
    if (!d || !i) return {};
    return {1, KEYCAP_ICON_BASE + *d, KEYCAP_ICON_BASE + *i};
}

controls::AmountScreenAnswer game_amount_screen() { return controls::is_amount_screen_open(game_image_base()); }

}  // namespace

IconPair amount_screen_keys(const controls::PromptHints& hints, AmountScreenCheck screen_open) {
    const std::uint8_t flags = hints.amount_follow_move.load(std::memory_order_relaxed);
    if (flags == 0 && screen_open() != controls::AmountScreenAnswer::Amount) return {};
    // One attempt only: if the lock is busy, this call answers with an empty pair instead of
    // waiting.
    KeycapStateHold lock(KeycapStateHold::TRY);
    KeycapState* state = lock.ready();
    return state != nullptr ? keys_of(*state, flags) : IconPair{};
}

IconPair amount_screen_keys() { return amount_screen_keys(controls::PROMPT_HINTS, game_amount_screen); }

}  // namespace mx::keycaps
