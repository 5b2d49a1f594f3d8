#include "controls/input/window_procedure.h"

#include <atomic>

#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/cursor_policy.h"
#include "controls/input/raw_input.h"
#include "controls/step/config_group.h"
#include "host/input/cursor.h"
#include "host/input/keys_state.h"
#include "host/input/window.h"
#include "host/process/clock.h"

namespace mx::controls {

namespace {

using namespace win_window;

constexpr std::uint32_t WM_MOVE = 0x03;
constexpr std::uint32_t WM_SIZE = 0x05;
constexpr std::uint32_t WM_ACTIVATE = 0x06;
constexpr std::uint32_t WM_SETFOCUS = 0x07;
constexpr std::uint32_t WM_KILLFOCUS = 0x08;
constexpr std::uint32_t WM_SHOWWINDOW = 0x18;
constexpr std::uint32_t WM_ACTIVATEAPP = 0x1C;
constexpr std::uint32_t WM_SETCURSOR = 0x20;
constexpr std::uint32_t WM_MOUSEACTIVATE = 0x21;
constexpr std::uint32_t WM_WINDOWPOSCHANGED = 0x47;
constexpr std::uint32_t WM_DISPLAYCHANGE = 0x7E;
constexpr std::uint32_t WM_NCLBUTTONDOWN = 0xA1;
constexpr std::uint32_t WM_SYSCOMMAND = 0x112;
constexpr std::uint32_t WM_LBUTTONUP = 0x202;
constexpr std::uint32_t WM_RBUTTONUP = 0x205;
constexpr std::uint32_t WM_MBUTTONUP = 0x208;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x20A;
constexpr std::uint32_t WM_NCDESTROY = 0x82;
constexpr std::uint32_t WM_XBUTTONUP = 0x20C;
constexpr std::uint32_t WM_ENTERMENULOOP = 0x211;
constexpr std::uint32_t WM_EXITMENULOOP = 0x212;
constexpr std::uint32_t WM_CAPTURECHANGED = 0x215;
constexpr std::uint32_t WM_ENTERSIZEMOVE = 0x231;
constexpr std::uint32_t WM_EXITSIZEMOVE = 0x232;
constexpr std::uint32_t WM_DPICHANGED = 0x2E0;

constexpr std::uint32_t WA_INACTIVE = 0;
constexpr std::uint32_t WA_ACTIVE = 1;
constexpr std::uint32_t WA_CLICKACTIVE = 2;
constexpr std::uint32_t HTCLIENT = 1;
constexpr LResult MA_ACTIVATE = 1;
constexpr LResult MA_ACTIVATEANDEAT = 2;
constexpr WParam SC_KEYMENU = 0xF100;
constexpr std::uint32_t XBUTTON1 = 1;

// Some of what the policy reads changes with no message that says so: a
// host pins and hides the cursor on its own, and a cursor pinned 1 x 1
// brings this window no mouse message at all. Whatever the window gets
// (keys, timers, paints, the odd move) runs the policy once this long has
// passed since its last run, a clock read a message in between, so a fast
// mouse pays no more than that; when the window gets nothing, the step's
// periodic check posts the request.
constexpr std::uint64_t POLICY_AGAIN_AFTER_MS = 100;

constexpr std::uint32_t REREGISTER_LIMIT = 4;
constexpr std::uint64_t REREGISTER_GAP_MS = 1000;

std::uint32_t low_word(std::uint64_t v) { return static_cast<std::uint32_t>(v & 0xFFFF); }
std::uint32_t high_word(std::uint64_t v) { return static_cast<std::uint32_t>((v >> 16) & 0xFFFF); }

LResult call_previous(win::Handle window, std::uint32_t message, WParam wparam, LParam lparam) {
    auto call = bound<CallWindowProcWFn>(WINDOW_CELLS.call_window_proc);
    if (call == nullptr) return 0;
    auto previous = reinterpret_cast<WindowProc>(WINDOW_HOOK.previous_window_proc.load(std::memory_order_acquire));
    return call(previous, window, message, wparam, lparam);
}

// The messages after which what the cursor policy reads can differ:
// activation and focus, size and position, capture and the modal loops,
// show and hide, and the click that activates the window. Every other
// message (mouse moves above all, thousands a second with a fast mouse)
// leaves the policy alone: each run costs several system queries.
bool changes_policy_inputs(std::uint32_t message) {
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SHOWWINDOW:
    case WM_ACTIVATEAPP:
    case WM_MOUSEACTIVATE:
    case WM_WINDOWPOSCHANGED:
    case WM_DISPLAYCHANGE:
    case WM_NCLBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
    case WM_CAPTURECHANGED:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
    case WM_DPICHANGED:
        return true;
    default:
        return false;
    }
}

// After a click on the window's frame the policy waits for the left button's
// release inside the client area: until then any message (a move, a button
// going up) may be the one that ends the wait. Any other message, once the
// last run is POLICY_AGAIN_AFTER_MS old, finds the clip and the cursor as
// somebody else left them.
bool policy_due(std::uint32_t message) {
    if (changes_policy_inputs(message) || MOUSE_EXCHANGE.frame_click.load(std::memory_order_acquire) != 0) return true;
    const std::uint64_t last = WINDOW_HOOK.policy_ms.load(std::memory_order_relaxed);
    const std::uint64_t now = now_ms();
    return (now > last ? now - last : 0) >= POLICY_AGAIN_AFTER_MS;
}

void note_in_front(win::Handle window) {
    WINDOW_HOOK.in_front.store(is_foreground_window(window) ? 1 : 0, std::memory_order_release);
}

void run_policy(win::Handle window) {
    WINDOW_HOOK.policy_ms.store(now_ms(), std::memory_order_relaxed);
    note_in_front(window);
    apply_cursor_policy(window);
}

LResult pass_on(win::Handle window, std::uint32_t message, WParam wparam, LParam lparam) {
    LResult result = call_previous(window, message, wparam, lparam);
    if (policy_due(message)) run_policy(window);
    return result;
}

// The policy runs once, when the message is passed on: after the game's own
// procedure, so it also finds what the game did with the cursor on the gain.
void gain_focus() {
    std::uint8_t held = 0;
    for (std::uint16_t key : config::MOUSE_BUTTON_KEYS)
        if (is_key_down(key)) held |= static_cast<std::uint8_t>(1u << key);
    bool confine = confine_cursor_now.load(std::memory_order_acquire) != 0;
    {
        SpinGuard guard(MOUSE_EXCHANGE.click_lock);
        // A second gain without a loss in between changes nothing.
        if (MOUSE_EXCHANGE.focus_lost.load(std::memory_order_relaxed) != 0) {
            MOUSE_EXCHANGE.focus_lost.store(0, std::memory_order_relaxed);
            MOUSE_EXCHANGE.recentre_pending.store(confine ? 1 : 0, std::memory_order_relaxed);
            MOUSE_EXCHANGE.swallowed_buttons.store(confine ? held : 0, std::memory_order_relaxed);
        }
    }
}

void lose_focus() {
    {
        SpinGuard guard(MOUSE_EXCHANGE.click_lock);
        MOUSE_EXCHANGE.focus_lost.store(1, std::memory_order_relaxed);
        MOUSE_EXCHANGE.recentre_pending.store(0, std::memory_order_relaxed);
        MOUSE_EXCHANGE.swallowed_buttons.store(0, std::memory_order_relaxed);
    }
    restore_cursor();
    release_own_clip();
}

void set_focus(bool focus) {
    std::uint8_t was = MOUSE_EXCHANGE.focus.exchange(focus ? 1 : 0, std::memory_order_acq_rel);
    // Motion gathered up to the loss is dropped.
    if (!focus && was == 1) MOUSE_EXCHANGE.motion.store(0, std::memory_order_release);
}

void release_button(std::uint32_t key) {
    SpinGuard guard(MOUSE_EXCHANGE.click_lock);
    MOUSE_EXCHANGE.swallowed_buttons.fetch_and(static_cast<std::uint8_t>(~(1u << key)), std::memory_order_relaxed);
}

// The game's window received raw input meant for the raw-input thread: count
// it here and ask the thread, at most four times a second apart, to take the
// mouse back.
LResult on_raw_input(win::Handle window, WParam wparam, LParam lparam) {
    MouseExchange& m = MOUSE_EXCHANGE;
    std::uint64_t ms = now_us() / 1000;
    if (m.last_input_ms.exchange(ms, std::memory_order_acq_rel) != ms) apply_cursor_policy(window);
    read_raw_mouse_input(lparam);
    if (m.raw_thread_status.load(std::memory_order_acquire) == static_cast<std::uint8_t>(RawThreadStatus::Active) &&
        m.focus.load(std::memory_order_acquire) != 0) {
        std::uint64_t now = now_ms();
        std::uint64_t last = m.reregister_ms.load(std::memory_order_acquire);
        std::uint64_t since = now > last ? now - last : 0;
        if (m.reregister_count.load(std::memory_order_acquire) < REREGISTER_LIMIT && since >= REREGISTER_GAP_MS &&
            m.reregister_ms.compare_exchange_strong(last, now, std::memory_order_acq_rel)) {
            m.reregister_count.fetch_add(1, std::memory_order_acq_rel);
            auto raw_window = reinterpret_cast<win::Handle>(m.raw_window.load(std::memory_order_acquire));
            auto post = bound<PostMessageWFn>(WINDOW_CELLS.post_message);
            if (raw_window != nullptr && post != nullptr) post(raw_window, REREGISTER_RAW_INPUT, 0, 0);
        }
    }
    return call_previous(window, WM_INPUT, wparam, lparam);
}

// Sent before every mouse move over the window: between the policy's runs
// the answer costs the one call that sets the cursor and a clock read. The
// window's place in front comes from the last message that could change it,
// and a cursor the controls hid already is only cleared again.
LResult on_set_cursor(win::Handle window, WParam wparam, LParam lparam) {
    MouseExchange& m = MOUSE_EXCHANGE;
    if (low_word(static_cast<std::uint64_t>(lparam)) == HTCLIENT) {
        if (m.menu_cursor_on.load(std::memory_order_acquire) != 0) {
            set_arrow_cursor();
            if (policy_due(WM_SETCURSOR)) run_policy(window);
            return 1;
        }
        if (m.captured.load(std::memory_order_acquire) != 0 && m.frame_click.load(std::memory_order_acquire) == 0 &&
            m.modal_loop.load(std::memory_order_acquire) == 0 &&
            WINDOW_HOOK.in_front.load(std::memory_order_acquire) != 0) {
            if (m.cursor_hidden.exchange(1, std::memory_order_acq_rel) == 0)
                hide_cursor();
            else if (auto set = bound<win::SetCursorFn>(USER_CELLS.set_cursor))
                set(nullptr);
            if (policy_due(WM_SETCURSOR)) run_policy(window);
            return 1;
        }
    }
    return pass_on(window, WM_SETCURSOR, wparam, lparam);
}

}  // namespace

