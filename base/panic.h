#pragma once
// The one reaction to an internal failure (a broken assertion, an index out of
// range, an allocation failure): report and never return. The runtime plugs in
// its handler (log "PANIC: ..." and park the thread); host builds default to
// printing the report and aborting, so tests can observe it as a death.

#include <source_location>
#include <string_view>

namespace mx {

struct PanicInfo {
    std::string_view message;
    std::source_location where;
};

using PanicHandler = void (*)(const PanicInfo&);

// Installs the process-wide handler; null restores the build's default.
void set_panic_handler(PanicHandler handler);

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Checked invariant: panics with the condition's text when it does not hold.
#define MX_ASSERT(cond)                                      \
    do {                                                     \
        if (!(cond)) [[unlikely]]                            \
            ::mx::panic("assertion failed: " #cond);         \
    } while (0)

}  // namespace mx
