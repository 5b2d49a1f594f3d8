#pragma once
// Runs a screen-coordinate call with the thread's DPI awareness set to
// per-monitor v2, so coordinates are physical pixels. The previous awareness
// comes back when the scope ends, on every path; without
// SetThreadDpiAwarenessContext the call runs unwrapped.

#include "host/win/win_cells.h"

namespace mx {

class DpiScope {
public:
    DpiScope() : set_(bound<win::SetThreadDpiAwarenessContextFn>(USER_CELLS.set_thread_dpi_awareness_context)) {
        if (set_ != nullptr)
            previous_ = set_(reinterpret_cast<win::Handle>(win::DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
    }
    ~DpiScope() {
        if (set_ != nullptr && previous_ != nullptr) set_(previous_);
    }
    DpiScope(const DpiScope&) = delete;
    DpiScope& operator=(const DpiScope&) = delete;

private:
    win::SetThreadDpiAwarenessContextFn set_;
    win::Handle previous_ = nullptr;
};

}  // namespace mx
