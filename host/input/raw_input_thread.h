#pragma once
// Starting the raw-input thread.

#include "host/win/win_cells.h"

namespace mx {

// Starts `body` on a new thread (default stack, no argument) and closes the
// thread's handle at once; false when CreateThread is unbound or fails.
bool start_raw_input_thread(win::ThreadProc body);

}  // namespace mx
