/*
 * Collects a frame's pointer evidence into Frame and the shared MOUSE_EXCHANGE.
 * stage_mouse_sources takes over the native pointer first, then decides the focus, then installs
 * the window hooks when a non-native host has the focus, and last lets run_wheel_pulses drain the
 * wheel. Waiting notches and pulse end times live in ControlsState, so one burst of the wheel can
 * play out over several frames.
 */
#include "controls/input/mouse_sources.h"

#include <atomic>

#include "controls/engine/stages.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/input/input_cells.h"
#include "controls/input/native_hand_over.h"
#include "controls/input/window_hooks.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/win/win_cells.h"

namespace mx::controls {

constinit InputCells INPUT_CELLS;

// Off the native host, focus means that the foreground window belongs to this process, whichever
// of its windows that is. An unbound function or no foreground window gives false. `foreground` is
// filled even when another process owns the window.
bool game_has_focus(std::uint64_t& foreground) {
    foreground = 0;
    if (native_host_active()) return NATIVE_POINTER.focus.load(std::memory_order_acquire) != 0;
    auto get_foreground = bound<win::GetForegroundWindowFn>(USER_CELLS.get_foreground_window);
    auto window_process = bound<win_input::GetWindowThreadProcessIdFn>(INPUT_CELLS.get_window_thread_process_id);
    auto own_process = bound<win_input::GetCurrentProcessIdFn>(INPUT_CELLS.get_current_process_id);
    if (get_foreground == nullptr || window_process == nullptr || own_process == nullptr) return false;
    win::Handle window = get_foreground();
    if (window == nullptr) return false;
    foreground = reinterpret_cast<std::uint64_t>(window);
    win::Dword owner = 0;
    window_process(window, &owner);
    return owner == own_process();
}

void run_wheel_pulses(ControlsState& state, Frame& frame) {
    // One exchange takes both halves together, notches in the low 32 bits and the amount in the
    // high 32, so they always belong to the same events.
    std::uint64_t wheel = MOUSE_EXCHANGE.wheel.exchange(0, std::memory_order_acq_rel);
    frame.wheel_notches = static_cast<std::int32_t>(static_cast<std::uint32_t>(wheel));
    frame.wheel_amount = static_cast<std::int32_t>(static_cast<std::uint32_t>(wheel >> 32));

    std::int32_t notches = frame.wheel_notches;
    if (notches != 0) {
        // A notch the other way cancels the ones still waiting.
        if ((state.wheel_pending < 0 && notches > 0) || (state.wheel_pending > 0 && notches < 0))
            state.wheel_pending = 0;
        // Summed in 64 bits so that it can't overflow before the clamp: 1 waiting plus 3 new makes
        // 4, kept as 2.
        std::int64_t pending = std::int64_t{state.wheel_pending} + notches;
        state.wheel_pending = static_cast<std::int32_t>(pending < -2 ? -2 : pending > 2 ? 2 : pending);
    }

    if (state.wheel_pending == 0 || frame.now < state.next_wheel_pulse_ms) return;
    const config::ConfigOptions& options = state.config.options;
    // Saturating: a huge wheel_ms holds the key down instead of wrapping
    // into a pulse that already ended.
    std::uint64_t until = add_saturating(frame.now, options.wheel_ms);
    if (state.wheel_pending > 0) {
        state.wheel_up_until_ms = until;
        --state.wheel_pending;
    } else {
        state.wheel_down_until_ms = until;
        ++state.wheel_pending;
    }
    // With now 1000, wheel_ms 50 and wheel_gap_ms 30, the key is held until 1050 and the next
    // pulse waits for 1080.
    state.next_wheel_pulse_ms = add_saturating(until, options.wheel_gap_ms);

    if (state.menu_pointer_latched == 1) {
        // The focus the wheel moves stays until the pointer leaves this spot.
        MENU_POINTER.anchor_x.store(MENU_POINTER.pointer_x.load(std::memory_order_relaxed), std::memory_order_relaxed);
        MENU_POINTER.anchor_y.store(MENU_POINTER.pointer_y.load(std::memory_order_relaxed), std::memory_order_relaxed);
        // Released after the coordinates, so a reader that acquires the flag also sees the new
        // anchor.
        MENU_POINTER.anchor_set.store(1, std::memory_order_release);
        MENU_POINTER.over_item.store(1, std::memory_order_release);
    }
}

void stage_mouse_sources(ControlsState& state, Frame& frame) {
    if (native_host_active()) hand_over_native_pointer(state, frame);

    frame.focus = game_has_focus(frame.foreground_window);
    std::uint8_t before = MOUSE_EXCHANGE.focus.exchange(frame.focus ? 1 : 0, std::memory_order_acq_rel);
    // Motion gathered while the game loses the focus is dropped.
    if (before != 0 && !frame.focus) MOUSE_EXCHANGE.motion.store(0, std::memory_order_release);

    if (!native_host_active() && frame.focus) install_window_hooks(state, frame);

    run_wheel_pulses(state, frame);
}

}  // namespace mx::controls
