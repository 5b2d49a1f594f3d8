/*
 * Receives raw mouse records on a thread of its own and folds them into MOUSE_EXCHANGE, which
 * other threads drain. run_raw_input_thread creates a window, registers it as the sink and pumps
 * its messages; raw_input_window_proc passes WM_INPUT to read_raw_mouse_input while the game has
 * the focus. All shared state is atomic, and each exit of the thread goes through end_thread, so
 * the published status can't stay Active after the loop.
 */
#include "controls/input/raw_input.h"

#include <atomic>
#include <cstring>

#include "controls/exchange/mouse_exchange.h"
#include "host/process/clock.h"

namespace mx::controls {

constinit WindowCells WINDOW_CELLS;

namespace {

using namespace win_window;

constexpr std::uint32_t READ_ERROR = 0xFFFFFFFF;

// usButtonFlags' down transitions and the latch bit (mouse virtual key) each sets.
constexpr struct {
    std::uint16_t flag;
    std::uint32_t bit;
} BUTTON_DOWNS[] = {{0x1, 1u << 1}, {0x4, 1u << 2}, {0x10, 1u << 4}, {0x40, 1u << 5}, {0x100, 1u << 6}};

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing trouble
// in the raw byte record. The caller must keep offset plus size inside the record.
template <class T>
T field(const unsigned char* record, std::uint32_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

std::uint32_t magnitude(std::int32_t v) {
    // Unsigned, so INT32_MIN gives 2^31 instead of overflowing.
    std::uint32_t u = static_cast<std::uint32_t>(v);
    return v < 0 ? 0u - u : u;
}

bool register_sink(win::Handle window) {
    auto register_devices = bound<RegisterRawInputDevicesFn>(WINDOW_CELLS.register_raw_input_devices);
    if (register_devices == nullptr || window == nullptr) return false;
    // RIDEV_INPUTSINK delivers input even while the window is not in the foreground, which a
    // message-only window never is; it requires a target window, hence the null check above.
    RawInputDevice device{1, 2, RIDEV_INPUTSINK, window};  // generic desktop, mouse
    return register_devices(&device, 1, sizeof device) != 0;
}

win::Dword end_thread(win::Dword code) {
    MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Ended),
                                           std::memory_order_release);
    return code;
}

}  // namespace

