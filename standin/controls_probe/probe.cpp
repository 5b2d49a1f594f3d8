// The controls probe: the runtime's code linked as marlinox.dll is, plus one
// export through which the stand-in game starts the controls once its own
// data (the action table, the camera functions) is in place, standing in
// for the game's first UI file lookup.

#include <cstdint>

#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_step.h"
#include "controls/game/toast.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/device_mode.h"
#include "controls/input/window_procedure.h"
#include "controls/input/pointer_step.h"
#include "controls/input/window_cells.h"
#include "controls/input/window_hook_install.h"
#include "controls/step/config_group.h"
#include "controls/start/start_controls.h"
#include "host/game/game_image.h"

extern "C" {

// Low byte: 1 when the controls started; above it the run log's number.
__declspec(dllexport) std::uint64_t mx_probe_start_controls() {
    mx::controls::ControlsStart started = mx::controls::start_controls();
    return (std::uint64_t{started.run_log_number} << 8) | (started.started ? 1 : 0);
}

// Stages 3b and 3c alone (the later stages would take the latches, the
// wheel and the motion the scenario traces): the step's focus test, then
// the hook and the raw-input thread. Returns the hooked window.
__declspec(dllexport) std::uint64_t mx_probe_focus_and_hooks() {
    using mx::controls::CONTROLS_SLOT;
    using mx::controls::MOUSE_EXCHANGE;
    std::uint64_t hooked = 0;
    CONTROLS_SLOT.step_lock.lock();
    if (CONTROLS_SLOT.has_state()) {
        std::uint64_t foreground = 0;
        const bool focus = mx::controls::game_has_focus(foreground);
        if (MOUSE_EXCHANGE.focus.exchange(focus ? 1 : 0, std::memory_order_acq_rel) != 0 && !focus)
            MOUSE_EXCHANGE.motion.store(0, std::memory_order_release);
        mx::controls::install_window_hooks(CONTROLS_SLOT.state(), focus, foreground);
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

// One per-frame step on the published state; bit 0: the step found the game
// focused. All-ones while no state is published.
__declspec(dllexport) std::uint64_t mx_probe_frame() {
    using mx::controls::CONTROLS_SLOT;
    if (!CONTROLS_SLOT.step_lock.try_lock()) return ~std::uint64_t{0};
    std::uint64_t result = ~std::uint64_t{0};
    if (CONTROLS_SLOT.has_state()) {
        mx::controls::StepTrace trace;
        mx::controls::run_frame_step(CONTROLS_SLOT.state(), &trace);
        result = trace.pointer && trace.pointer->focus ? 1 : 0;
    }
    CONTROLS_SLOT.step_lock.unlock();
    return result;
}

// show_toast on the game: 1 shown, 0 not shown yet, 2 an error.
__declspec(dllexport) std::uint64_t mx_probe_show_toast(const char* text, std::uint64_t length) {
    mx::Result<bool> shown = mx::controls::show_toast(mx::game_image_base(), std::string_view(text, length));
    return !shown.ok() ? 2 : shown.value() ? 1 : 0;
}

// The PlayStation detection with the hidraw devices under `root` (a Linux
// path ending in "/"): 1 found.
__declspec(dllexport) std::uint64_t mx_probe_detect_playstation(const char* root) {
    mx::controls::hidraw_root = root;
    bool found = mx::controls::detect_playstation_pad();
    mx::controls::hidraw_root = mx::controls::HIDRAW_ROOT;
    return found ? 1 : 0;
}

}  // extern "C"

// The frame thread's side of the menu pointer, for the menu scenarios.
#include <algorithm>

#include "controls/exchange/menu_pointer_exchange.h"
#include "host/process/clock.h"

extern "C" {

// Moves the menu pointer as the per-frame step does (clamped to 0..1; the
// first set stamps the time and fills every UI system's history with it) and
// sets the left button.
__declspec(dllexport) void mx_probe_menu_pointer(float x, float y, int left_held) {
    auto& m = mx::controls::MENU_POINTER;
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    m.pointer_x.store(__builtin_bit_cast(std::uint32_t, x), std::memory_order_relaxed);
    m.pointer_y.store(__builtin_bit_cast(std::uint32_t, y), std::memory_order_relaxed);
    if (m.pointer_set.load(std::memory_order_relaxed) == 0) {
        m.pointer_since_ms.store(std::max<std::uint64_t>(1, mx::now_ms()), std::memory_order_relaxed);
        const std::uint64_t packed = std::uint64_t{__builtin_bit_cast(std::uint32_t, x)} << 32 |
                                     __builtin_bit_cast(std::uint32_t, y);
        for (auto& word : m.pointer_history)
            word.store(packed ^ mx::controls::POINTER_FILL_MARK, std::memory_order_relaxed);
        m.over_item.store(1, std::memory_order_relaxed);
        m.pointer_set.store(1, std::memory_order_relaxed);
    }
    m.left_held.store(left_held != 0 ? 1 : 0, std::memory_order_relaxed);
}

// As an F11 press asks for focus-tree files.
__declspec(dllexport) void mx_probe_menu_tree_request() {
    mx::controls::MENU_POINTER.tree_requests.fetch_add(1, std::memory_order_relaxed);
}

// hover_on, over_item, over_control, list_mode, hover_ran, trees_written, and
// list_steps taken by exchange, in that order.
__declspec(dllexport) void mx_probe_menu_state(std::int64_t* out) {
    auto& m = mx::controls::MENU_POINTER;
    out[0] = m.hover_on.load(std::memory_order_relaxed);
    out[1] = m.over_item.load(std::memory_order_relaxed);
    out[2] = m.over_control.load(std::memory_order_relaxed);
    out[3] = m.list_mode.load(std::memory_order_relaxed);
    out[4] = m.hover_ran.load(std::memory_order_relaxed);
    out[5] = m.trees_written.load(std::memory_order_relaxed);
    out[6] = m.list_steps.exchange(0, std::memory_order_relaxed);
}

}  // extern "C"
