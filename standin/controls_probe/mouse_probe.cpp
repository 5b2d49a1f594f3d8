// The controls probe's exports for the mouse routing scenario: stage 3's
// focus and hooks, then stage 17 with the frame inputs of the modes that
// decide them elsewhere (the state, the menu pointer) given by the scenario.

#include <bit>
#include <cstdint>

#include "controls/engine/controls_slot.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/mouse_sources.h"
#include "controls/input/window_hooks.h"
#include "controls/mouse/mouse_routing.h"
#include "host/game/game_image.h"
#include "host/process/clock.h"

extern "C" {

// One routing step in a menu with the menu pointer (1) or in the game's
// view on foot (0). Returns the hooked window (0 while none).
__declspec(dllexport) std::uint64_t mx_probe_route_mouse(int menu_pointer) {
    using namespace mx::controls;
    std::uint64_t hooked = 0;
    if (!CONTROLS_SLOT.step_lock.try_lock()) return 0;
    if (CONTROLS_SLOT.has_state()) {
        Frame frame;
        frame.now = mx::now_ms();
        frame.game_base = mx::game_image_base();
        std::uint64_t foreground = 0;
        frame.focus = game_has_focus(foreground);
        if (MOUSE_EXCHANGE.focus.exchange(frame.focus ? 1 : 0, std::memory_order_acq_rel) != 0 && !frame.focus)
            MOUSE_EXCHANGE.motion.store(0, std::memory_order_release);
        install_window_hooks(CONTROLS_SLOT.state(), frame.focus, foreground);
        frame.state_name = menu_pointer != 0 ? "menu" : "foot";
        frame.menu_pointer = menu_pointer != 0;
        route_mouse(CONTROLS_SLOT.state(), frame);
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
