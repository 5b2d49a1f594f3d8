#pragma once
// Run-log lines of the per-frame step's stages. They carry the step's one
// clock reading, so a step reads the clock once however many lines it writes.
// Every writer escapes the control characters of its text, as log_run_line
// does: the lines echo names from the file.

#include <cstdint>
#include <string_view>

#include "base/format.h"
#include "base/string.h"
#include "controls/step/run_log.h"

namespace mx::controls {

inline void log_step_line(RunLog& log, std::uint64_t now, std::string_view text) { append_run_line(log, now, text); }

template <class A, class... Rest>
void log_step_line(RunLog& log, std::uint64_t now, FormatString<A, Rest...> templ, const A& first, const Rest&... rest) {
    append_run_line(log, now, templ, first, rest...);
}

// A line written in pieces into text(): the prefix when made, and when it
// ends its text's control characters escaped and the line feed.
class LogLine {
public:
    LogLine(RunLog& log, std::uint64_t now) : log_(log) {
        append_run_prefix(log, now);
        from_ = log.buffer.size();
    }
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    ~LogLine() {
        escape_control_characters(log_.buffer, from_);
        log_.buffer.push_back('\n');
    }

    String& text() { return log_.buffer; }

private:
    RunLog& log_;
    std::size_t from_ = 0;
};

}  // namespace mx::controls
