#pragma once
// marlinox-run<N>.log: the controls' own log. Lines collect in memory and
// reach the file only at a flush (the controls start's flush points and the
// end of every slow step), so the frame thread never waits on the disk.
// Every line is "{:>8}.{:03} {}\n": seconds and milliseconds since the log
// was opened, a blank, the message.

#include <cstdint>
#include <string_view>

#include "base/format.h"
#include "base/string.h"
#include "host/process/file_writer.h"

namespace mx::controls {

struct RunLog {
    std::uint64_t open = 0;    // 1 when the file was created
    std::uint64_t handle = 0;  // the file's handle while open
    String buffer;             // formatted lines not yet written
    std::uint64_t start_ms = 0;
    std::uint64_t dropped_noted = 0;  // the file writer's drops the log has told of
};

// Group 2 of ControlsState.
struct RunLogGroup {
    RunLog run_log;
};

// Appends the time prefix for `now_ms`: 0 elapsed when the clock reads
// earlier than the log's start.
void append_run_prefix(RunLog& log, std::uint64_t now_ms);

// The prefix for `now_ms`, the text (its control characters escaped) and the
// line feed.
void append_run_line(RunLog& log, std::uint64_t now_ms, std::string_view text);

// The clock's current reading, for a line's prefix.
std::uint64_t run_log_clock();

// One line at the clock's current reading.
void log_run_line(RunLog& log, std::string_view text);

// Rewrites the control characters of the buffer from `from` on (the C0 set,
// DEL and the C1 set) as \xNN: a line echoes text from files and the game,
// and none of it may move a terminal's cursor, change its colours or start a
// line of its own.
void escape_control_characters(String& buffer, std::size_t from);

// The prefix for `now_ms`, the text made from a template and its arguments
// (see base/format.h, checked when compiled) with its control characters
// escaped, and the line feed.
template <class A, class... Rest>
void append_run_line(RunLog& log, std::uint64_t now_ms, FormatString<A, Rest...> templ, const A& first,
                     const Rest&... rest) {
    append_run_prefix(log, now_ms);
    const std::size_t text = log.buffer.size();
    format_append(log.buffer, templ, first, rest...);
    escape_control_characters(log.buffer, text);
    log.buffer.push_back('\n');
}

// One line from a template and its arguments at the clock's current reading.
template <class A, class... Rest>
void log_run_line(RunLog& log, FormatString<A, Rest...> templ, const A& first, const Rest&... rest) {
    append_run_line(log, run_log_clock(), templ, first, rest...);
}

// Hands the buffer to the file writer, which writes it out (in pieces of
// at most 16 MiB, stopping at a failed write) and flushes the file; without
// a file the lines are dropped. The buffer is emptied either way. Blocks the
// writer had no room for since the last flush are told of first.
void flush_run_log(RunLog& log);

// The same written out and flushed on the calling thread: the controls
// start's flushes, before the state is published (the start is no frame,
// and what it logged is on the disk when it returns).
void flush_run_log_here(RunLog& log);

// Closes the file (the start's, on the calling thread); later lines are
// dropped at their flush.
void close_run_log(RunLog& log);

// A line that says whether a file was written: `written` or `failed` (an
// empty one is no line). When the writer has yet to write that file, the
// line is written after it, in its place among the lines (those before it
// are handed over first), with the time of now.
void log_outcome_line(RunLog& log, const WriteTicket& ticket, std::string_view written, std::string_view failed);

// A line of that kind, held until it goes into the run log. A plain line
// is one whose outcome is known to be written.
struct PendingLine {
    WriteTicket ticket{0, true};
    String written;
    String failed;

    // The line as it stands when the outcome is known (empty while not).
    std::string_view view() const {
        if (!ticket.written.has_value()) return {};
        return *ticket.written ? written.view() : failed.view();
    }
};

inline void log_pending_line(RunLog& log, const PendingLine& line) {
    log_outcome_line(log, line.ticket, line.written.view(), line.failed.view());
}

}  // namespace mx::controls