void read_raw_mouse_input(LParam raw_input) {
    MouseExchange& m = MOUSE_EXCHANGE;
    m.events_seen.fetch_add(1, std::memory_order_relaxed);
    // The function pointer comes from the exchange and may not be set yet; the event is then
    // counted but not read.
    auto read = reinterpret_cast<GetRawInputDataFn>(m.raw_read_fn.load(std::memory_order_acquire));
    if (read == nullptr) return;

    alignas(8) unsigned char record[64] = {};
    std::uint32_t size = sizeof record;
    std::uint32_t result = read(reinterpret_cast<win::Handle>(raw_input), RID_INPUT, record, &size, RAW_HEADER_SIZE);
    // READ_ERROR needs its own test: as the largest unsigned value it would pass the size check. A
    // shorter result would leave fields that were never filled in.
    if (result == READ_ERROR || result < RAW_MOUSE_RECORD_SIZE) {
        m.reads_failed.fetch_add(1, std::memory_order_relaxed);
        m.last_read_error.store(result, std::memory_order_relaxed);
        return;
    }
    if (field<std::uint32_t>(record, RAW_OFFSET_TYPE) != RIM_TYPEMOUSE) return;

    // Presses first: an absolute record's buttons still count.
    std::uint16_t buttons = field<std::uint16_t>(record, RAW_OFFSET_BUTTON_FLAGS);
    std::uint32_t latched = 0;
    // Several buttons can go down in one record: flags 0x5 match the first two entries and latch
    // bits 1 and 2, giving 0x6. Releases match no entry.
    for (auto down : BUTTON_DOWNS)
        if ((buttons & down.flag) != 0) latched |= down.bit;
    if (latched != 0) m.buttons.fetch_or(latched, std::memory_order_release);

    if ((field<std::uint16_t>(record, RAW_OFFSET_MOUSE_FLAGS) & MOUSE_MOVE_ABSOLUTE) != 0) {
        m.absolute_ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    auto dx = field<std::int32_t>(record, RAW_OFFSET_LAST_X);
    auto dy = field<std::int32_t>(record, RAW_OFFSET_LAST_Y);
    if (dx != 0 || dy != 0) {
        add_motion(m.motion, dx, dy);
        std::uint32_t mx = magnitude(dx), my = magnitude(dy);
        // A wrapped sum is smaller than either operand: two magnitudes of 2^31 add up to 0, so the
        // total is held at the maximum instead.
        std::uint32_t sum = mx + my < mx ? 0xFFFFFFFFu : mx + my;
        m.movement_total.fetch_add(sum, std::memory_order_relaxed);
        m.last_move_us.store(now_us(), std::memory_order_relaxed);
    }
    // Counts each relative record, even one without motion. The release order lets a reader that
    // acquires this counter see the relaxed updates above.
    m.moves_read.fetch_add(1, std::memory_order_release);
}

LResult MX_WINAPI raw_input_window_proc(win::Handle window, std::uint32_t message, WParam wparam, LParam lparam) {
    // Handled here because the message runs on the thread that owns the window, and the same
    // handle is registered again without a new window.
    if (message == REREGISTER_RAW_INPUT) {
        register_sink(window);
        return 0;
    }
    // As a sink the window also gets input meant for other programs, so records are read only
    // while the focus byte is set.
    if (message == WM_INPUT && MOUSE_EXCHANGE.focus.load(std::memory_order_acquire) != 0) {
        read_raw_mouse_input(lparam);
        MOUSE_EXCHANGE.raw_thread_events.fetch_add(1, std::memory_order_relaxed);
    }
    // WM_INPUT too: the system frees the input record there.
    auto def = bound<DefWindowProcWFn>(WINDOW_CELLS.def_window_proc);
    return def == nullptr ? 0 : def(window, message, wparam, lparam);
}

win::Dword MX_WINAPI run_raw_input_thread(void*) {
    auto set_priority = bound<SetThreadPriorityFn>(WINDOW_CELLS.set_thread_priority);
    auto current_thread = bound<GetCurrentThreadFn>(WINDOW_CELLS.get_current_thread);
    // Above normal, so motion is folded in promptly while the game's threads are busy.
    if (set_priority != nullptr && current_thread != nullptr)
        set_priority(current_thread(), THREAD_PRIORITY_ABOVE_NORMAL);

    auto module_handle = bound<GetModuleHandleWFn>(WINDOW_CELLS.get_module_handle);
    win::Handle instance = module_handle == nullptr ? nullptr : module_handle(nullptr);

    auto register_class = bound<RegisterClassExWFn>(WINDOW_CELLS.register_class_ex);
    if (register_class == nullptr) return end_thread(RAW_EXIT_NO_CLASS);
    WindowClass window_class{};
    window_class.size = sizeof window_class;
    window_class.procedure = &raw_input_window_proc;
    window_class.instance = instance;
    window_class.class_name = RAW_INPUT_CLASS;
    if (register_class(&window_class) == 0) {
        // A class left by an earlier thread of this process serves as well.
        auto last_error = bound<GetLastErrorFn>(WINDOW_CELLS.get_last_error);
        // Any other error, or no way to ask for it, ends the thread, since no window can be
        // created without the class.
        if (last_error == nullptr || last_error() != ERROR_CLASS_ALREADY_EXISTS) return end_thread(RAW_EXIT_NO_CLASS);
    }

    auto create = bound<CreateWindowExWFn>(WINDOW_CELLS.create_window_ex);
    win::Handle window = create == nullptr ? nullptr
                                           : create(0, RAW_INPUT_CLASS, nullptr, 0, 0, 0, 0, 0, hwnd_message(),
                                                    nullptr, instance, nullptr);
    if (window == nullptr) return end_thread(RAW_EXIT_NO_WINDOW);
    if (!register_sink(window)) return end_thread(RAW_EXIT_NOT_REGISTERED);

    // The window is published before the status, so a reader that acquires Active also finds the
    // handle to post to.
    MOUSE_EXCHANGE.raw_window.store(reinterpret_cast<std::uintptr_t>(window), std::memory_order_release);
    MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Active),
                                           std::memory_order_release);

    auto get_message = bound<GetMessageWFn>(WINDOW_CELLS.get_message);
    auto dispatch = bound<DispatchMessageWFn>(WINDOW_CELLS.dispatch_message);
    Message msg{};
    // GetMessageW returns 0 for WM_QUIT and -1 on an error such as an invalid window; testing for
    // more than 0 ends the loop on both, where a plain truth test would spin on -1.
    while (get_message != nullptr && get_message(&msg, window, 0, 0) > 0)
        if (dispatch != nullptr) dispatch(&msg);
    // Cleared before end_thread stores Ended, so whoever acquires that status no longer finds the
    // old handle.
    MOUSE_EXCHANGE.raw_window.store(0, std::memory_order_release);
    return end_thread(RAW_EXIT_LOOP_ENDED);
}

}  // namespace mx::controls
