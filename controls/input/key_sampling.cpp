#include "controls/input/key_sampling.h"

#include <cstring>

#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "host/game/game_memory.h"
#include "host/input/keys_state.h"
#include "host/native/native_host.h"

namespace mx::controls {

namespace {

// F13..F24 belong to the host's own mappings, not to the player.
constexpr config::KeyCode F13 = 0x7C;
constexpr config::KeyCode F19 = 0x82;
constexpr config::KeyCode F24 = 0x87;

bool is_host_f_key(unsigned key) { return key >= F13 && key <= F24; }

bool is_navigation_key(config::KeyCode key) { return (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E; }

bool copy_says(const KeyStateCopy& copy, config::KeyCode key) { return key < 256 && (copy.keys[key] & 0x80) != 0; }


// A mouse button (1, 2, 4, 5, 6) the system (or its latch) reports as `held`
// is down unless the game-window procedure swallows it: a click that gave
// the window the focus stays up until the button is let go once; a button
// found up is no longer swallowed.
bool unswallowed(config::KeyCode key, bool held) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << key);
    SpinGuard guard(MOUSE_EXCHANGE.click_lock);
    std::uint8_t swallowed = MOUSE_EXCHANGE.swallowed_buttons.load(std::memory_order_relaxed);
    if (!held) {
        if ((swallowed & bit) != 0)
            MOUSE_EXCHANGE.swallowed_buttons.store(swallowed & static_cast<std::uint8_t>(~bit),
                                                   std::memory_order_relaxed);
        return false;
    }
    if (MOUSE_EXCHANGE.focus_lost.load(std::memory_order_relaxed) != 0) return false;
    return (swallowed & bit) == 0;
}

// The system's key state as this step sees it: each key is asked at most
// once (a query is a server round trip under Wine), later asks get the
// first answer.
class SystemKeys {
public:
    bool down(config::KeyCode key) {
        if (key >= 256) return is_key_down(key);
        const std::uint64_t bit = std::uint64_t{1} << (key & 63);
        std::uint64_t& asked = asked_[key >> 6];
        std::uint64_t& down = down_[key >> 6];
        if ((asked & bit) == 0) {
            asked |= bit;
            if (is_key_down(key)) down |= bit;
        }
        return (down & bit) != 0;
    }

private:
    std::uint64_t asked_[4] = {};
    std::uint64_t down_[4] = {};
};


bool key_down(const Step& step, const WheelKeysGroup& wheel, bool focus, const KeyStateCopy& copy,
              config::KeyCode key, std::uint32_t latches, SystemKeys& system) {
    if (config::is_mouse_button(key)) return focus && unswallowed(key, ((latches >> key) & 1) != 0 || system.down(key));
    if (key == config::KEY_WHEEL_UP) return step.now < wheel.wheel_up_until_ms;
    if (key == config::KEY_WHEEL_DOWN) return step.now < wheel.wheel_down_until_ms;
    if (is_navigation_key(key)) return copy_says(copy, key) || (focus && system.down(key));
    // A numpad key the copy does not name is up whatever its twin does.
    if (!copy_says(copy, key)) return false;
    if (config::KeyCode twin = numpad_twin(key); twin != 0 && focus && system.down(twin))
        // The same physical key without NumLock: the system must name the
        // numpad key too, or it is the navigation key alone.
        return system.down(key);
    return true;
}

// The pressure key in the system's state, for the meter: asked while focused
// whether or not the key is down this step, since a later stage may take it
// from the down keys (the radio menu's Tab, the phone's swallowed buttons);
// the query the keys above made is reused.
bool meter_key_in_system(const ConfigGroup& config, bool focus, SystemKeys& system) {
    const auto& key = config.config.options.pressure_key;
    if (!key.has_value() || !focus) return false;
    return config::is_mouse_button(*key) ? unswallowed(*key, system.down(*key)) : system.down(*key);
}

}  // namespace

config::KeyCode numpad_twin(config::KeyCode key) {
    switch (key) {
        case 0x60: return 0x2D;  // Insert
        case 0x61: return 0x23;  // End
        case 0x62: return 0x28;  // Down
        case 0x63: return 0x22;  // PageDown
        case 0x64: return 0x25;  // Left
        case 0x66: return 0x27;  // Right
        case 0x67: return 0x24;  // Home
        case 0x68: return 0x26;  // Up
        case 0x69: return 0x21;  // PageUp
        case 0x6E: return 0x2E;  // Delete
        default: return 0;
    }
}

KeyStateCopy copy_game_key_state(std::uint64_t game_base) {
    KeyStateCopy copy{};
    if (game_base == 0) return copy;
    std::uint32_t index = 0;
    if (!read_game_memory(game_base + KEY_BUFFER_INDEX_RVA, &index, sizeof index)) return copy;

    // Buffer i and everything after it up to the index word: one read gives
    // the copy and the index that followed it.
    constexpr std::uint32_t SPAN = KEY_BUFFER_INDEX_RVA + 4 - KEY_BUFFERS_RVA;
    std::uint8_t block[SPAN];
    for (std::uint32_t made = 1;; ++made) {
        std::uint32_t offset = (index & 1) * 256;
        std::uint32_t length = SPAN - offset;
        if (!read_game_memory(game_base + KEY_BUFFERS_RVA + offset, block, length)) return KeyStateCopy{};
        std::memcpy(copy.keys, block, sizeof copy.keys);
        std::uint32_t after;
        std::memcpy(&after, block + length - 4, sizeof after);
        if (made == KEY_STATE_COPIES || (after & 1) == (index & 1)) return copy;
        index = after;
    }
}

Sampled sample_keys(const Step& step, const ConfigGroup& config, const WheelKeysGroup& wheel,
                    const PointerStep& pointer, DownKeys& keys) {
    KeyStateCopy copy = copy_game_key_state(step.game_base);
    // The native host's own mappings send F13..F19 through the game's state.
    if (native_host_active())
        for (unsigned key = F13; key <= F19; ++key) copy.keys[key] = 0;

    std::uint32_t latches = MOUSE_EXCHANGE.buttons.exchange(0, std::memory_order_acq_rel);
    SystemKeys system;
    bool player_key = false;
    for (config::KeyCode key : config.used_keys) {
        if (!key_down(step, wheel, pointer.focus, copy, key, latches, system)) continue;
        keys.push_back(key);
        player_key = player_key || !is_host_f_key(key);
    }

    const bool meter_key = meter_key_in_system(config, pointer.focus, system);

    const std::uint32_t pad_seen = PAD_OVERRIDES.take_pad_seen();
    const std::uint32_t movement = MOUSE_EXCHANGE.movement_total.exchange(0, std::memory_order_acq_rel);

    if (!player_key)
        for (unsigned key = 0; key < 256 && !player_key; ++key)
            player_key = (copy.keys[key] & 0x80) != 0 && !is_host_f_key(key);
    return {.key_state = copy,
            .pad_seen = pad_seen,
            .movement = movement,
            .kbm_activity = pointer.wheel_notches != 0 || player_key,
            .meter_key_in_system = meter_key};
}

}  // namespace mx::controls
