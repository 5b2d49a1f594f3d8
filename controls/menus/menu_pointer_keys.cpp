#include "controls/menus/menu_pointer_keys.h"

#include <algorithm>

#include "controls/bindings/binding_helpers.h"
#include "controls/engine/controls_state.h"
#include "controls/exchange/menu_pointer_exchange.h"

namespace mx::controls {
namespace {

constexpr config::KeyCode MOUSE1 = 0x01;
constexpr config::KeyCode LEFT = 0x25;
constexpr config::KeyCode RIGHT = 0x27;
constexpr auto RELAXED = std::memory_order_relaxed;

bool mouse1_down(const Frame& frame) {
    return std::find(frame.down_keys.begin(), frame.down_keys.end(), MOUSE1) != frame.down_keys.end();
}

// The left press belongs to the hover, or (clicks only on items) the pointer
// is over nothing and the hover has seen where it is.
bool hover_takes_click(const config::MouseSettings& mouse) {
    const MenuPointerExchange& m = MENU_POINTER;
    if (m.hover_on.load(RELAXED) == 0) return false;
    if (m.over_control.load(RELAXED) != 0 || m.list_mode.load(RELAXED) != static_cast<std::uint8_t>(ListMode::Idle))
        return true;
    return mouse.menu_click_on_item && m.hover_ran.load(RELAXED) != 0 && m.over_item.load(RELAXED) == 0;
}

}  // namespace

void run_menu_pointer_keys(ControlsState& state, Frame& frame) {
    const config::MouseSettings& mouse = state.config.mouse;
    const bool menu_frame = frame.state_name == "menu" && state.menu_hover_on != 0 && mouse.menu_hover;
    frame.menu_pointer =
        menu_frame && frame.focus && !frame.map_open && state.device_mode == DeviceMode::KeyboardMouse;
    if (!frame.menu_pointer || state.menu_pointer_latched == 0) {
        MENU_POINTER.left_held.store(0, RELAXED);
        // The hover's steps wait in the exchange for the next pointer frame.
        state.menu_steps = 0;
        return;
    }
    MENU_POINTER.left_held.store(mouse1_down(frame) ? 1 : 0, RELAXED);
    if (hover_takes_click(mouse)) drop_key(frame.down_keys, MOUSE1);

    const std::int32_t asked = MENU_POINTER.list_steps.exchange(0, RELAXED);
    state.menu_steps = std::clamp(state.menu_steps + asked, -MENU_STEPS_LIMIT, MENU_STEPS_LIMIT);
    if (state.menu_steps != 0 && frame.now >= state.next_menu_step_ms) {
        const config::KeyCode key = state.menu_steps > 0 ? RIGHT : LEFT;
        state.key_pulses.push_back({frame.now, key, frame.now + MENU_STEP_PRESS_MS});
        state.next_menu_step_ms = frame.now + MENU_STEP_EVERY_MS;
        state.menu_steps += state.menu_steps > 0 ? -1 : 1;
    }
}

}  // namespace mx::controls
