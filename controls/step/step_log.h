#pragma once
// Run-log lines of the per-frame step's stages. They carry the step's one
// clock reading, so a step reads the clock once however many lines it writes.

#include <cstdint>
#include <string_view>

#include "base/format.h"
#include "controls/step/run_log.h"

namespace mx::controls {

inline void log_step_line(RunLog& log, std::uint64_t now, std::string_view text) { append_run_line(log, now, text); }

template <class A, class... Rest>
void log_step_line(RunLog& log, std::uint64_t now, FormatString<A, Rest...> templ, const A& first, const Rest&... rest) {
    append_run_prefix(log, now);
    format_append(log.buffer, templ, first, rest...);
    log.buffer.push_back('\n');
}

}  // namespace mx::controls
