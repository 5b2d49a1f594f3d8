#include "host/input/raw_input_thread.h"

#include "host/win/win_api.h"

namespace mx {

bool start_raw_input_thread(win::ThreadProc body) {
    auto create = bound<win::CreateThreadFn>(THREAD_CELLS.create_thread);
    if (create == nullptr) return false;
    win::Handle thread = create(nullptr, 0, body, nullptr, 0, nullptr);
    if (thread == nullptr) return false;
    if (auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle)) close(thread);
    return true;
}

}  // namespace mx
