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

// The left press belongs to the hover, or (clicks only on items) the last
// hover job that answered did so for the pointer where this thread last put
// it, and found nothing there. A pointer no finished job answered for is
// pending: its click is the game's.
bool hover_takes_click(const config::MouseSettings& mouse) {
    const MenuPointerExchange& m = MENU_POINTER;
    if (m.hover_on.load(RELAXED) == 0) return false;
    if (m.over_control.load(RELAXED) != 0 || m.list_mode.load(RELAXED) != static_cast<std::uint8_t>(ListMode::Idle))
        return true;
    if (!mouse.menu_click_on_item || m.hover_ran.load(RELAXED) == 0) return false;
    const std::uint64_t pointer = std::uint64_t{m.pointer_x.load(RELAXED)} << 32 | m.pointer_y.load(RELAXED);
    // The answer is this very word only for "nothing" at this pointer (an
    // item sets ANSWER_OVER_ITEM; no answer is no pointer).
    return m.answered_pointer.load(RELAXED) == pointer;
}

}  // namespace

MenuPointerStep choose_menu_pointer(const ConfigGroup& config, const DriverGroup& driver, const PointerStep& pointer,
                                    const DeviceStep& device, const GameView& game, bool map_open) {
    const config::MouseSettings& mouse = config.config.mouse;
    const bool menu_frame = game.state_name.get() == "menu" && driver.menu_hover_on != 0 && mouse.menu_hover;
    const bool on = menu_frame && pointer.focus && !map_open && device.mode == DeviceMode::KeyboardMouse;
    return {.on = on};
}

void run_menu_pointer_keys(const Step& step, const ConfigGroup& config, const MouseRoutingGroup& routing,
                           const MenuPointerStep& menu_pointer, InGameMenusGroup& menus, BindingEngineGroup& engine,
                           DownKeys& keys) {
    const config::MouseSettings& mouse = config.config.mouse;
    if (!menu_pointer.on || routing.menu_pointer_latched == 0) {
        MENU_POINTER.left_held.store(0, RELAXED);
        // The hover's steps wait in the exchange for the next pointer frame.
        menus.menu_steps = 0;
        return;
    }
    MENU_POINTER.left_held.store(keys.has(MOUSE1) ? 1 : 0, RELAXED);
    if (hover_takes_click(mouse)) drop_key(keys, MOUSE1);

    const std::int32_t asked = MENU_POINTER.list_steps.exchange(0, RELAXED);
    menus.menu_steps = std::clamp(menus.menu_steps + asked, -MENU_STEPS_LIMIT, MENU_STEPS_LIMIT);
    if (menus.menu_steps != 0 && step.now >= menus.next_menu_step_ms) {
        const config::KeyCode key = menus.menu_steps > 0 ? RIGHT : LEFT;
        engine.key_pulses.push_back({step.now, key, step.now + MENU_STEP_PRESS_MS});
        menus.next_menu_step_ms = step.now + MENU_STEP_EVERY_MS;
        menus.menu_steps += menus.menu_steps > 0 ? -1 : 1;
    }
}

}  // namespace mx::controls
