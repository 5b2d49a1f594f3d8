#pragma once
// A list that a run-log line echoes and a file can make as long as itself
// (the sections of the summary, the names the game's table lacks, an option
// list, the targets of a key): items go in while the list stays within
// LISTED_TEXT_LIMIT bytes, the first item that does not fit ends it, and the
// end of the line says how many were left out, "{} more {}(s) not listed".

#include <cstddef>
#include <string_view>

#include "base/format.h"
#include "base/string.h"
#include "controls/step/run_log.h"

namespace mx::controls {

inline constexpr std::size_t LISTED_TEXT_LIMIT = 4096;

// "{} more {}(s) not listed", with the count and the noun.
inline void append_left_out(String& out, std::size_t count, std::string_view noun) {
    format_append(out, "{} more {}(s) not listed", count, noun);
}

class CappedList {
public:
    // Items go to the end of `out`, `separator` between two of them; the
    // list may take `limit` bytes.
    explicit CappedList(String& out, std::string_view separator, std::size_t limit = LISTED_TEXT_LIMIT)
        : out_(out), separator_(separator), limit_(limit) {}

    // One item: `write(out)` appends its text, whose control characters are
    // escaped here, as the line shows them. An item that takes the list past
    // the limit is taken back, and the list is full: false then, and for
    // every later item, which is not written. `elsewhere` counts bytes the
    // item adds to the line outside this list against the same limit.
    template <class Write>
    bool add(Write write, std::size_t elsewhere = 0) {
        if (full_) return false;
        const std::size_t before = out_.size();
        if (listed_ != 0) out_.append(separator_);
        const std::size_t item = out_.size();
        write(out_);
        escape_control_characters(out_, item);
        const std::size_t used = used_ + (out_.size() - before) + elsewhere;
        if (used > limit_) {
            out_.truncate(before);
            full_ = true;
            return false;
        }
        used_ = used;
        ++listed_;
        return true;
    }

    std::size_t listed() const { return listed_; }
    // The bytes the list took so far.
    std::size_t used() const { return used_; }

    // When fewer than `total` items were listed: "; " (when any was) and
    // how many were left out, at the end of the list or of `line`.
    void finish(std::size_t total, std::string_view noun) { finish(out_, total, noun); }
    void finish(String& line, std::size_t total, std::string_view noun) const {
        if (listed_ >= total) return;
        if (listed_ != 0) line.append("; ");
        append_left_out(line, total - listed_, noun);
    }

private:
    String& out_;
    std::string_view separator_;
    std::size_t limit_;
    std::size_t used_ = 0;
    std::size_t listed_ = 0;
    bool full_ = false;
};

}  // namespace mx::controls
