/*
 * Checks set_quarn_option, which takes ini text and the wanted state and returns the text with its
 * quarn line set to on or off. One test runs it on the current default text, the others on small
 * tables of hand-written texts. Whole results are compared, so a changed neighbour line, line end
 * or byte-order mark fails a row just as a wrong quarn line does.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/past_defaults.h"
#include "installer/quarn_option.h"

namespace mx::installer {
namespace {

TEST(QuarnOption, the_default_text_changes_only_in_its_quarn_line) {
    const std::string text(current_default_ini());
    // Both asserts must hold before the replace below: if find gave npos, replace would throw. The
    // second also shows that the key stands on a whole CRLF line.
    ASSERT_NE(text.find("[options]\r\n"), std::string::npos);
    ASSERT_NE(text.find("\r\nquarn = off\r\n"), std::string::npos);
    // The default is off already, so asking for off has to give back the same bytes.
    EXPECT_EQ(set_quarn_option(text, false), text);
    std::string on = text;
    // 11 is the length of "quarn = off", so the CRLF behind it stays in place.
    on.replace(on.find("quarn = off"), 11, "quarn = on");
    EXPECT_EQ(set_quarn_option(text, true), on);
}

struct Case {
    const char* what;
    std::string text;
    bool on;
    std::string expected;
};

// The place is chosen in steps. The last quarn line inside an options section is replaced; without
// one, a new line goes right below the first options header. Without such a section a new one
// opens the text, unless key lines stand before the first header: at the top it would take those
// keys in, so it closes the text instead.
TEST(QuarnOption, sets_the_line_where_the_runtime_reads_it) {
    const Case cases[] = {
        {"empty text", "", true, "[options]\nquarn = on\n"},
        {"no options section: a new one opens the text",
         "# mine\n[foot]\nW = JUMP", false, "[options]\nquarn = off\n# mine\n[foot]\nW = JUMP\n"},
        {"options without the key: right below the header",
         "[foot]\n[options]\ntap_ms = 1\n", true, "[foot]\n[options]\nquarn = on\ntap_ms = 1\n"},
        {"two options sections: below the first",
         "[options]\na = 1\n[options]\nb = 2\n", true, "[options]\nquarn = on\na = 1\n[options]\nb = 2\n"},
        {"the last quarn line of the options sections is replaced, comment and all",
         "[options]\nquarn = on\n[options]\nquarn=on # mine\nx = 1\n", false,
         "[options]\nquarn = on\n[options]\nquarn = off\nx = 1\n"},
        {"quarn lines outside options are not touched",
         "quarn = on\n[mouse]\nquarn = on\n[options]\n", false,
         "quarn = on\n[mouse]\nquarn = on\n[options]\nquarn = off\n"},
        {"the key is matched with its letter case",
         "[options]\nQuarn = off\n", true, "[options]\nquarn = on\nQuarn = off\n"},
        {"a header with blanks or a parent names the options section",
         "[ options ]\nquarn = off\n[options : x]\nquarn = off\n", true,
         "[ options ]\nquarn = off\n[options : x]\nquarn = on\n"},
        {"a header with a comment behind it counts",
         "[options]   # settings\nquarn = off\n", true, "[options]   # settings\nquarn = on\n"},
        {"key lines before the first header: a new options section closes the text",
         "quarn = on\n[mouse]\nquarn = on\n", false, "quarn = on\n[mouse]\nquarn = on\n[options]\nquarn = off\n"},
        {"a second byte-order mark keeps the first line from being a header",
         "\xEF\xBB\xBF\xEF\xBB\xBF[options]\nquarn = off\n", true,
         "\xEF\xBB\xBF\xEF\xBB\xBF[options]\nquarn = off\n[options]\nquarn = on\n"},
        {"CRLF kept on every line, the byte-order mark stays",
         "\xEF\xBB\xBF[options]\r\nquarn = off\nx = 1", true, "\xEF\xBB\xBF[options]\r\nquarn = on\r\nx = 1\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(set_quarn_option(c.text, c.on), c.expected) << c.what;
}

// The runtime compares section names byte for byte and takes a header only
// when the whole line is "[...]": [Options] is a section of its own, and a line
// that merely starts with "[" leaves the section it stands in.
TEST(QuarnOption, the_options_section_is_recognised_only_as_the_runtime_reads_it) {
    // In the third row [broken leaves options open, so the second quarn line is the last one and
    // changes. In the fourth both quarn lines belong to [foot], so a new section opens the text.
    const Case cases[] = {
        {"[Options] is no options section",
         "[Options]\nquarn = off\n", true, "[options]\nquarn = on\n[Options]\nquarn = off\n"},
        {"a header without its closing bracket opens nothing",
         "[options\nquarn = off\n", true, "[options\nquarn = off\n[options]\nquarn = on\n"},
        {"a broken header inside options does not end it",
         "[options]\nquarn = off\n[broken\nquarn = off\n", true, "[options]\nquarn = off\n[broken\nquarn = on\n"},
        {"a header followed by text is no header",
         "[foot]\n[options] x\nquarn = off\n[options]]\nquarn = off\n", true,
         "[options]\nquarn = on\n[foot]\n[options] x\nquarn = off\n[options]]\nquarn = off\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(set_quarn_option(c.text, c.on), c.expected) << c.what;
}

}  // namespace
}  // namespace mx::installer
