/*
 * Checks the text helpers of base/text.h: UTF-8 and UTF-16 conversion, white space, trimming,
 * splitting into words, and upper and lower case. Most tests walk a table whose bytes are written
 * in hex or as escapes, so ill-formed input can be spelled exactly, and small helpers turn results
 * into std::string for comparison. The last two tests read Unicode data files and compare
 * is_white_space, upper_case_of and to_upper with them for every code point that applies. Those
 * two need the data directory named by MX_UNICODE_DATA_DIR.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "unicode_tables.h"

namespace mx {
namespace {

// Copies into a std::string, which gtest can compare with literals and print on failure.
std::string str(const String& s) { return std::string(s.view()); }

// "61 F1 80" -> the bytes.
std::string hex_bytes(const char* hex) {
    std::istringstream in(hex);
    std::string out;
    // Read as a number and not as a char, because extracting into a char would take one character
    // of "F1" instead of the value. An empty input ends the loop at once and gives no bytes.
    unsigned byte;
    while (in >> std::hex >> byte) out.push_back(static_cast<char>(byte));
    return out;
}

// Expected texts write U+FFFD as '?' (no case below has a real '?').
std::string with_replacements(std::string_view marked) {
    std::string out;
    for (char c : marked) {
        if (c == '?') out += "\xEF\xBF\xBD";
        else out.push_back(c);
    }
    return out;
}

std::string utf8_of(char32_t c) {
    String s;
    append_utf8(s, c);
    return str(s);
}

struct LossyCase {
    const char* bytes;
    const char* text;  // nullptr: the bytes are well-formed and stay as they are
};

TEST(Utf8, each_maximal_ill_formed_subpart_becomes_one_replacement) {
    // The number of '?' is the point of each row. In "E1 80 E2 F0 91 92 F1 BF 41" the stubs E1 80,
    // E2, F0 91 92 and F1 BF could each still have become a character, so each gives one
    // replacement: four, then A. In "ED A0 80" the second byte is already impossible after ED, so
    // nothing joins up and all three bytes are replaced singly.
    const LossyCase cases[] = {
        // The standard's examples: non-shortest forms, encoded surrogates,
        // other ill-formed bytes, truncated sequences, and the mixed classic.
        {"C0 AF E0 80 BF F0 81 82 41", "????????A"},
        {"ED A0 80 ED BF BF ED AF 41", "????????A"},
        {"F4 91 92 93 FF 41 80 BF 42", "?????A??B"},
        {"E1 80 E2 F0 91 92 F1 BF 41", "????A"},
        {"61 F1 80 80 E1 80 C2 62 80 63 80 BF 64", "a???b?c??d"},
        // Overlong forms and values above U+10FFFF: every byte on its own.
        {"C0 80", "??"},
        {"C1 BF", "??"},
        {"E0 80 80", "???"},
        {"E0 9F BF", "???"},
        {"F0 80 80 80", "????"},
        {"F0 8F BF BF", "????"},
        {"F4 90 80 80", "????"},
        {"F5 80 80 80", "????"},
        {"F8 88 80 80 80", "?????"},
        {"FE FF", "??"},
        // Truncated at the end of the text: one replacement for the stub.
        {"41 C3", "A?"},
        {"41 E2 82", "A?"},
        {"41 F0 9F 98", "A?"},
        {"E2 82 E2 82", "??"},
        // A bad byte after a long ASCII run, and right at an 8-byte boundary.
        {"41 42 43 44 45 46 47 48 49 4A FF 4B", "ABCDEFGHIJ?K"},
        {"41 42 43 44 45 46 47 80", "ABCDEFG?"},
        // Well-formed boundary values and the byte-order mark stay.
        {"EF BB BF 41", nullptr},
        {"C2 80 DF BF", nullptr},
        {"E0 A0 80 ED 9F BF EE 80 80 EF BF BF", nullptr},
        {"F0 90 80 80 F4 8F BF BF", nullptr},
        {"", nullptr},
    };
    for (const LossyCase& c : cases) {
        std::string bytes = hex_bytes(c.bytes);
        std::string expected = c.text ? with_replacements(c.text) : bytes;
        EXPECT_EQ(str(utf8_lossy(bytes)), expected) << c.bytes;
        // One table serves both functions: a row with no expected text must be valid and come back
        // unchanged, and a row with one must be reported as invalid.
        EXPECT_EQ(is_valid_utf8(bytes), c.text == nullptr) << c.bytes;
    }
}

TEST(Utf8, next_code_point_reports_value_length_and_validity) {
    struct Case {
        const char* bytes;
        char32_t value;
        int length;
        bool valid;
    };
    // The length is how far a caller must step, also for bad input: in "E1 80 41" it is 2, so the
    // 41 is left to be read as A. It is at least 1 in every row, which keeps a loop moving.
    // Validity needs its own flag, since U+FFFD is also a real character that well-formed text may
    // contain.
    const Case cases[] = {
        {"41 42", U'A', 1, true},
        {"C3 A9 41", 0xE9, 2, true},
        {"E2 82 AC", 0x20AC, 3, true},
        {"F0 9F 98 80", 0x1F600, 4, true},
        {"E1 80 41", 0xFFFD, 2, false},
        {"F1 80 80", 0xFFFD, 3, false},
        {"ED A0 80", 0xFFFD, 1, false},
        {"80 80", 0xFFFD, 1, false},
    };
    for (const Case& c : cases) {
        std::string bytes = hex_bytes(c.bytes);
        CodePoint cp = next_code_point(bytes);
        EXPECT_EQ(cp.value, c.value) << c.bytes;
        EXPECT_EQ(cp.length, c.length) << c.bytes;
        EXPECT_EQ(cp.valid, c.valid) << c.bytes;
    }
}

TEST(Utf8, non_scalar_values_encode_as_replacement) {
    // Surrogates and values past U+10FFFF have no UTF-8 form. The two rows after them show that
    // the last legal value, and the last that fits in two bytes, still encode normally.
    EXPECT_EQ(utf8_of(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_of(0x110000), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_of(0x10FFFF), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(utf8_of(0x7FF), "\xDF\xBF");
}

TEST(Utf16, unpaired_surrogates_become_replacements) {
    struct Case {
        std::vector<char16_t> units;
        const char* text;
    };
    // A pair joins as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00), so D83D DE00 is 0x10000
    // + 0xF400 + 0x200 = U+1F600. In the row D800 D800 DC00 the first unit is alone and replaced,
    // yet the second must still be free to pair with the third. A low unit before a high one is no
    // pair and gives two replacements.
    const Case cases[] = {
        {{0xD800}, "?"},
        {{0xDC00}, "?"},
        {{0xD83D, u'A'}, "?A"},
        {{0xDC00, u'A'}, "?A"},
        {{u'A', 0xD83D, u'B'}, "A?B"},
        {{u'A', 0xDE00, u'B'}, "A?B"},
        {{u'A', 0xD83D}, "A?"},
        {{u'A', 0xDE00}, "A?"},
        {{0xDC00, 0xD800}, "??"},
        {{0xD800, 0xD800, 0xDC00}, "?\xF0\x90\x80\x80"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0x00E9, 0x20AC, 0xFFFF}, "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(utf16_to_utf8(c.units)), with_replacements(c.text)) << c.text;
    }
}

TEST(Utf16, utf8_widens_to_units_with_pairs_and_replacements) {
    struct Case {
        const char* bytes;
        std::vector<char16_t> units;
    };
    // Bad bytes follow the same grouping as in the lossy UTF-8 test: E1 80 gives one unit and ED
    // A0 80 three. The encoded surrogate must not come out as a bare D800 unit.
    const Case cases[] = {
        {"41 C3 A9 E2 82 AC", {u'A', 0xE9, 0x20AC}},
        {"F0 9F 98 80", {0xD83D, 0xDE00}},
        {"F4 8F BF BF", {0xDBFF, 0xDFFF}},
        {"FF 41", {0xFFFD, u'A'}},
        {"E1 80 41", {0xFFFD, u'A'}},
        {"ED A0 80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Vec<char16_t> units = utf8_to_utf16(hex_bytes(c.bytes));
        EXPECT_EQ(std::vector<char16_t>(units.begin(), units.end()), c.units) << c.bytes;
    }
}

TEST(Utf16, appending_a_name_keeps_the_folder_units) {
    // The 00E9 unit takes two bytes in UTF-8, so a mix-up of unit and byte counts would show in
    // the text read back. Both append functions must add behind what is already there, the folder
    // here and "log: " below.
    Vec<char16_t> path{u'C', u':', u'\\', 0x00E9, u'\\'};
    append_utf8_as_utf16(path, "marlinox.ini");
    String back = utf16_to_utf8(path);
    EXPECT_EQ(str(back), "C:\\\xC3\xA9\\marlinox.ini");
    String line("log: ");
    append_utf16_as_utf8(line, path);
    EXPECT_EQ(str(line), "log: C:\\\xC3\xA9\\marlinox.ini");
}

TEST(WhiteSpace, members_and_non_members) {
    const char32_t members[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : members) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    // U+001C..U+001F and U+180E count as space in some libraries, not here.
    const char32_t others[] = {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x86, 0xAD, 0x180E,
                               0x200B, 0x2060, 0x3001, 0xFEFF, 0xFFFD, 0x10FFFF, 0x110000};
    for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Trim, removes_white_space_at_the_ends_only) {
    struct Case {
        const char* text;
        const char* start;  // trim_start
        const char* end;    // trim_end
        const char* both;   // trim
    };
    // Literals are split before a letter such as "a" because a hex escape takes every hex digit
    // that follows it: "\xA0a" would be one escape. Each row lists all three results, so a trim
    // that touches the wrong end is seen at once.
    const Case cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"\t\r\n a\r\n", "a\r\n", "\t\r\n a", "a"},
        {"\xE3\x80\x80\xC2\xA0" "a\xE2\x80\xA9", "a\xE2\x80\xA9", "\xE3\x80\x80\xC2\xA0" "a", "a"},
        {"\xC2\x85" "a\xC2\x85", "a\xC2\x85", "\xC2\x85" "a", "a"},
        {"\xE2\x80\x80\xE2\x80\x8A \xE1\x9A\x80", "", "", ""},
        {" \t ", "", "", ""},
        {"", "", "", ""},
        // Not White_Space: zero-width space, the byte-order mark.
        {"\xE2\x80\x8B" "a\xE2\x80\x8B", "\xE2\x80\x8B" "a\xE2\x80\x8B", "\xE2\x80\x8B" "a\xE2\x80\x8B",
         "\xE2\x80\x8B" "a\xE2\x80\x8B"},
        {"\xEF\xBB\xBF" "a ", "\xEF\xBB\xBF" "a ", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
        // Bare continuation bytes are not U+0085 or U+00A0.
        {"\x85" "a\xA0", "\x85" "a\xA0", "\x85" "a\xA0", "\x85" "a\xA0"},
        // An ideographic space followed by a stray continuation byte is no
        // white space at the end; the bad bytes themselves stop the trim.
        {"a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80"},
        {" \xE3\x80 a \x80\x80\x80 ", "\xE3\x80 a \x80\x80\x80 ", " \xE3\x80 a \x80\x80\x80",
         "\xE3\x80 a \x80\x80\x80"},
        // A truncated space right at the start of the text.
        {"\x80\x80 ", "\x80\x80 ", "\x80\x80", "\x80\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_start(c.text), c.start) << c.text;
        EXPECT_EQ(trim_end(c.text), c.end) << c.text;
        EXPECT_EQ(trim(c.text), c.both) << c.text;
    }
}

TEST(Trim, result_is_a_view_into_the_text) {
    std::string_view text = "  key = value  ";
    std::string_view t = trim(text);
    // The pointer proves that nothing was copied: the result starts two bytes into the input and
    // covers the 11 characters of "key = value". It is therefore usable only as long as the text
    // it came from.
    EXPECT_EQ(t.data(), text.data() + 2);
    EXPECT_EQ(t.size(), 11u);
}

// Copies each word, so the list no longer depends on the text. Without extra separators white
// space alone cuts.
std::vector<std::string> words_of(std::string_view text, std::string_view extra = {}) {
    std::vector<std::string> out;
    for (std::string_view w : split_white_space(text, extra)) out.emplace_back(w);
    return out;
}

TEST(Words, split_at_white_space_runs_skipping_empty_words) {
    using W = std::vector<std::string>;
    // The extra parentheses keep the commas inside W{...} from being taken as macro arguments.
    EXPECT_EQ(words_of("a  b\tc\n"), (W{"a", "b", "c"}));
    EXPECT_EQ(words_of("  DUCK   DIVE "), (W{"DUCK", "DIVE"}));
    EXPECT_EQ(words_of(""), W{});
    EXPECT_EQ(words_of(" \xE3\x80\x80 \r\n"), W{});
    EXPECT_EQ(words_of("\xE3\x80\x80JUMP\xC2\xA0SPRINT\xE2\x80\xA8"), (W{"JUMP", "SPRINT"}));
    // Zero-width space and non-ASCII letters belong to the word.
    EXPECT_EQ(words_of("x\xE2\x80\x8By \xC3\xA9t\xC3\xA9"), (W{"x\xE2\x80\x8By", "\xC3\xA9t\xC3\xA9"}));
    // Ill-formed bytes are word bytes, and a truncated space does not cut.
    EXPECT_EQ(words_of("a\xFF" "b c\xE3\x80" "d"), (W{"a\xFF" "b", "c\xE3\x80" "d"}));
    EXPECT_EQ(words_of("A,B"), (W{"A,B"}));
}

TEST(Words, extra_separators_cut_like_white_space) {
    using W = std::vector<std::string>;
    // Each character of the second argument is a separator by itself, not part of one longer
    // separator. Mixed runs such as ", " and ",," count as a single cut, and one at the end leaves
    // no empty word.
    EXPECT_EQ(words_of("A, B,,C ,D,", ","), (W{"A", "B", "C", "D"}));
    EXPECT_EQ(words_of(",,, ,", ","), W{});
    EXPECT_EQ(words_of("JUMP:Space;x", ":;"), (W{"JUMP", "Space", "x"}));
}

TEST(Words, next_takes_one_word_and_leaves_the_rest) {
    Words words("  JUMP:Space \xE3\x80\x80 SPRINT:LShift ");
    std::optional<std::string_view> first = words.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "JUMP:Space");
    // The rest still begins with the white space after the word; the following call skips it. Once
    // no word is left the rest is empty, and further calls keep giving nothing.
    EXPECT_EQ(words.rest(), " \xE3\x80\x80 SPRINT:LShift ");
    EXPECT_EQ(words.next().value_or(""), "SPRINT:LShift");
    EXPECT_FALSE(words.next().has_value());
    EXPECT_EQ(words.rest(), "");
    EXPECT_FALSE(words.next().has_value());
}

TEST(AsciiCase, only_ascii_letters_fold) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Folding by setting bit 0x20 alone would make '@' (0x40) equal to '`' (0x60), so the letter
    // range has to be checked first.
    const Case cases[] = {
        {"Enabled", "ENABLED", true},
        {"enabled", "Enable", false},
        {"", "", true},
        {"Mouse2", "mOUSE2", true},
        // Same bit pattern apart from 0x20, but not letters.
        {"@", "`", false},
        {"[", "{", false},
        {"^", "~", false},
        // Non-ASCII letters compare byte for byte.
        {"\xC3\xA9", "\xC3\x89", false},
        {"\xC3\xA9", "\xC3\xA9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(eq_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;

    EXPECT_TRUE(starts_with_ignore_ascii_case("Options", "opt"));
    EXPECT_TRUE(starts_with_ignore_ascii_case("inputhc_0x11E33690", "INPUTHC_0x"));
    EXPECT_TRUE(starts_with_ignore_ascii_case("x", ""));
    EXPECT_FALSE(starts_with_ignore_ascii_case("op", "opt"));
    EXPECT_FALSE(starts_with_ignore_ascii_case("[opt", "{opt"));

    EXPECT_EQ(str(to_ascii_lower("Mouse2 LS_UP \xC3\x89")), "mouse2 ls_up \xC3\x89");
    // The ASCII version leaves the sharp s as it is, whereas to_upper in the next test turns it
    // into "SS".
    EXPECT_EQ(str(to_ascii_upper("stra\xC3\x9F" "e @`")), "STRA\xC3\x9F" "E @`");
    EXPECT_EQ(to_ascii_lower('Z'), 'z');
    EXPECT_EQ(to_ascii_lower('['), '[');
    EXPECT_EQ(to_ascii_upper('a'), 'A');
    EXPECT_EQ(to_ascii_upper('{'), '{');
}

TEST(UpperCase, full_mappings_can_lengthen_the_text) {
    struct Case {
        const char* text;
        const char* upper;
    };
    // The output cannot be sized from the input: the two bytes CE 90 become six. Ill-formed bytes
    // are copied through here, unlike in utf8_lossy, which replaces them.
    const Case cases[] = {
        {"veh_accelerate", "VEH_ACCELERATE"},
        {"Jump2 *0.5", "JUMP2 *0.5"},
        {"\xC3\x9F", "SS"},                                    // ß
        {"stra\xC3\x9F" "e", "STRASSE"},                       // straße
        {"\xC5\x89", "\xCA\xBCN"},                             // ŉ -> ʼN
        {"\xC7\xB0", "J\xCC\x8C"},                             // ǰ -> J + caron
        {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},              // ΐ -> Ι + dialytika + tonos
        {"\xEF\xAC\x80", "FF"},                                // ﬀ
        {"\xEF\xAC\x83", "FFI"},                               // ﬃ
        {"\xE1\xBE\xB3", "\xCE\x91\xCE\x99"},                  // ᾳ -> ΑΙ
        {"\xC3\xA9\xC3\xBF", "\xC3\x89\xC5\xB8"},              // éÿ -> ÉŸ
        {"\xC4\x81\xC4\x83", "\xC4\x80\xC4\x82"},              // āă -> ĀĂ (alternating pairs)
        {"\xC7\x86\xC7\x85", "\xC7\x84\xC7\x84"},              // ǆǅ -> ǄǄ
        {"\xC4\xB1i", "II"},                                   // ı and i: no Turkish dotted I
        {"\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3"},              // ςσ -> ΣΣ
        {"\xD0\xB6\xD1\x91", "\xD0\x96\xD0\x81"},              // жё -> ЖЁ
        {"\xE2\x93\x90", "\xE2\x92\xB6"},                      // ⓐ -> Ⓐ
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},              // Deseret, outside the BMP
        {"\xC3\x89\xE2\x82\xAC\xE4\xB8\xAD", "\xC3\x89\xE2\x82\xAC\xE4\xB8\xAD"},  // no mapping
        {"a\xFF" "b\xE1\x80", "A\xFF" "B\xE1\x80"},           // ill-formed bytes copied
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(str(to_upper(c.text)), c.upper) << c.text;
}

// --- The generated tables against the character database they came from. ---

std::vector<std::vector<std::string>> read_data_file(const char* name) {
    std::string path = std::string(MX_UNICODE_DATA_DIR) + "/" + name;
    std::ifstream in(path);
    // A missing file is reported but does not stop the test, as this helper returns a value. The
    // rows are then empty, and the callers' checks on the number of entries end the test.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Cuts off a comment. Without a '#' the position is npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<std::string> fields;
        std::istringstream fs(line);
        std::string field;
        // getline yields no field after a final ';', so a row whose last field is empty comes out
        // one shorter. Callers therefore check the size before they index.
        while (std::getline(fs, field, ';')) {
            std::size_t a = field.find_first_not_of(' ');
            std::size_t b = field.find_last_not_of(' ');
            // A field of blanks becomes empty and is not dropped, so the fields after it keep
            // their numbers.
            fields.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
        }
        rows.push_back(fields);
    }
    return rows;
}

std::vector<char32_t> parse_code_points(const std::string& field) {
    std::istringstream in(field);
    std::vector<char32_t> out;
    // Streams cannot extract into char32_t, so a plain integer is read and then converted. "0053
    // 0053" gives two code points, an empty field none.
    std::uint32_t c;
    while (in >> std::hex >> c) out.push_back(c);
    return out;
}

bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

TEST(UnicodeTables, white_space_matches_prop_list) {
    std::vector<bool> expected(0x110000, false);
    int listed = 0;
    for (const auto& row : read_data_file("PropList.txt")) {
        if (row.size() < 2 || row[1] != "White_Space") continue;
        std::size_t dots = row[0].find("..");
        // A range such as "0009..000D" gives first 9 and last 13. A single code point has no dots,
        // so the substring takes the whole field and last equals first.
        std::uint32_t first = std::stoul(row[0].substr(0, dots), nullptr, 16);
        std::uint32_t last = dots == std::string::npos ? first : std::stoul(row[0].substr(dots + 2), nullptr, 16);
        for (std::uint32_t c = first; c <= last; ++c) expected[c] = true, ++listed;
    }
    // Guards against a file that is missing or not understood; otherwise the loop below would
    // merely compare with a table of false.
    ASSERT_GT(listed, 20);
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(is_white_space(c), expected[c]) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(UnicodeTables, upper_case_matches_unicode_data_and_special_casing) {
    std::map<char32_t, std::vector<char32_t>> expected;
    for (const auto& row : read_data_file("UnicodeData.txt")) {
        ASSERT_GE(row.size(), 13u);
        // Field 12 is the simple upper case mapping, a single code point. Characters without one
        // are left out of the map and later expected to map to themselves.
        if (!row[12].empty()) expected[std::stoul(row[0], nullptr, 16)] = parse_code_points(row[12]);
    }
    ASSERT_GT(expected.size(), 1000u);
    int special = 0;
    for (const auto& row : read_data_file("SpecialCasing.txt")) {
        ASSERT_GE(row.size(), 4u);
        // Conditional rows apply only in some languages or contexts, and upper_case_of takes just
        // the code point. A row that ends in "; " before its comment gives an empty fifth field,
        // so the content has to be tested and not only the size.
        if (row.size() > 4 && !row[4].empty()) continue;  // conditional
        // Overwrites the simple mapping, so this file must be read second. The sharp s, for
        // instance, gets its two-letter "SS" here.
        expected[std::stoul(row[0], nullptr, 16)] = parse_code_points(row[3]);
        ++special;
    }
    ASSERT_GT(special, 50);

    std::string all, all_upper;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogates cannot be encoded; append_utf8 would turn them into U+FFFD and spoil the long
        // texts built below.
        if (!is_scalar(c)) continue;
        auto it = expected.find(c);
        std::vector<char32_t> want = it == expected.end() ? std::vector<char32_t>{c} : it->second;
        UpperCase got = upper_case_of(c);
        ASSERT_EQ(std::vector<char32_t>(got.code_points, got.code_points + got.count), want)
            << std::hex << static_cast<std::uint32_t>(c);
        all += utf8_of(c);
        for (char32_t u : want) all_upper += utf8_of(u);
    }
    // The per-character results must also hold when all characters stand in one long text. The
    // comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both texts, several
    // megabytes, on failure.
    EXPECT_TRUE(str(to_upper(all)) == all_upper);
}

}  // namespace
}  // namespace mx
