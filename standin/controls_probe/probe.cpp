// The controls probe: the runtime's code linked as marlinox.dll is, plus one
// export through which the stand-in game starts the controls once its own
// data (the action table, the camera functions) is in place, standing in
// for the game's first UI file lookup.

#include <cstdint>

#include "controls/engine/controls_slot.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/game_window.h"
#include "controls/input/window_cells.h"
#include "controls/input/window_hooks.h"
#include "controls/start/config_group.h"
#include "controls/start/start_controls.h"

extern "C" {

// Low byte: 1 when the controls started; above it the run log's number.
__declspec(dllexport) std::uint64_t mx_probe_start_controls() {
    mx::controls::ControlsStart started = mx::controls::start_controls();
    return (std::uint64_t{started.run_log_number} << 8) | (started.started ? 1 : 0);
}

// Stages 3b and 3c as the scenario sees the game: `focused` (its window is
// in front) into the focus byte, motion dropped on a loss, and, while
// focused, `window` hooked and the raw-input thread started. Returns the
// hooked window.
__declspec(dllexport) std::uint64_t mx_probe_focus_and_hooks(std::uint64_t window, std::uint64_t focused) {
    using mx::controls::CONTROLS_SLOT;
    using mx::controls::MOUSE_EXCHANGE;
    std::uint64_t hooked = 0;
    CONTROLS_SLOT.step_lock.lock();
    if (CONTROLS_SLOT.has_state()) {
        mx::controls::Frame frame;
        frame.focus = focused != 0;
        frame.foreground_window = window;
        if (MOUSE_EXCHANGE.focus.exchange(frame.focus ? 1 : 0, std::memory_order_acq_rel) != 0 && !frame.focus)
            MOUSE_EXCHANGE.motion.store(0, std::memory_order_release);
        mx::controls::install_window_hooks(CONTROLS_SLOT.state(), frame);
        hooked = mx::controls::WINDOW_HOOK.game_window.load(std::memory_order_acquire);
    }
    CONTROLS_SLOT.step_lock.unlock();
    return hooked;
}

// The mouse exchange as the scenario traces it, into out[0..10].
__declspec(dllexport) void mx_probe_mouse(std::uint64_t* out) {
    const mx::controls::MouseExchange& m = mx::controls::MOUSE_EXCHANGE;
    out[0] = m.motion.load(std::memory_order_acquire);
    out[1] = m.buttons.load(std::memory_order_acquire);
    out[2] = m.wheel.load(std::memory_order_acquire);
    out[3] = m.focus.load(std::memory_order_acquire);
    out[4] = m.raw_thread_status.load(std::memory_order_acquire);
    out[5] = m.raw_window.load(std::memory_order_acquire);
    out[6] = m.events_seen.load(std::memory_order_acquire);
    out[7] = m.raw_thread_events.load(std::memory_order_acquire);
    out[8] = m.moves_read.load(std::memory_order_acquire);
    out[9] = m.absolute_ignored.load(std::memory_order_acquire);
    out[10] = m.reads_failed.load(std::memory_order_acquire);
}

// What the per-frame step would wish while the mouse drives the game: hide
// the cursor, and ask the window's thread for the policy.
__declspec(dllexport) void mx_probe_capture() {
    mx::controls::MOUSE_EXCHANGE.captured.store(1, std::memory_order_release);
    auto window = reinterpret_cast<mx::win::Handle>(mx::controls::WINDOW_HOOK.game_window.load(std::memory_order_acquire));
    if (auto post = mx::bound<mx::controls::win_window::PostMessageWFn>(mx::controls::WINDOW_CELLS.post_message))
        post(window, mx::controls::APPLY_CURSOR_POLICY, 0, 0);
}

}  // extern "C"
