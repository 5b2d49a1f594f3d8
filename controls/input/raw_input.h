#pragma once
// The raw-input mouse: a thread with a message-only window registered as the
// process's sink for raw mouse input, and the record reader that folds each
// WM_INPUT record into MOUSE_EXCHANGE. The reader also serves the game's own
// window, which may register raw input for itself and take the mouse away.

#include <cstdint>

#include "controls/input/window_cells.h"

namespace mx::controls {

constexpr std::uint32_t WM_INPUT = 0xFF;
// Posted to the raw-input window: register it as the sink again.
constexpr std::uint32_t REREGISTER_RAW_INPUT = 0x8001;
inline constexpr char16_t RAW_INPUT_CLASS[] = u"MarlinoxRawMouseInput";

// Exit codes of the thread body.
enum RawThreadExit : win::Dword {
    RAW_EXIT_LOOP_ENDED = 0,
    RAW_EXIT_NO_CLASS = 1,
    RAW_EXIT_NO_WINDOW = 2,
    RAW_EXIT_NOT_REGISTERED = 3,
};

// The thread body: raised priority, class, window, registration, then the
// message loop until GetMessageW ends it. Every set-up failure leaves the
// status Ended.
win::Dword MX_WINAPI run_raw_input_thread(void* unused);

win_window::LResult MX_WINAPI raw_input_window_proc(win::Handle window, std::uint32_t message,
                                                    win_window::WParam wparam, win_window::LParam lparam);

// One WM_INPUT record (its lParam) into MOUSE_EXCHANGE: latched button
// presses, relative motion, the movement total, the time of the last motion
// and the counters. Lock-free; may run on two threads at once.
void read_raw_mouse_input(win_window::LParam raw_input);

}  // namespace mx::controls
