/*
 * Checks the key and pad tables and the functions over them. format_key_name turns a code into
 * text and parse_key_name turns text back into a code or nullopt; the first two tests run both
 * over whole ranges of codes, with named_codes as the list of what has a name, and the next ones
 * pin single cases. Pad rows are looked up through find_row_ignore_case, which gives a pointer to
 * the row or null. The tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "controls/config/keys.h"

namespace mx {
// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in mx and not in the tests'
// own namespace.
inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << s.view() << '"'; }
}  // namespace mx

namespace mx::config {
namespace {

// Every code some name stands for: letters, main-row digits, F1..F24 and the
// table's rows.
std::set<KeyCode> named_codes() {
    std::set<KeyCode> codes;
    for (KeyCode c = '0'; c <= '9'; ++c) codes.insert(c);
    for (KeyCode c = 'A'; c <= 'Z'; ++c) codes.insert(c);
    // 0x70 is F1 and 0x87 is F24, 24 codes with both ends included.
    for (KeyCode c = 0x70; c <= 0x87; ++c) codes.insert(c);
    for (const KeyNameRow& row : KEY_NAMES) codes.insert(row.code);
    return codes;
}

TEST(KeyNames, every_named_code_reads_back_from_its_formatted_name) {
    std::set<KeyCode> codes = named_codes();
    // The sum also shows that no table row repeats the code of a letter, digit or F key: an
    // overlap would leave the set smaller than 116.
    EXPECT_EQ(codes.size(), 10u + 26u + 24u + 56u);  // Esc and Escape share a code
    for (KeyCode code : codes) {
        String name = format_key_name(code);
        EXPECT_EQ(parse_key_name(name.view()), code) << name.view();
    }
}

TEST(KeyNames, codes_without_a_name_print_as_vk_hex_and_do_not_read_back) {
    const std::set<KeyCode> named = named_codes();
    // The range goes past 0xFF to take in the wheel codes 0x100 and 0x101, which have names and
    // are skipped, and the nameless codes after them.
    for (unsigned code = 0; code <= 0x1FF; ++code) {
        if (named.count(static_cast<KeyCode>(code))) continue;
        String name = format_key_name(static_cast<KeyCode>(code));
        EXPECT_TRUE(name.view().starts_with("vk0x")) << name.view();
        EXPECT_EQ(parse_key_name(name.view()), std::nullopt) << name.view();
    }
}

// The hex form is lower case without leading zeros: 0x5B gives vk0x5b and 0 gives vk0x0. 0x88 is
// the first code past F24, so it checks the upper end of the F key rule.
TEST(KeyNames, format_names_keys_by_rule_then_by_first_table_row) {
    struct Case {
        KeyCode code;
        const char* name;
    };
    const Case cases[] = {
        {0x37, "7"},          {0x51, "Q"},         {0x70, "F1"},     {0x79, "F10"},
        {0x87, "F24"},        {0x1B, "Esc"},       {0x0D, "Enter"},  {0x101, "WheelDown"},
        {0x100, "WheelUp"},   {0x65, "Num5"},      {0x10, "vk0x10"}, {0x5B, "vk0x5b"},
        {0x00, "vk0x0"},      {0x88, "vk0x88"},    {0xFFFF, "vk0xffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_key_name(c.code).view(), c.name) << c.code;
}

// F alone is the letter. Otherwise the rest must be a number n from 1 to 24, with at most one plus
// sign and any leading zeros, and the code is 0x6F + n: f+7 gives 0x76. F65543 is 65536 + 7, so a
// number cut to 16 bits would pass as F7.
TEST(KeyNames, f_keys_are_read_by_number_and_anything_else_after_f_is_no_f_key) {
    struct Case {
        const char* text;
        std::optional<KeyCode> code;
    };
    const Case cases[] = {
        {"F", 0x46},          {"f", 0x46},          {"F0", std::nullopt},  {"F1", 0x70},
        {"F24", 0x87},        {"f24", 0x87},        {"F25", std::nullopt}, {"F-1", std::nullopt},
        {"F+", std::nullopt}, {"F-", std::nullopt}, {"Fx", std::nullopt},  {"F01", 0x70},
        {"f+7", 0x76},        {"F0007", 0x76},      {"F++7", std::nullopt}, {"F7x", std::nullopt},
        {"F 7", std::nullopt}, {"F65536", std::nullopt}, {"F65543", std::nullopt},
        {"F0000000000000000000001", 0x70},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_key_name(c.text), c.code) << c.text;
}

// Trimming follows Unicode White_Space at both ends but leaves inner spaces, so "Page Up" matches
// nothing. Names must match whole: both "Spac" and "Spacebar" fail. A bare "5" is the main-row key
// 0x35, while the keypad key needs its name, num5.
TEST(KeyNames, parse_reads_single_characters_table_names_and_trims_white_space) {
    struct Case {
        const char* text;
        std::optional<KeyCode> code;
    };
    const Case cases[] = {
        {"W", 0x57},
        {"w", 0x57},
        {"1", 0x31},
        {"5", 0x35},
        {"num5", 0x65},
        {"NUM5", 0x65},
        {"Esc", 0x1B},
        {"escape", 0x1B},
        {"ESC", 0x1B},
        {"space", 0x20},
        {"SPACE", 0x20},
        {"  Space\t", 0x20},
        {"\xC2\xA0Space\xE2\x80\x83", 0x20},        // no-break space, em space
        {"\xE3\x80\x80" "Mouse2\xC2\x85", 0x02},   // ideographic space, next line
        {"\xE2\x80\xA8W\xE2\x80\xA9", 0x57},       // line and paragraph separators
        {"\xE2\x80\x8B" "Space", std::nullopt},   // zero-width space is no White_Space
        {"WheelUp", 0x100},
        {"wheeldown", 0x101},
        {"Spacebar", std::nullopt},
        {"Spac", std::nullopt},
        {"Mouse", std::nullopt},
        {"Shift", std::nullopt},
        {";", std::nullopt},
        {"\xC3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xC2\xA0", std::nullopt},
        {"Page Up", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_key_name(c.text), c.code) << c.text;
}

TEST(KeyNames, tables_hold_their_rows_in_order) {
    EXPECT_EQ(KEY_NAMES.size(), 57u);
    EXPECT_EQ(KEY_NAMES.front().name, "Mouse1");
    // Esc must come before Escape, because format_key_name takes the first row for their shared
    // code 0x1B.
    EXPECT_EQ(KEY_NAMES[12].name, "Esc");
    EXPECT_EQ(KEY_NAMES[13].name, "Escape");
    EXPECT_EQ(KEY_NAMES.back().name, "Quote");
    EXPECT_EQ(PAD_INPUTS.size(), 24u);
    EXPECT_EQ(PAD_INPUTS.front().name, "LB");
    EXPECT_EQ(PAD_INPUTS.back().name, "RS_RIGHT");
}

TEST(PadInputs, names_and_values_are_unique_so_either_finds_the_row) {
    std::set<std::string> names;
    std::set<std::tuple<std::uint32_t, std::uint32_t, float>> values;
    for (const PadInputRow& row : PAD_INPUTS) {
        std::string folded(row.name);
        // The names are folded because the lookup ignores case: of two names differing only in
        // case, the second could not be found. The cast to unsigned char is needed since tolower
        // is undefined for a negative char.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.insert(folded).second) << row.name;
        EXPECT_TRUE(values.insert({static_cast<std::uint32_t>(row.kind), row.value, row.y}).second) << row.name;
    }
}

// Unlike parse_key_name, this lookup trims nothing, so " LT" finds no row.
TEST(PadInputs, rows_are_found_in_any_ascii_case_and_carry_their_values) {
    struct Case {
        const char* text;
        const char* row;  // null: none
    };
    const Case cases[] = {
        {"lt", "LT"},          {"LT", "LT"},           {"Lt", "LT"},           {"ls_up", "LS_UP"},
        {"Ls_Up", "LS_UP"},    {"LS_UP", "LS_UP"},     {"rs_right", "RS_RIGHT"}, {"menu", "MENU"},
        {"a", "A"},            {"L T", nullptr},       {"LS-UP", nullptr},     {" LT", nullptr},
        {"LTX", nullptr},      {"", nullptr},
    };
    for (const Case& c : cases) {
        const PadInputRow* row = find_row_ignore_case(PAD_INPUTS, c.text);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr) << c.text;
        } else {
            // An ASSERT, since the next line reads through the pointer.
            ASSERT_NE(row, nullptr) << c.text;
            EXPECT_EQ(row->name, c.row) << c.text;
        }
    }

    const PadInputRow* a = find_row_ignore_case(PAD_INPUTS, "A");
    EXPECT_EQ(a->kind, PadInputKind::Button);
    EXPECT_EQ(a->bit(), 6u);
    const PadInputRow* left = find_row_ignore_case(PAD_INPUTS, "LEFT");
    EXPECT_EQ(left->bit(), 15u);
    const PadInputRow* up = find_row_ignore_case(PAD_INPUTS, "LS_UP");
    EXPECT_EQ(up->kind, PadInputKind::LeftStick);
    EXPECT_EQ(up->x(), 0.0f);
    // Up is negative y in the stick rows.
    EXPECT_EQ(up->y, -1.0f);
    const PadInputRow* rs_left = find_row_ignore_case(PAD_INPUTS, "RS_LEFT");
    EXPECT_EQ(rs_left->kind, PadInputKind::RightStick);
    EXPECT_EQ(rs_left->x(), -1.0f);
    EXPECT_EQ(rs_left->y, 0.0f);
    const PadInputRow* rt = find_row_ignore_case(PAD_INPUTS, "RT");
    EXPECT_EQ(rt->kind, PadInputKind::RightTrigger);
    // A trigger row carries no number of its own; its kind tells it.
    EXPECT_EQ(rt->value, 0u);
    EXPECT_EQ(rt->y, 0.0f);
}

TEST(PadInputs, find_row_ignore_case_takes_the_first_of_equal_names) {
    // The lookup takes other row types too, here key rows. "one" equals the first two names and
    // must give code 1, not 2.
    const std::array<KeyNameRow, 3> rows = {{{"One", 1}, {"ONE", 2}, {"Two", 3}}};
    EXPECT_EQ(find_row_ignore_case(rows, "one")->code, 1);
    EXPECT_EQ(find_row_ignore_case(rows, "TWO")->code, 3);
}

}  // namespace
}  // namespace mx::config
