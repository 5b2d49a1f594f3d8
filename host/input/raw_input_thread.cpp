/*
 * Passes a null argument to start_thread and returns its result unchanged.
 */
#include "host/input/raw_input_thread.h"

#include "host/process/threads.h"

namespace mx {

bool start_raw_input_thread(win::ThreadProc body) { return start_thread(body, nullptr); }

}  // namespace mx
