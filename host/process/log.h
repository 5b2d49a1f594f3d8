#pragma once
// marlinox.log: the runtime's start-up and fault log. Lines are
// "{:>6}.{:03} " (seconds and milliseconds since the start) plus the message,
// cut at 511 bytes and ended by a line feed; each line also goes to the
// debugger output. Until the game folder is known, the first 8 KB of lines are
// kept in memory and written at the head of the log in the game folder.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/format.h"
#include "base/panic.h"

namespace mx {

constexpr std::size_t LOG_LINE_TEXT_LIMIT = 511;
constexpr std::size_t LOG_EARLY_COPY_SIZE = 8192;
constexpr std::size_t LOG_PATH_UNITS = 600;

// The line being built: text appended while fewer than 511 bytes are held.
struct LogLine {
    char bytes[512];
    std::size_t len = 0;

    void append(std::string_view text) {
        for (char c : text) {
            if (len >= LOG_LINE_TEXT_LIMIT) return;
            bytes[len++] = c;
        }
    }
    std::size_t room() const { return LOG_LINE_TEXT_LIMIT - len; }
};

// Sets the clock the prefixes count from (GetTickCount64 now, or 0).
void start_log_clock();

// "{:>6}.{:03} " for a number of milliseconds.
void append_log_prefix(LogLine& line, std::uint64_t elapsed_ms);

// One line of text as it is, braces and all.
void log_text(std::string_view text);

// Starts a line with its time prefix; `emit_log_line` ends and writes it.
LogLine begin_log_line();
void emit_log_line(LogLine& line);

// One line from a template and its arguments (see base/format.h), checked
// when compiled; a literal without arguments is a template too, so a
// placeholder left without its argument is a build error there as well.
template <class... Args>
void log_line(FormatString<Args...> templ, const Args&... args) {
    LogLine line = begin_log_line();
    line.len += format_to(std::span<char>(line.bytes + line.len, line.room()), templ, args...);
    emit_log_line(line);
}

// One line of text made at run time (a literal takes the template form above).
template <class T>
    requires(format_detail::TextLike<T> && !std::is_array_v<T>)
void log_line(const T& text) {
    log_text(text);
}

// Opens the first log file at `path` (NUL-terminated); false when there is none.
bool open_first_log(const char16_t* path);

// Moves the log into `folder` (UTF-16, ending in a separator) and ends the
// early copy. A folder of 588 units or more keeps the log where it is.
void move_log_to_folder(std::span<const char16_t> folder);

// The early copy as it stands (tests and diagnostics).
std::span<const char> log_early_copy();

// Logs "PANIC: panicked at file:line:column:\n<message>" and parks the thread.
[[noreturn]] void handle_panic(const PanicInfo& info);

// Routes base/'s panics to handle_panic.
void install_panic_handler();

// Back to the state at load (tests only).
void reset_log_for_test();

}  // namespace mx
