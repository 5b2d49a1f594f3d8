#include "controls/menus/menu_pointer_keys.h"

#include <algorithm>

#include "controls/bindings/binding_helpers.h"
#include "controls/exchange/menu_pointer_exchange.h"

namespace mx::controls {
namespace {

constexpr config::KeyCode MOUSE1 = 0x01;
constexpr config::KeyCode LEFT = 0x25;
constexpr config::KeyCode RIGHT = 0x27;
constexpr auto RELAXED = std::memory_order_relaxed;

// The hover has not handled the pointer where this thread last put it: no
// UI system's last hover pass saw it there. Its over_item is then an answer
// for an older pointer.
bool input_pending() {
    const MenuPointerExchange& m = MENU_POINTER;
    const std::uint64_t packed = std::uint64_t{m.pointer_x.load(RELAXED)} << 32 | m.pointer_y.load(RELAXED);
    for (std::uint32_t i = 0; i < UI_SYSTEM_SLOTS; ++i)
        if (m.ui_systems[i].load(RELAXED) != 0 && m.pointer_history[i].load(std::memory_order_acquire) == packed)
            return false;
    return true;
}

// The left press belongs to the hover, or (clicks only on items) the pointer
// is over nothing and the hover has seen where it is.
bool hover_takes_click(const config::MouseSettings& mouse) {
    const MenuPointerExchange& m = MENU_POINTER;
    if (m.hover_on.load(RELAXED) == 0) return false;
    if (m.over_control.load(RELAXED) != 0 || m.list_mode.load(RELAXED) != static_cast<std::uint8_t>(ListMode::Idle))
        return true;
    if (!mouse.menu_click_on_item || m.hover_ran.load(RELAXED) == 0) return false;
    // Read after the history: a pass marks the pointer seen only once its
    // over_item is out.
    return !input_pending() && m.over_item.load(RELAXED) == 0;
}

}  // namespace

MenuPointerStep choose_menu_pointer(const ConfigGroup& config, const DriverGroup& driver, const PointerStep& pointer,
                                    const DeviceStep& device, const GameView& game, bool map_open) {
    const config::MouseSettings& mouse = config.config.mouse;
    const bool menu_frame = game.state_name.get() == "menu" && driver.menu_hover_on != 0 && mouse.menu_hover;
    const bool on = menu_frame && pointer.focus && !map_open && device.mode == DeviceMode::KeyboardMouse;
    return {.on = on};
}

MenuPointerKeys run_menu_pointer_keys(const Step& step, const ConfigGroup& config, const MouseRoutingGroup& routing,
                                      const MenuPointerStep& menu_pointer, InGameMenusGroup& menus,
                                      BindingEngineGroup& engine, DownKeys& keys) {
    const config::MouseSettings& mouse = config.config.mouse;
    if (!menu_pointer.on || routing.menu_pointer_latched == 0) {
        MENU_POINTER.left_held.store(0, RELAXED);
        // The hover's steps wait in the exchange for the next pointer frame.
        menus.menu_steps = 0;
        return {.taken = KeySet()};
    }
    MENU_POINTER.left_held.store(keys.has(MOUSE1) ? 1 : 0, RELAXED);
    const KeySet handed = KeySet::of(keys);
    if (hover_takes_click(mouse)) drop_key(keys, MOUSE1);
    const KeySet taken = handed.taken_from(keys);

    const std::int32_t asked = MENU_POINTER.list_steps.exchange(0, RELAXED);
    menus.menu_steps = std::clamp(menus.menu_steps + asked, -MENU_STEPS_LIMIT, MENU_STEPS_LIMIT);
    if (menus.menu_steps != 0 && step.now >= menus.next_menu_step_ms) {
        const config::KeyCode key = menus.menu_steps > 0 ? RIGHT : LEFT;
        engine.key_pulses.push_back({step.now, key, step.now + MENU_STEP_PRESS_MS});
        menus.next_menu_step_ms = step.now + MENU_STEP_EVERY_MS;
        menus.menu_steps += menus.menu_steps > 0 ? -1 : 1;
    }
    return {.taken = taken};
}

}  // namespace mx::controls