void add_wheel_delta(std::int32_t delta) {
    if (delta != 0) add_wheel(MOUSE_EXCHANGE.wheel, delta > 0 ? 1 : -1, delta);
}

LResult MX_WINAPI game_window_proc(win::Handle window, std::uint32_t message, WParam wparam, LParam lparam) {
    MouseExchange& m = MOUSE_EXCHANGE;
    switch (message) {
    case WM_ACTIVATE:
        switch (low_word(wparam)) {
        case WA_INACTIVE:
            lose_focus();
            set_focus(false);
            break;
        case WA_ACTIVE:
            m.frame_click.store(0, std::memory_order_release);
            gain_focus();
            set_focus(true);
            break;
        case WA_CLICKACTIVE:
            gain_focus();
            set_focus(true);
            break;
        default:
            break;
        }
        break;
    case WM_SETFOCUS:
        gain_focus();
        set_focus(true);
        break;
    case WM_KILLFOCUS:
        lose_focus();
        set_focus(false);
        break;
    case WM_ACTIVATEAPP:
        if (low_word(wparam) == 0) lose_focus();  // focus itself is left to WM_ACTIVATE and the step
        break;
    case WM_SETCURSOR:
        return on_set_cursor(window, wparam, lparam);
    case WM_MOUSEACTIVATE: {
        bool client = low_word(static_cast<std::uint64_t>(lparam)) == HTCLIENT;
        m.frame_click.store(client ? 0 : 1, std::memory_order_release);
        LResult result = pass_on(window, message, wparam, lparam);
        // The click that brings the window to the front never reaches the game as a shot.
        if (client && result == MA_ACTIVATE && confine_cursor_now.load(std::memory_order_acquire) != 0)
            return MA_ACTIVATEANDEAT;
        return result;
    }
    case WM_NCLBUTTONDOWN:
        m.frame_click.store(1, std::memory_order_release);
        restore_cursor();
        release_own_clip();
        break;
    case WM_INPUT:
        return on_raw_input(window, wparam, lparam);
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_KEYMENU && pressure_key_is_alt.load(std::memory_order_acquire) != 0) return 0;
        break;
    case WM_LBUTTONUP:
        release_button(1);
        break;
    case WM_RBUTTONUP:
        release_button(2);
        break;
    case WM_MBUTTONUP:
        release_button(4);
        break;
    case WM_XBUTTONUP:
        release_button(high_word(wparam) == XBUTTON1 ? 5 : 6);
        break;
    case WM_MOUSEWHEEL:
        add_wheel_delta(static_cast<std::int16_t>(high_word(wparam)));
        break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        m.modal_loop.store(1, std::memory_order_release);
        restore_cursor();
        release_own_clip();
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        m.modal_loop.store(0, std::memory_order_release);
        break;
    case APPLY_CURSOR_POLICY:
        run_policy(window);
        return 0;
    case WM_NCDESTROY: {
        // The window's last message. A game re-creates its window (a display
        // change): the next focused step then hooks the one in front, or the
        // wheel and the cursor policy would stay with the window that is gone.
        LResult result = pass_on(window, message, wparam, lparam);
        std::uint64_t hooked = reinterpret_cast<std::uintptr_t>(window);
        WINDOW_HOOK.game_window.compare_exchange_strong(hooked, 0, std::memory_order_acq_rel,
                                                        std::memory_order_relaxed);
        return result;
    }
    default:
        break;
    }
    return pass_on(window, message, wparam, lparam);
}

}  // namespace mx::controls
