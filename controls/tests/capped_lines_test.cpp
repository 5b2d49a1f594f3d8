// The step's line writers: every one escapes the control characters of its
// text, and a list a line echoes stops at a few KiB and counts the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/step/capped_list.h"
#include "controls/step/step_log.h"

namespace mx::controls {
namespace {

TEST(StepLines, every_writer_escapes_the_control_characters_of_its_text) {
    RunLog log;
    log_step_line(log, 1'500, "DOWN {} in {}: {}", "W", "foot", "layer:\x1b[2J\x07");
    log_step_line(log, 1'500, "plain \r");
    {
        LogLine line(log, 1'500);
        line.text().append("TRACE \x9b");  // a lone C1 byte is not UTF-8: left alone
        line.text().append(" \xC2\x9b");    // the C1 character in UTF-8
    }
    EXPECT_EQ(log.buffer.view(),
              "       1.500 DOWN W in foot: layer:\\x1b[2J\\x07\n"
              "       1.500 plain \\x0d\n"
              "       1.500 TRACE \x9b \\x9b\n");
}

std::string capped(const std::vector<std::string>& items, std::size_t limit, std::size_t elsewhere = 0) {
    String out("head: ");
    CappedList list(out, ", ", limit);
    for (const std::string& item : items)
        if (!list.add([&](String& o) { o.append(item); }, elsewhere)) break;
    list.finish(items.size(), "item");
    return std::string(out.view());
}

TEST(CappedList, items_go_in_while_the_list_fits_and_the_rest_are_counted) {
    struct Case {
        const char* what;
        std::vector<std::string> items;
        std::size_t limit, elsewhere;
        std::string line;
    } cases[] = {
        {"nothing to list", {}, 10, 0, "head: "},
        {"all fit exactly", {"aaaa", "bb"}, 8, 0, "head: aaaa, bb"},
        {"one byte more ends the list", {"aaaa", "bbb", "c"}, 8, 0, "head: aaaa; 2 more item(s) not listed"},
        {"a first item too long for the limit", {"aaaaaaaaa", "b"}, 8, 0, "head: 2 more item(s) not listed"},
        {"bytes elsewhere count", {"aa", "bb", "cc"}, 8, 1, "head: aa, bb; 1 more item(s) not listed"},
        {"a shorter item after a long one is not tried", {"a", "bbbbbbbbb", "c"}, 8, 0,
         "head: a; 2 more item(s) not listed"},
        // Counted as the line shows it: one escaped byte takes four.
        {"escaped text counts escaped", {"\x1b\x1b", "b"}, 8, 0, "head: \\x1b\\x1b; 1 more item(s) not listed"},
    };
    for (const Case& c : cases) EXPECT_EQ(capped(c.items, c.limit, c.elsewhere), c.line) << c.what;
}

}  // namespace
}  // namespace mx::controls
