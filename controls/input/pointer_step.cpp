/*
 * Builds the step's PointerStep from the host's pointer, the focus and the wheel. take_pointer
 * runs the parts in a fixed order: the native hand-over fills MOUSE_EXCHANGE, the focus is decided
 * and published there, hooks are installed if needed, and run_wheel_pulses drains the wheel word.
 * What must outlast the step, the waiting notches and the pulse times, is kept in the caller's
 * WheelKeysGroup.
 */
#include "controls/input/pointer_step.h"

#include <atomic>

#include "controls/exchange/mouse_exchange.h"
#include "controls/input/input_cells.h"
#include "controls/input/native_hand_over.h"
#include "controls/input/window_hook_install.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/win/win_cells.h"

namespace mx::controls {

constinit InputCells INPUT_CELLS;

bool game_has_focus(std::uint64_t& foreground) {
    foreground = 0;
    // The native host reports the focus itself, so `foreground` stays 0 here even when the answer
    // is true.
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

namespace {

// What one step took from the wheel word; `notches` is the raw count, before the clamp that limits
// the waiting count.
struct WheelTake {
    std::int32_t notches = 0;
    std::int32_t amount = 0;
    bool pulsed = false;
};

// 3d: this step's notches into the waiting count, and the next pulse when due.
WheelTake run_wheel_pulses(const Step& step, const config::ConfigOptions& options, WheelKeysGroup& wheel) {
    const std::uint64_t word = MOUSE_EXCHANGE.wheel.exchange(0, std::memory_order_acq_rel);
    WheelTake take;
    take.notches = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
    take.amount = static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32));

    const std::int32_t notches = take.notches;
    if (notches != 0) {
        // A notch the other way cancels the ones still waiting.
        if ((wheel.wheel_pending < 0 && notches > 0) || (wheel.wheel_pending > 0 && notches < 0))
            wheel.wheel_pending = 0;
        // After a reversal the sum starts from 0: with 2 waiting and -1 new the result is -1, not
        // 1, so the wheel answers in the new direction.
        std::int64_t pending = std::int64_t{wheel.wheel_pending} + notches;
        wheel.wheel_pending = static_cast<std::int32_t>(pending < -2 ? -2 : pending > 2 ? 2 : pending);
    }

    // Notches taken in this step are reported even if no pulse is due; the waiting count stays for
    // a later step.
    if (wheel.wheel_pending == 0 || step.now < wheel.next_wheel_pulse_ms) return take;
    // Saturating: a huge wheel_ms holds the key down instead of wrapping
    // into a pulse that already ended.
    std::uint64_t until = add_saturating(step.now, options.wheel_ms);
    // Each pulse uses up one notch and moves the count toward 0, so 2 waiting notches become two
    // up pulses in separate steps.
    if (wheel.wheel_pending > 0) {
        wheel.wheel_up_until_ms = until;
        --wheel.wheel_pending;
    } else {
        wheel.wheel_down_until_ms = until;
        ++wheel.wheel_pending;
    }
    wheel.next_wheel_pulse_ms = add_saturating(until, options.wheel_gap_ms);
    take.pulsed = true;
    return take;
}

}  // namespace

PointerStep take_pointer(const Step& step, const ConfigGroup& config, WheelKeysGroup& wheel) {
    if (native_host_active()) hand_over_native_pointer();

    std::uint64_t foreground = 0;
    const bool focus = game_has_focus(foreground);
    // The old value shows the step in which the focus goes, so the motion is cleared once, at that
    // change. raw_input_window_proc reads this byte to decide whether to take a record.
    std::uint8_t before = MOUSE_EXCHANGE.focus.exchange(focus ? 1 : 0, std::memory_order_acq_rel);
    // Motion gathered while the game loses the focus is dropped.
    if (before != 0 && !focus) MOUSE_EXCHANGE.motion.store(0, std::memory_order_release);

    if (!native_host_active() && focus) install_window_hooks(config, focus, foreground);

    const WheelTake wheel_take = run_wheel_pulses(step, config.config.options, wheel);
    return {.focus = focus,
            .wheel_notches = wheel_take.notches,
            .wheel_amount = wheel_take.amount,
            .wheel_pulsed = wheel_take.pulsed};
}

}  // namespace mx::controls
