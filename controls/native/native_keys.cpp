/*
 * Turns timed pulses and held keys into action values, pad input and key events for the game.
 * Expiry has to run first, because the later functions test only a pulse's start and would replay
 * an ended one. Key events come from comparing this step's sorted key list with native_keys_down,
 * which carries the last reported list from step to step.
 */
#include "controls/native/native_keys.h"

#include <algorithm>

#include "controls/game/game_actions.h"
#include "controls/config/config.h"
#include "host/game/game_image.h"

namespace mx::controls {
namespace {

using config::KeyCode;

using KeyEventFn = void(__attribute__((ms_abi)) *)(std::uint64_t keyboard, const GameKeyEvent* event);

// Below this many keys an insertion sort beats the general one.
constexpr std::size_t SMALL_SORT = 21;

template <class Pulse>
void drop_ended(Vec<Pulse>& pulses, std::uint64_t now) {
    // Compacts in place and keeps the order. The end is exclusive: a pulse with until_ms 500
    // survives at now 499 and goes at 500.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pulses.size(); ++i)
        if (now < pulses[i].until_ms) {
            if (kept != i) pulses[kept] = pulses[i];
            ++kept;
        }
    pulses.resize(kept);
}

bool is_native_navigation_key(KeyCode key) { return (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E; }

void sort_keys(Vec<KeyCode>& keys) {
    if (keys.size() < SMALL_SORT) {
        for (std::size_t i = 1; i < keys.size(); ++i)
            for (std::size_t j = i; j > 0 && keys[j] < keys[j - 1]; --j) std::swap(keys[j], keys[j - 1]);
    } else {
        std::sort(keys.begin(), keys.end());
    }
    // Sorting has put duplicates side by side, so comparing with the last kept key is enough: 5,
    // 3, 5 becomes 3, 5. The binary search in holds() needs this order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (kept == 0 || keys[i] != keys[kept - 1]) keys[kept++] = keys[i];
    keys.resize(kept);
}

void send_key_event(std::uint64_t game_base, KeyCode key, std::uint8_t device, bool down) {
    // The key sits above the device's low byte: key 0x25 on device 2 gives code 0x2502.
    GameKeyEvent event{static_cast<std::uint32_t>(key) << 8 | device, down ? KEY_EVENT_DOWN : KEY_EVENT_UP, 0,
                       down ? 1.0f : 0.0f};
    game_function<KeyEventFn>(game_base, KEY_EVENT_RVA)(game_base + KEYBOARD_OBJECT_RVA, &event);
}

bool holds(const Vec<KeyCode>& sorted, KeyCode key) { return std::binary_search(sorted.begin(), sorted.end(), key); }

}  // namespace

void expire_pulses(const Step& step, BindingEngineGroup& engine_g) {
    drop_ended(engine_g.action_pulses, step.now);
    drop_ended(engine_g.pad_pulses, step.now);
    drop_ended(engine_g.key_pulses, step.now);
}

void send_native_keys(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                      const BindingEngineGroup& engine_g, std::uint8_t handed_buttons, OutputGroup& outputs_g,
                      StepLists& lists, const DownKeys& down) {
    Vec<KeyCode>& keys = lists.outputs.native_keys;  // the key: targets' keys so far
    for (const KeyPulse& pulse : engine_g.key_pulses)
        if (pulse.start_ms <= step.now) keys.push_back(pulse.key);
    for (KeyCode key : down)
        if (is_native_navigation_key(key) && config.key_facts.has(key, config::KEY_NATIVE))
            keys.push_back(key);
    // The bound of 8 keeps the shift inside the mask's bits; a mask of 0x06 lets keys 1 and 2
    // through.
    for (KeyCode key : down)
        if (key < 8 && ((handed_buttons >> key) & 1) != 0) keys.push_back(key);
    sort_keys(keys);

    // Returning early leaves native_keys_down as it was, so the first step with a valid device
    // still sees the held keys as new and sends their down events.
    std::uint8_t device = driver.keyboard_device_index;
    if (device > LAST_KEYBOARD_DEVICE) return;  // no keyboard attached yet: it learns of the held keys later
    // With 0x41 reported before and 0x41, 0x42 now, only 0x42 gets an event; a key that stays held
    // is not sent again.
    for (KeyCode key : keys)
        if (!holds(outputs_g.native_keys_down, key)) send_key_event(step.game_base, key, device, true);
    for (KeyCode key : outputs_g.native_keys_down)
        if (!holds(keys, key)) send_key_event(step.game_base, key, device, false);
    outputs_g.native_keys_down.clear();
    outputs_g.native_keys_down.append(keys.span());
}

void apply_pulses(const Step& step, const BindingEngineGroup& engine_g, StepLists& lists) {
    FrameOutputs& out = lists.outputs;
    // A pulse may be queued with a later start; it stays in the list and is passed over until
    // then.
    for (const ActionPulse& pulse : engine_g.action_pulses)
        if (pulse.start_ms <= step.now) out.add_action(static_cast<config::ActionIndex>(pulse.action), pulse.value);
    for (const PadPulse& pulse : engine_g.pad_pulses)
        if (pulse.start_ms <= step.now) out.apply_pad(pulse.input);
}

}  // namespace mx::controls
