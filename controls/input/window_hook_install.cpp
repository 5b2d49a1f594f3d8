/*
 * Puts game_window_proc in front of the foreground window's procedure and starts the raw-input
 * thread, from a single entry that can be called again and again. Each half first looks at shared
 * state, WINDOW_HOOK.game_window or the raw thread status, and returns at once when its work is
 * done. A half whose preconditions don't hold yet leaves that state alone, so a later call tries
 * again.
 */
#include "controls/input/window_hook_install.h"

#include <atomic>

#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/raw_input.h"
#include "controls/input/window_procedure.h"
#include "host/input/raw_input_thread.h"
#include "host/native/native_host.h"

namespace mx::controls {

namespace {

using namespace win_window;

void hook_game_window(std::uint64_t foreground) {
    // game_window_proc sets game_window back to 0 on WM_NCDESTROY, which lets a re-created window
    // be hooked here.
    if (foreground == 0 || WINDOW_HOOK.game_window.load(std::memory_order_relaxed) != 0) return;
    // Passing on needs CallWindowProcW: without it every message of the
    // game's window would be swallowed, so nothing is subclassed.
    auto call_previous = bound<CallWindowProcWFn>(WINDOW_CELLS.call_window_proc);
    auto get_long = bound<GetWindowLongPtrWFn>(WINDOW_CELLS.get_window_long_ptr);
    auto set_long = bound<SetWindowLongPtrWFn>(WINDOW_CELLS.set_window_long_ptr);
    if (call_previous == nullptr || get_long == nullptr || set_long == nullptr) return;
    auto window = reinterpret_cast<win::Handle>(foreground);
    std::int64_t previous = get_long(window, GWLP_WNDPROC);
    if (previous == 0) return;  // tried again next step
    // Both stores come before set_long: from that call on, messages can enter game_window_proc on
    // the window's thread, and it needs the previous procedure to pass them on.
    WINDOW_HOOK.previous_window_proc.store(static_cast<std::uint64_t>(previous), std::memory_order_release);
    WINDOW_HOOK.game_window.store(foreground, std::memory_order_release);
    set_long(window, GWLP_WNDPROC, reinterpret_cast<std::int64_t>(&game_window_proc));
    WINDOW_HOOK.announced_window.store(foreground, std::memory_order_release);
}

void start_raw_input(const ConfigGroup& config) {
    MouseExchange& m = MOUSE_EXCHANGE;
    if (m.raw_thread_status.load(std::memory_order_relaxed) != static_cast<std::uint8_t>(RawThreadStatus::NotStarted))
        return;
    // Leaves the status at NotStarted, so the thread can still start once the camera mode is on
    // and the read function is set.
    if (config.config.mouse.camera == config::CameraMode::Off || m.raw_read_fn.load(std::memory_order_acquire) == 0)
        return;
    std::uint8_t expected = static_cast<std::uint8_t>(RawThreadStatus::NotStarted);
    // Only one caller can move NotStarted to Starting, so two calls at once can't start two
    // threads.
    if (!m.raw_thread_status.compare_exchange_strong(expected, static_cast<std::uint8_t>(RawThreadStatus::Starting),
                                                     std::memory_order_acq_rel, std::memory_order_relaxed))
        return;
    // A failed start is final: with the status at Ended, the first check turns every later call
    // away.
    if (!start_raw_input_thread(&run_raw_input_thread))
        m.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Ended), std::memory_order_release);
}

}  // namespace

void install_window_hooks(const ConfigGroup& config, bool focus, std::uint64_t foreground) {
    if (native_host_active() || !focus) return;
    hook_game_window(foreground);
    start_raw_input(config);
}

}  // namespace mx::controls
