#include "installer/ini_options.h"

#include "installer/ini_model.h"
#include "installer/quarn_option.h"

#include <gtest/gtest.h>

namespace mx::installer {
namespace {

constexpr std::optional<bool> ON = true;
constexpr std::optional<bool> OFF = false;
constexpr std::optional<bool> UNSET = std::nullopt;

TEST(IniOptions, quarn_is_read_as_the_runtime_reads_it) {
    struct Case {
        std::string_view text;
        std::optional<bool> quarn;
    };
    const Case cases[] = {
        {"", UNSET},
        {"[options]\nquarn = on", ON},
        {"[options]\nquarn = off\n", OFF},
        {"[options]\nquarn=ON # comment", ON},
        {"[options]\r\nquarn = on\r\n", ON},
        {"[options] # the options\nquarn = on", ON},
        // The header's name, trimmed, before any ":", must be exactly "options".
        {"[ options ]\nquarn = on", ON},
        {"[options : x]\nquarn = on", ON},
        {"[options:]\nquarn = on", ON},
        {"[Options]\nquarn = on", UNSET},
        {"[[options]]\nquarn = on", UNSET},
        {"[options]]\nquarn = on", UNSET},
        // A line that is no header leaves the section as it was.
        {"[options\nquarn = on", UNSET},
        {"[options]\n[mouse\nquarn = on", ON},
        {"[mouse]\n[options\nquarn = on", UNSET},
        {"#[options]\nquarn = on", UNSET},
        // Only the options section counts; the key is matched exactly.
        {"quarn = on\n[options]", UNSET},
        {"[mouse]\nquarn = on", UNSET},
        {"[options]\nQUARN = on", UNSET},
        {"[options]\nquarn_mode = on", UNSET},
        {"[options]\nquarn", UNSET},
        {"[options]\n= on", UNSET},
        // The last good line wins; a bad value leaves the earlier one.
        {"[options]\nquarn = off\nquarn = on", ON},
        {"[options]\nquarn = on\nquarn = off", OFF},
        {"[options]\nquarn = on\nquarn = yes", ON},
        {"[options]\nquarn = 1", UNSET},
        {"[options]\nquarn == on", UNSET},
        {"[options]\nquarn = o#n", UNSET},
        {"[options]\nquarn = on\n[mouse]\nquarn = off", ON},
        {"[options]\nquarn = on\n[options]\nquarn = off", OFF},
        {"[options]\nquarn = off\n[foot]\nW = JUMP\n[options : -]\nquarn = on", ON},
        // Unicode white space is trimmed; lone bytes that are not UTF-8 are not.
        {"\xE3\x80\x80[options]\xC2\xA0\nquarn\xE2\x80\x83=\xC2\x85on\xE2\x80\xAF", ON},
        {"[options]\nquarn = on\xA0", UNSET},
        {"[options]\n\xFF\xFE not text\nquarn = on", ON},
        // One leading byte order mark is dropped, as the runtime drops it; a
        // second one belongs to the first line, which is then no header.
        {"\xEF\xBB\xBF[options]\nquarn = on", ON},
        {"\xEF\xBB\xBF# marlinox\n[options]\nquarn = on", ON},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[options]\nquarn = on", UNSET},
        {"[options]\n\xEF\xBB\xBFquarn = on", UNSET},
    };
    for (const Case& c : cases) EXPECT_EQ(read_quarn_option(c.text), c.quarn) << c.text;
}

// The install writes the option with set_quarn_option and detection reads it
// back with read_quarn_option: whatever the text, what is written is what is read.
TEST(IniOptions, the_written_quarn_line_is_the_one_read_back) {
    const std::string_view texts[] = {
        "",
        "[options]\nquarn = off\n",
        "\xEF\xBB\xBF[options]\r\nquarn = off\r\n",
        "\xEF\xBB\xBF\xEF\xBB\xBF[options]\nquarn = off\n",
        "\xEF\xBB\xBF",
        "[Options]\nquarn = on\n",
        "[options\nquarn = on\n",
        "[ options : x ]  # mine\nquarn = yes\n",
        "[options]\nquarn = on\n[broken\nquarn = on\n[foot]\nquarn = on\n",
        "[options]]\nquarn = on\n[options]\nquarn = off # first\nquarn = bad\n",
        "quarn = on\n[mouse]\nquarn = on\n",
        "[options]\nQUARN = on\nquarn=ON\n",
    };
    for (const std::string_view text : texts) {
        for (const bool on : {false, true}) {
            EXPECT_EQ(read_quarn_option(set_quarn_option(text, on)), on) << text << " set " << on;
        }
    }
}

TEST(IniOptions, header_lines_give_their_section_name) {
    struct Case {
        std::string_view line;
        std::optional<std::string_view> name;
        bool options;
    };
    const Case cases[] = {
        {"[options]", "options", true},
        {"  [ options : x ]  # note", "options", true},
        {"[options]\r", "options", true},
        {"[Options]", "Options", false},
        {"[foot : common]", "foot", false},
        {"[]", "", false},
        {"[options", std::nullopt, false},
        {"options]", std::nullopt, false},
        {"[", std::nullopt, false},
        {"# [options]", std::nullopt, false},
        {"quarn = [options]", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(section_header_name(c.line), c.name) << c.line;
        EXPECT_EQ(is_options_header(c.line), c.options) << c.line;
    }
}

TEST(IniOptions, trimming_removes_unicode_white_space_only) {
    EXPECT_EQ(trim_white_space(" \t\r\n\v\f x y \xC2\x85\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F"),
              "x y");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // U+200B is no white space
    EXPECT_EQ(trim_white_space("\xEF\xBB\xBF" "x"), "\xEF\xBB\xBF" "x");  // nor is the byte order mark
    EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace mx::installer
