#pragma once
// The one reaction to an internal failure (a broken assertion, an index out of
// range, an allocation failure): report and never return. The runtime plugs in
// its handler (log "PANIC: ..." and park the thread); host builds default to
// printing the report and aborting, so tests can observe it as a death.

#include <cstdint>
#if !defined(__clang__)
#include <source_location>
#define MX_CALLER_COLUMN std::source_location::current().column()
#else
#define MX_CALLER_COLUMN __builtin_COLUMN()
#endif
#include <string_view>

namespace mx {

// Where a panic was raised, filled in at the call site (clang 14 cannot
// compile the standard library's source_location, so it is not used directly).
struct SourcePos {
    const char* file = "";
    std::uint32_t line_ = 0;
    std::uint32_t column_ = 0;

    static constexpr SourcePos current(const char* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE(),
                                       std::uint32_t column = MX_CALLER_COLUMN) {
        return SourcePos{file, line, column};
    }
    constexpr const char* file_name() const { return file; }
    constexpr std::uint32_t line() const { return line_; }
    constexpr std::uint32_t column() const { return column_; }
};

struct PanicInfo {
    std::string_view message;
    SourcePos where;
};

using PanicHandler = void (*)(const PanicInfo&);

// Installs the process-wide handler; null restores the build's default.
void set_panic_handler(PanicHandler handler);

[[noreturn]] void panic(std::string_view message,
                        SourcePos where = SourcePos::current());

// Checked invariant: panics with the condition's text when it does not hold.
#define MX_ASSERT(cond)                                      \
    do {                                                     \
        if (!(cond)) [[unlikely]]                            \
            ::mx::panic("assertion failed: " #cond);         \
    } while (0)

}  // namespace mx
