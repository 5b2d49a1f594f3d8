/*
 * Pins down how INI text becomes sections, how a line becomes a key and a value, and how names and
 * keys are looked up. The tables feed raw text to parse_ini, parse_binding and the white space
 * helpers and compare whole results, while the later tests run the lookups, counts and joins on
 * small documents. Matching is by exact bytes throughout, so names or keys that differ only in
 * case are different ones.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "installer/ini_model.h"

namespace mx::installer {
namespace {

// Holds the parsed fields that the tests compare. The defaulted operator== lets EXPECT_EQ check a
// whole list of sections, order included.
struct Section {
    std::string name;
    std::optional<std::string> header;
    std::vector<std::string> lines;
    bool operator==(const Section&) const = default;
};

std::vector<Section> sections_of(std::string_view text) {
    std::vector<Section> out;
    for (const IniSection& s : parse_ini(text).sections) out.push_back({s.name, s.header, s.lines});
    return out;
}

// Marks the preamble, the nameless section that comes first in each parsed document, even for
// empty text. A section opened by a header keeps that line as written instead.
const std::optional<std::string> NO_HEADER;

struct DocumentCase {
    const char* what;
    std::string text;
    std::vector<Section> expected;
};

// Lines end at LF, and one CR right before it goes with it: "d\r\r\n" gives "d\r". A line that
// fails as a header is not dropped but stays an ordinary line of the section it stands in, as the
// five after [a] show.
TEST(IniModel, splits_text_into_preamble_and_sections_as_written) {
    const DocumentCase cases[] = {
        {"empty text", "", {{"", NO_HEADER, {}}}},
        {"header with parent",
         "[car : vehicle]\nW = GO\n",
         {{"", NO_HEADER, {}}, {"car", "[car : vehicle]", {"W = GO"}}}},
        {"capitals kept in the name and the header", "[Foot]\n", {{"", NO_HEADER, {}}, {"Foot", "[Foot]", {}}}},
        {"blanks and a comment around a header",
         "  [ foot ]   # on foot\n",
         {{"", NO_HEADER, {}}, {"foot", "  [ foot ]   # on foot", {}}}},
        {"bindings before the first header are the preamble's",
         "W = GO\n# note\n[foot]\n",
         {{"", NO_HEADER, {"W = GO", "# note"}}, {"foot", "[foot]", {}}}},
        {"not headers: empty brackets, parent only, text after, two closing brackets, no closing bracket",
         "[a]\n[]\n[:x]\n[b] x\n[c]]\n[open\n",
         {{"", NO_HEADER, {}}, {"a", "[a]", {"[]", "[:x]", "[b] x", "[c]]", "[open"}}}},
        {"a repeated name opens a second entry",
         "[foot]\nW = A\n[foot]\nS = B\n",
         {{"", NO_HEADER, {}}, {"foot", "[foot]", {"W = A"}}, {"foot", "[foot]", {"S = B"}}}},
        {"CR before LF goes, a CR elsewhere stays", "a\r\nb\rc\nd\r\r\n", {{"", NO_HEADER, {"a", "b\rc", "d\r"}}}},
        {"a last line without LF is kept, nothing after a final LF", "a\n\nb", {{"", NO_HEADER, {"a", "", "b"}}}},
        {"a final LF opens no line", "a\n\n", {{"", NO_HEADER, {"a", ""}}}},
    };
    for (const DocumentCase& c : cases) EXPECT_EQ(sections_of(c.text), c.expected) << c.what;
}

// The second text also lacks the final LF, so neither the line ends nor a missing last one may
// change the result.
TEST(IniModel, crlf_and_lf_files_give_the_same_document) {
    EXPECT_EQ(sections_of("[foot]\r\nW = GO\r\n"), sections_of("[foot]\nW = GO"));
}

// An expected value of nullopt means that the line is no binding at all, unlike a binding whose
// key or value is empty.
struct BindingCase {
    std::string line;
    std::optional<std::pair<std::string, std::string>> expected;
};

// The line splits at its first "=", and only then is a "#" comment cut from the value: "W#x =
// JUMP" keeps the key "W#x", while "W = A#B" gives "A". Runs of white space inside a value shrink
// to one space. A line whose first non-blank character is "#" or ";" binds nothing, even with a
// "=" in it.
TEST(IniModel, reads_binding_lines) {
    using KV = std::pair<std::string, std::string>;
    const BindingCase cases[] = {
        {"LCtrl = DUCK DIVE   # DIVE: swimming", KV{"LCtrl", "DUCK DIVE"}},
        {"A = VEH_FLY_YAW_LEFT VEH_PLANE_YAW_LEFT      # helicopter / plane rudder",
         KV{"A", "VEH_FLY_YAW_LEFT VEH_PLANE_YAW_LEFT"}},
        {"  W =   JUMP \t  DUCK  ", KV{"W", "JUMP DUCK"}},
        {"a = b = c", KV{"a", "b = c"}},
        {"W =", KV{"W", ""}},
        {"= JUMP", KV{"", "JUMP"}},
        {"W = A#B", KV{"W", "A"}},
        {"W#x = JUMP", KV{"W#x", "JUMP"}},
        {"W = A\rB", KV{"W", "A B"}},
        {"\xC2\xA0W\xE3\x80\x80=\xE2\x80\x83JUMP\xC2\xA0", KV{"W", "JUMP"}},
        {"W = A\xE2\x80\x8B" "B", KV{"W", "A\xE2\x80\x8B" "B"}},  // zero-width space is no blank
        {"; W = JUMP", std::nullopt},
        {"# W = JUMP", std::nullopt},
        {"   # W = JUMP", std::nullopt},
        {"JUMP", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const BindingCase& c : cases) {
        const auto got = parse_binding(c.line);
        // Stops the test on a mismatch, since the comparison below dereferences c.expected
        // whenever got holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
        if (got) {
            EXPECT_EQ((std::pair{got->key, got->value}), *c.expected) << c.line;
        }
    }
}

TEST(IniModel, trims_every_unicode_white_space_character_and_nothing_else) {
    const char* white[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
                           "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                           "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                           "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                           "\xE3\x80\x80"};
    for (const char* w : white) {
        // Puts the character before, between and after x and y. Trimming must take the outer two
        // and keep the middle one, while splitting must treat it as a separator.
        const std::string text = std::string(w) + "x" + w + "y" + w;
        EXPECT_EQ(trim_white_space(text), std::string("x") + w + "y") << text;
        EXPECT_EQ(split_white_space(text), (std::vector<std::string_view>{"x", "y"})) << text;
    }
    // Zero-width space, byte-order mark, Mongolian vowel separator, NUL.
    const std::string other[] = {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE1\xA0\x8E", std::string(1, '\0')};
    // Each string is a single character, so wrongly trimming it would leave an empty string.
    for (const std::string& o : other) EXPECT_EQ(trim_white_space(o), o);
}

// The first and third lines differ only in spacing and a comment, so (W, JUMP) counts 2. "S" and
// "s" stay separate keys with 1 each, and the "# c" line adds nothing.
TEST(IniModel, binding_counts_are_a_multiset_of_key_and_value) {
    const std::vector<std::string> a = {"W = JUMP", "# c", "W  =  JUMP   # again", "S = DUCK", "s = DUCK"};
    const BindingCounts counts = count_section_bindings(a);
    const BindingCounts expected = {{{"S", "DUCK"}, 1}, {{"W", "JUMP"}, 2}, {{"s", "DUCK"}, 1}};
    EXPECT_EQ(counts, expected);
    const std::vector<std::string> reordered = {"s = DUCK", "", "S=DUCK", "W = JUMP", "W = JUMP"};
    EXPECT_EQ(count_section_bindings(reordered), counts);
    EXPECT_TRUE(has_bindings(a));
    EXPECT_FALSE(has_bindings(std::vector<std::string>{"# W = JUMP", "[x", "plain"}));
}

// The second [foot] is never reached, so its "W = B" doesn't show up. The empty name finds the
// preamble, and a name in other capitals gives nullptr.
TEST(IniModel, find_section_takes_the_first_of_a_name_byte_for_byte) {
    const IniDocument doc = parse_ini("P = 1\n[foot]\nW = A\n[Foot]\nW = C\n[foot]\nW = B\n");
    ASSERT_NE(find_section(doc, "foot"), nullptr);
    EXPECT_EQ(find_section(doc, "foot")->lines, std::vector<std::string>{"W = A"});
    EXPECT_EQ(find_section(doc, "Foot")->lines, std::vector<std::string>{"W = C"});
    EXPECT_EQ(find_section(doc, "")->lines, std::vector<std::string>{"P = 1"});
    EXPECT_EQ(find_section(doc, "FOOT"), nullptr);
}

// "[foot : x]" has the name foot too, so its line moves up behind "W = A" and its own header is
// lost. That leaves three sections: the preamble, foot and car.
TEST(IniModel, join_sections_gathers_a_repeated_name_at_its_first_header) {
    const IniDocument joined = join_sections(parse_ini("[foot]\nW = A\n[car]\nW = C\n[foot : x]\nS = B\n"));
    ASSERT_EQ(joined.sections.size(), 3u);
    EXPECT_EQ(joined.sections[1].name, "foot");
    EXPECT_EQ(joined.sections[1].header, "[foot]");
    EXPECT_EQ(joined.sections[1].lines, (std::vector<std::string>{"W = A", "S = B"}));
    EXPECT_EQ(joined.sections[2].name, "car");
}

// A commented-out "W" at index 0 and a lowercase "w" at index 1 don't match, so "W" is found at 2.
// Dropping the first three lines leaves "S = Z" and "W = TWO", which is how a caller reaches a
// later line with the same key.
TEST(IniModel, key_lookups_match_the_key_byte_for_byte) {
    const std::vector<std::string> lines = {"# W = X", "w = LOW", "W = ONE", "S = Z", "W = TWO"};
    EXPECT_EQ(find_key_index(lines, "W"), 2u);
    EXPECT_EQ(find_key_line(lines, "W"), "W = ONE");
    EXPECT_EQ(find_key_line(std::span(lines).subspan(3), "W"), "W = TWO");
    EXPECT_EQ(find_key_index(lines, "w"), 1u);
    EXPECT_EQ(find_key_index(lines, "Q"), NO_KEY_INDEX);
    EXPECT_EQ(find_key_line(lines, "Q"), std::nullopt);
}

}  // namespace
}  // namespace mx::installer
