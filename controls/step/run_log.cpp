/*
 * Formats log lines in memory and passes them on to the log file. A line is built at the end of
 * the buffer as prefix, text and line feed, and its text is escaped before the line feed goes in.
 * The flushes write the buffer through the file writer or on the calling thread and then empty it.
 * A line that depends on another file's outcome goes straight to the writer in two finished forms,
 * behind the lines collected so far.
 */
#include "controls/step/run_log.h"

#include "host/process/clock.h"
#include "host/process/file_writer.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::controls {

// With start_ms 1000 and now_ms 13345, elapsed is 12345, which gives six blanks, "12.345" and a
// closing blank. The largest 64-bit elapsed time has 17 digits of seconds, so the 32 bytes are
// enough.
void append_run_prefix(RunLog& log, std::uint64_t now_ms) {
    std::uint64_t elapsed = now_ms >= log.start_ms ? now_ms - log.start_ms : 0;
    std::uint64_t seconds = elapsed / 1000;
    std::uint32_t millis = static_cast<std::uint32_t>(elapsed % 1000);

    // Built back to front: three digits, the point, the seconds, then blanks
    // up to eight places (more digits widen the field).
    char prefix[32];
    char* end = prefix + sizeof prefix;
    char* p = end;
    *--p = ' ';
    for (int i = 0; i < 3; ++i) {
        *--p = static_cast<char>('0' + millis % 10);
        millis /= 10;
    }
    *--p = '.';
    char* seconds_end = p;
    // The body runs at least once, so zero seconds still print as "0".
    do {
        *--p = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    while (seconds_end - p < 8) *--p = ' ';

    log.buffer.append(std::string_view(p, static_cast<std::size_t>(end - p)));
}

namespace {

// The length of the control character at `at` (1, or 2 for a C1 character
// in UTF-8), 0 when there is none.
std::size_t control_at(std::string_view text, std::size_t at) {
    // Plain char may be signed: without the cast, bytes from 0x80 up could be negative and pass
    // the test for being below 0x20.
    const auto c = static_cast<std::uint8_t>(text[at]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<std::uint8_t>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

// `from` must not exceed the buffer's size. The view `all` points into the buffer, so the
// rewritten text grows in a separate string and the buffer stays unchanged until the loop has
// ended.
void escape_control_characters(String& buffer, std::size_t from) {
    const std::string_view all = buffer.view();
    std::size_t first = from;
    while (first < all.size() && control_at(all, first) == 0) ++first;
    if (first == all.size()) return;  // the common case: nothing to rewrite
    String escaped(all.substr(from, first - from));
    for (std::size_t at = first; at < all.size();) {
        const std::size_t n = control_at(all, at);
        if (n == 0) {
            escaped.push_back(all[at++]);
            continue;
        }
        // For a C1 character the second byte equals the code point: C2 85 becomes \x85, and a line
        // feed becomes \x0a.
        const unsigned code = static_cast<std::uint8_t>(n == 1 ? all[at] : all[at + 1]);
        format_append(escaped, "\\x{:02x}", code);
        at += n;
    }
    buffer.truncate(from);
    buffer.append(escaped.view());
}

void append_run_line(RunLog& log, std::uint64_t now_ms, std::string_view text) {
    append_run_prefix(log, now_ms);
    // Taken after the prefix, so that only the text is scanned.
    const std::size_t from = log.buffer.size();
    log.buffer.append(text);
    escape_control_characters(log.buffer, from);
    log.buffer.push_back('\n');
}

std::uint64_t run_log_clock() { return now_ms(); }

void log_run_line(RunLog& log, std::string_view text) { append_run_line(log, now_ms(), text); }

void flush_run_log(RunLog& log) {
    // A disk slower than the game: what was lost is said once per new count.
    const std::uint64_t dropped = file_writer_dropped();
    if (dropped != log.dropped_noted) {
        // Stored before the line is logged; the line joins the buffer and goes out with this same
        // flush.
        log.dropped_noted = dropped;
        log_run_line(log, "FILES {} block(s) for the files dropped so far: the disk is slower than the game", dropped);
    }
    if (log.open != 0 && !log.buffer.empty())
        (void)hand_write({reinterpret_cast<win::Handle>(log.handle), nullptr, true, false}, log.buffer);
    log.buffer.clear();
}

void flush_run_log_here(RunLog& log) {
    if (log.open != 0 && !log.buffer.empty())
        (void)write_here({reinterpret_cast<win::Handle>(log.handle), nullptr, true, false}, log.buffer.view());
    log.buffer.clear();
}

void close_run_log(RunLog& log) {
    if (log.open != 0) {
        auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle);
        if (close != nullptr) close(reinterpret_cast<win::Handle>(log.handle));
    }
    // Cleared even when CloseHandle could not be found, so a second call does nothing.
    log.open = 0;
    log.handle = 0;
}

void log_outcome_line(RunLog& log, const WriteTicket& ticket, std::string_view written, std::string_view failed) {
    if (ticket.written.has_value()) {
        const std::string_view text = *ticket.written ? written : failed;
        if (!text.empty()) log_run_line(log, text);
        return;
    }
    if (log.open == 0) return;  // dropped at the next flush anyway
    // Both forms with one clock reading, formatted as the buffer would be.
    const std::uint64_t now = now_ms();
    // The scratch log shares start_ms, so its prefixes count from the same moment as the real
    // log's.
    RunLog scratch{0, 0, String(), log.start_ms, 0};
    String forms[2];
    const std::string_view texts[2] = {written, failed};
    for (int i = 0; i < 2; ++i) {
        if (texts[i].empty()) continue;
        append_run_line(scratch, now, texts[i]);
        // The swap also leaves the scratch buffer empty; otherwise the second form would begin
        // with the first.
        std::swap(forms[i], scratch.buffer);
    }
    const auto file = reinterpret_cast<win::Handle>(log.handle);
    if (!log.buffer.empty()) (void)hand_write({file, nullptr, false, false}, log.buffer);
    (void)hand_outcome_line(file, ticket.id, forms[0], forms[1]);
}

}  // namespace mx::controls
