#include "base/panic.h"

#include <atomic>

namespace mx {
namespace {

constinit std::atomic<PanicHandler> g_handler{nullptr};

[[noreturn]] void park_forever() {
    for (;;) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

// Defined per platform: what happens when no handler is installed.
void default_panic(const PanicInfo& info);

void set_panic_handler(PanicHandler handler) {
    g_handler.store(handler, std::memory_order_release);
}

void panic(std::string_view message, SourcePos where) {
    PanicInfo info{message, where};
    if (PanicHandler h = g_handler.load(std::memory_order_acquire)) {
        h(info);
    } else {
        default_panic(info);
    }
    // A handler must not return; if one does, this thread still never goes back.
    park_forever();
}

}  // namespace mx
