// The controls probe's exports for the mouse routing scenario: stage 3's
// pointer (focus and hooks), then stage 17's routing and its end with what
// the modes that decide them elsewhere (the state, the menu pointer) would
// hand on given by the scenario.

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "controls/bindings/chain_step.h"
#include "controls/engine/controls_slot.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/pointer_step.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/step.h"

extern "C" {

// One routing step in a menu with the menu pointer (1) or in the game's
// view on foot (0). Returns the hooked window (0 while none). The pointer
// is the step's own (focus, hooks); the player's state and the menu
// pointer's run are the scenario's, as the game and the menu stages would
// give them, with the keyboard and mouse in use.
__declspec(dllexport) std::uint64_t mx_probe_route_mouse(int menu_pointer) {
    using namespace mx::controls;
    std::uint64_t hooked = 0;
    if (!CONTROLS_SLOT.step_lock.try_lock()) return 0;
    const std::optional<Step> begun = begin_step();
    if (CONTROLS_SLOT.has_state() && begun) {
        ControlsState& state = CONTROLS_SLOT.state();
        const Step& step = *begun;
        const PointerStep pointer = take_pointer(step, state, state);
        const DeviceStep device{.mode = DeviceMode::KeyboardMouse, .to_controller = false};
        const GameView game{.state_name = std::string_view(menu_pointer != 0 ? "menu" : "foot"),
                            .in_vehicle = false,
                            .vehicle_kind = 0,
                            .player = 0};
        StepLists& lists = state;
        const ChainStep chain{.aim = false, .aiming = false, .wheel_layer = false, .chain = ChainView(lists.chain)};
        const MeterMotion meter{.open = false, .dx = 0, .dy = 0};
        const MinigameMice minigames{.right_stick_mode = false, .cable = false, .pool_shot = false};
        const MenuScreens menus{
            .radio_menu_open = false, .menu_accept_up = false, .foot_prompt_up = false, .camera_held = false};
        const PhoneMotion phone{.nav = false, .dx = 0, .dy = 0};
        const bool pointer_on = menu_pointer != 0;
        const MouseChoice choice =
            choose_mouse_route(state, pointer, device, game, chain, meter, minigames, menus, phone,
                               OutputsView(lists.outputs));
        const MouseRoute route =
            route_mouse(step, state, pointer, game, chain, choice, pointer_on, state, state.run_log);
        finish_mouse_route(step, state, state, pointer, game, chain, route, OutputsView(lists.outputs), state, lists,
                           state.run_log);
        hooked = WINDOW_HOOK.game_window.load(std::memory_order_acquire);
    }
    CONTROLS_SLOT.step_lock.unlock();
    return hooked;
}

// The menu pointer as the menu hover reads it, into out[0..1].
__declspec(dllexport) void mx_probe_menu_pointer_at(float* out) {
    out[0] = std::bit_cast<float>(mx::controls::MENU_POINTER.pointer_x.load(std::memory_order_relaxed));
    out[1] = std::bit_cast<float>(mx::controls::MENU_POINTER.pointer_y.load(std::memory_order_relaxed));
}

}  // extern "C"
