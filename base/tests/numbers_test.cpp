/*
 * Checks the number readers of base/numbers.h: decimal integers of several widths, hex integers,
 * and decimal text to float and double. The integer tests run tables of texts through the readers
 * and compare results as strings, with "none" standing for a refusal. The float tests first fix
 * which texts are accepted, then compare results bit for bit, against hand-written patterns and
 * against strtod and strtof through compare_with_libc. The last group generates its own inputs:
 * exact halfway points with texts just beside them, random decimals, and printed values read back.
 * Generators start from fixed seeds, so a failing run repeats exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/numbers.h"

namespace mx {
namespace {

// Turns a reader's result into text so that one table can hold expectations for readers of
// different return types. The word "none" cannot be confused with a value, since std::to_string of
// an integer gives just digits and perhaps a minus.
template <class T>
std::string show(std::optional<T> v) {
    if (!v) return "none";
    // An 8-bit value is widened to int explicitly, so it prints as a number: 255 becomes "255".
    if constexpr (sizeof(T) == 1) return std::to_string(static_cast<int>(*v));
    else return std::to_string(*v);
}

// ---- integers ----------------------------------------------------------

TEST(DecimalIntegers, read_an_optional_plus_and_digits_and_nothing_else) {
    struct Case {
        std::string_view text;
        std::string want;
    };
    // The 28-character text for 250 shows that length alone is no reason to refuse: leading zeros
    // do not count towards the width. "-0" is refused even though its value would fit, because the
    // unsigned reader takes no minus at all. The last entry is a digit of another script in UTF-8,
    // which must not pass as an ASCII digit.
    const Case cases[] = {
        {"0", "0"},        {"7", "7"},          {"+7", "7"},         {"007", "7"},
        {"+0", "0"},       {"0000000000000000000000000250", "250"},  {"", "none"},
        {"+", "none"},     {"-", "none"},       {"-0", "none"},      {"-1", "none"},
        {"++1", "none"},   {"+-1", "none"},     {" 1", "none"},      {"1 ", "none"},
        {"\t1", "none"},   {"1_000", "none"},   {"1,000", "none"},   {"1.5", "none"},
        {"1e3", "none"},   {"0x10", "none"},    {"12a", "none"},     {"\xd9\xa1", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(parse_u64(c.text)), c.want) << '"' << c.text << '"';
}

TEST(DecimalIntegers, every_width_takes_its_extremes_and_refuses_one_beyond) {
    struct Case {
        std::string_view reader;
        std::string_view text;
        std::string want;
    };
    // The u64 rows overflow at two different steps of a digit-by-digit reading. For ...616 the
    // first 19 digits times ten give ...610, which fits, and adding 6 goes over; for ...620 the
    // multiplication by ten already goes over. The signed rows are lopsided on purpose: i64 takes
    // the magnitude 9223372036854775808 with a minus but not without, so a negative number cannot
    // be read as a positive i64 and then negated.
    const Case cases[] = {
        {"u64", "18446744073709551615", "18446744073709551615"},
        {"u64", "018446744073709551615", "18446744073709551615"},
        {"u64", "18446744073709551616", "none"},
        {"u64", "18446744073709551620", "none"},
        {"u64", "99999999999999999999", "none"},
        {"u32", "4294967295", "4294967295"},
        {"u32", "4294967296", "none"},
        {"u32", "+350", "350"},
        {"u16", "65535", "65535"},
        {"u16", "65536", "none"},
        {"u16", "0007", "7"},
        {"u8", "255", "255"},
        {"u8", "256", "none"},
        {"u8", "+3", "3"},
        {"u8", "03", "3"},
        {"i64", "9223372036854775807", "9223372036854775807"},
        {"i64", "9223372036854775808", "none"},
        {"i64", "-9223372036854775808", "-9223372036854775808"},
        {"i64", "-9223372036854775809", "none"},
        {"i64", "-0", "0"},
        {"i32", "2147483647", "2147483647"},
        {"i32", "2147483648", "none"},
        {"i32", "-2147483648", "-2147483648"},
        {"i32", "-2147483649", "none"},
        {"i32", "+200", "200"},
        {"i32", "-1", "-1"},
        {"i32", "-", "none"},
        {"i32", "+", "none"},
        {"i32", "--1", "none"},
        {"i32", "-+1", "none"},
        {"i32", "+-1", "none"},
        {"i32", "1-", "none"},
    };
    for (const auto& c : cases) {
        std::string got;
        // The reader is picked by name, and a name not matched before the final else goes to
        // parse_i32. A new width therefore needs its own branch here as well as its rows.
        if (c.reader == "u64") got = show(parse_u64(c.text));
        else if (c.reader == "u32") got = show(parse_u32(c.text));
        else if (c.reader == "u16") got = show(parse_u16(c.text));
        else if (c.reader == "u8") got = show(parse_u8(c.text));
        else if (c.reader == "i64") got = show(parse_i64(c.text));
        else got = show(parse_i32(c.text));
        EXPECT_EQ(got, c.want) << c.reader << " \"" << c.text << '"';
    }
}

TEST(HexIntegers, read_either_case_with_an_optional_plus_up_to_the_width) {
    struct Case {
        std::string_view reader;
        std::string_view text;
        std::string want;
    };
    // The limit is on the value, not on the number of characters: seventeen characters with a
    // leading zero still read as 2^64 - 1, while 1 followed by sixteen zeros is 2^64 and is
    // refused. "35A" is 3*256 + 5*16 + 10 = 858. The "digits" reader differs from "u64" in
    // refusing a plus, and its last row shows that it does not stop quietly at a dash, so a caller
    // with a range such as "a-b" must cut the text first.
    const Case cases[] = {
        {"u64", "ffffffffffffffff", "18446744073709551615"},
        {"u64", "FFFFFFFFFFFFFFFF", "18446744073709551615"},
        {"u64", "0ffffffffffffffff", "18446744073709551615"},
        {"u64", "10000000000000000", "none"},
        {"u64", "+33", "51"},
        {"u64", "033", "51"},
        {"u64", "35A", "858"},
        {"u64", "", "none"},
        {"u64", "+", "none"},
        {"u64", "-", "none"},
        {"u64", "-1", "none"},
        {"u64", "++1", "none"},
        {"u64", "XYZ", "none"},
        {"u64", "1g", "none"},
        {"u64", "0x33", "none"},
        {"u64", " 33", "none"},
        {"u32", "ffffffff", "4294967295"},
        {"u32", "100000000", "none"},
        {"u32", "000000000ffffffff", "4294967295"},
        {"u32", "11e33690", "300103312"},
        {"u32", "+2a", "42"},
        {"u32", "2A", "42"},
        {"digits", "7ffd1c2e4000", "140725076246528"},
        {"digits", "ffffffffffffffff", "18446744073709551615"},
        {"digits", "10000000000000000", "none"},
        {"digits", "+1", "none"},
        {"digits", "", "none"},
        {"digits", "00400000-", "none"},
    };
    for (const auto& c : cases) {
        std::string got;
        if (c.reader == "u64") got = show(parse_hex_u64(c.text));
        else if (c.reader == "u32") got = show(parse_hex_u32(c.text));
        else got = show(parse_hex_digits_u64(c.text));
        EXPECT_EQ(got, c.want) << c.reader << " \"" << c.text << '"';
    }
}

TEST(HexIntegers, strip_hex_prefixes_removes_every_leading_lower_case_0x) {
    struct Case {
        std::string_view text;
        std::string_view want;
    };
    // A prefix counts just at the very start of what is left: "00x1" begins with "00" and "+0x1"
    // with a sign, so both stay whole. Stripping can leave an empty text, which is not an error
    // here; the reader that follows has to refuse it.
    const Case cases[] = {
        {"0x1F", "1F"}, {"0x0x1F", "1F"}, {"1F", "1F"},     {"0x", ""},     {"0x0x", ""},
        {"0X1F", "0X1F"}, {"+0x1", "+0x1"}, {"00x1", "00x1"}, {"0", "0"},   {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_hex_prefixes(c.text), c.want) << c.text;
    // The two functions are meant to be chained, and the order shows: the prefix goes first, and
    // the plus behind it is still accepted by the reader, so "0x+5" becomes "+5" and then 5.
    EXPECT_EQ(show(parse_hex_u32(strip_hex_prefixes("0x+5"))), "5");
    EXPECT_EQ(show(parse_hex_u32(strip_hex_prefixes("0xZZ"))), "none");
    EXPECT_EQ(show(parse_hex_u32(strip_hex_prefixes("0x"))), "none");
}

// ---- floats: helpers -------------------------------------------------------

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
// Comparing bit patterns tells -0.0 from 0.0, which == would call equal. The overload keeps each
// type at its own width, so a float is never widened before it is compared.
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// Takes both widths, as a 32-bit pattern widens without change. The longest result is "0x" plus
// sixteen digits and the terminator, 19 characters, so the buffer has room. With the # flag zero
// prints as plain "0", which does no harm because both sides of a comparison pass through here.
std::string hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
    return buf;
}

// The C library's reading, whole text only.
std::optional<double> libc_f64(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The end pointer must reach the last character, or the text counts as unread. An empty text
    // passes this test and gives 0, since strtod leaves the pointer at the start. strtod also
    // takes leading blanks, hex floats and "nan(1)", so this helper can judge values but not which
    // texts are acceptable.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}
std::optional<float> libc_f32(const std::string& text) {
    char* end = nullptr;
    // strtof rounds once, straight from the decimal. Narrowing the result of strtod would round
    // twice and could land on the neighbouring float.
    float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

// Bit-for-bit agreement with the C library; every NaN counts as one.
template <class F>
std::string compare_with_libc(const std::string& text) {
    // Returns an empty string for agreement and a description otherwise, so callers can put the
    // difference straight into a failure message. F is expected to be float or double; its size
    // picks the pair of readers.
    std::optional<F> ours;
    std::optional<F> theirs;
    if constexpr (sizeof(F) == 8) {
        ours = parse_f64(text);
        theirs = libc_f64(text);
    } else {
        ours = parse_f32(text);
        theirs = libc_f32(text);
    }
    // A refusal counts as a difference even when both sides refuse. Callers must pass texts that
    // are meant to be numbers.
    if (!ours || !theirs) return "unread";
    // NaN has many bit patterns, and their sign and payload are not compared, so this test has to
    // come before the comparison of bits.
    if (std::isnan(*ours) && std::isnan(*theirs)) return "";
    if (bits_of(*ours) == bits_of(*theirs)) return "";
    return "ours " + hex(bits_of(*ours)) + " libc " + hex(bits_of(*theirs));
}

// ---- floats: grammar -------------------------------------------------------

TEST(FloatText, accepts_the_usual_decimal_notation) {
    struct Case {
        std::string_view text;
        double want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The twenty-digit exponents exceed even an unsigned 64-bit integer, so the exponent has to
    // saturate and not wrap. A zero mantissa wins over any exponent: "0e99999999999999999999" is
    // 0, not infinity. Leading zeros in the exponent do not count towards its size, which is why
    // the row with thirty of them is simply 10. The sign survives underflow and overflow alike.
    const Case cases[] = {
        {"0", 0.0},          {"-0", -0.0},        {"+0.0", 0.0},        {"1", 1.0},
        {"+1", 1.0},         {"-1", -1.0},        {"1.", 1.0},          {".5", 0.5},
        {"-.5", -0.5},       {"+.5", 0.5},        {"0.35", 0.35},       {"250", 250.0},
        {"1e3", 1000.0},     {"1E3", 1000.0},     {"1e+3", 1000.0},     {"1e-3", 0.001},
        {"1.e2", 100.0},     {".5e1", 5.0},       {"00.0100", 0.01},    {"-0e5", -0.0},
        {"1e0000000000000000000000000000001", 10.0},
        {"0e99999999999999999999", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"-1e-99999999999999999999", -0.0},
        {"1e99999999999999999999", inf},
        {"-1e99999999999999999999", -inf},
        {"inf", inf},        {"INF", inf},        {"-inf", -inf},       {"+inf", inf},
        {"Infinity", inf},   {"-INFINITY", -inf}, {"iNfInItY", inf},
    };
    for (const auto& c : cases) {
        auto got = parse_f64(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        // Bits are compared and not values, since "-0" read as plain 0.0 would otherwise pass.
        EXPECT_EQ(bits_of(*got), bits_of(c.want)) << c.text;
        auto got32 = parse_f32(c.text);
        ASSERT_TRUE(got32.has_value()) << c.text;
        // The wanted float is narrowed from a double. That second rounding is harmless for these
        // values, as none of the doubles lies at the midpoint between two floats; texts where it
        // matters have their own rows in the f32 table.
        EXPECT_EQ(bits_of(*got32), bits_of(static_cast<float>(c.want))) << c.text;
    }
    // NaN stands apart from the table because no single bit pattern is required of it.
    for (std::string_view text : {"nan", "NaN", "NAN", "+nan", "-nan"}) {
        auto got = parse_f64(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_TRUE(std::isnan(*got)) << text;
        auto got32 = parse_f32(text);
        ASSERT_TRUE(got32.has_value()) << text;
        EXPECT_TRUE(std::isnan(*got32)) << text;
    }
}

TEST(FloatText, refuses_everything_else) {
    // Several of these, such as " 1", "0x10", "0x1p3" and "nan(1)", are taken by strtod, so the C
    // library is not consulted here. "infin" and "infinit" lie between the two accepted spellings:
    // a reader that matches "inf" and then ignores the rest would let them through.
    const std::string_view refused[] = {
        "",      "+",       "-",       ".",        "+.",        "-.",       "e5",
        ".e5",   "1e",      "1e+",     "1e-",      "1e+-1",     "1e--1",    "++1",
        "--1",   "+-1",     "-+1",     " 1",       "1 ",        "\t1",      "1\n",
        "1_000", "1,5",     "0x1p3",   "0x10",     "1f",        "1d",       "1.5f",
        "in",    "infin",   "infinit", "infinityy", "infs",     "nan(1)",   "nanq",
        "-+inf", "--inf",   "inf ",    " nan",     "1..2",      "1.2.3",    "..5",
        "1e1.5", "1e5x",    "5%",      "\xd9\xa1", "1e\xd9\xa1", "level",   "*1",
    };
    for (auto text : refused) {
        EXPECT_FALSE(parse_f64(text).has_value()) << '"' << text << '"';
        EXPECT_FALSE(parse_f32(text).has_value()) << '"' << text << '"';
    }
}

// ---- floats: values at the bounds -----------------------------------------

TEST(FloatValues, f32_bounds_named_by_the_settings_and_the_type) {
    struct Case {
        std::string_view text;
        std::uint32_t want;
    };
    // Expectations are bit patterns, so neighbouring floats differ by exactly one. The overflow
    // threshold is 2^128 - 2^103, the 39-digit number ending in 448; the text ending in 447 is one
    // below it and stays at FLT_MAX. The underflow tie is 2^-150, and raising its last digit from
    // 5 to 6 is enough to give the least subnormal. The final row is 1 + 3*2^-24, a tie between
    // patterns ending in 1 and 2, so it goes up to the even one.
    const Case cases[] = {
        // Setting bounds and defaults.
        {"0.05", bits_of(0.05f)},
        {"10", bits_of(10.0f)},
        {"10.5", bits_of(10.5f)},
        {"20", bits_of(20.0f)},
        {"19.9", bits_of(19.9f)},
        {"20000", bits_of(20000.0f)},
        {"0.7", bits_of(0.7f)},
        {"0.35", bits_of(0.35f)},
        {"600", bits_of(600.0f)},
        {"-1", bits_of(-1.0f)},
        {"+0.05", bits_of(0.05f)},
        // Overflow: FLT_MAX, the threshold (a tie; FLT_MAX is odd, so it goes up).
        {"3.4028234663852886e38", 0x7f7fffff},
        {"3.40282356779733661637539395458142568447e38", 0x7f7fffff},
        {"3.40282356779733661637539395458142568448e38", 0x7f800000},
        {"-3.40282356779733661637539395458142568448e38", 0xff800000},
        {"1e39", 0x7f800000},
        {"1e400", 0x7f800000},
        // Underflow: half the least subnormal is a tie to zero.
        {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
         0x00000000},
        {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015626e-46",
         0x00000001},
        {"1.40129846432481707092372958328991613128026194187651577175706828388979108268586060148663818836212158203125e-45",
         0x00000001},
        {"1.1754943508222875e-38", 0x00800000},
        {"1.1754942106924411e-38", 0x007fffff},
        {"1e-46", 0x00000000},
        {"-1e-50", 0x80000000},
        {"1e-400", 0x00000000},
        // Rounded from the decimal, not through f64: a double would round
        // this to the tie 1 + 2^-24 first and then go to even (1.0).
        {"1.00000005960464477539062500000001", 0x3f800001},
        {"1.000000059604644775390625", 0x3f800000},
        {"1.000000178813934326171875", 0x3f800002},
    };
    for (const auto& c : cases) {
        auto got = parse_f32(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(hex(bits_of(*got)), hex(c.want)) << c.text;
        // The same text also goes through strtof, which checks the hand-written pattern as well as
        // the reader.
        EXPECT_EQ(compare_with_libc<float>(std::string(c.text)), "") << c.text;
    }
}

TEST(FloatValues, f64_bounds_of_the_type) {
    struct Case {
        std::string_view text;
        std::uint64_t want;
    };
    // The rows come in close neighbours around each bound. The threshold begins
    // 1.79769313486231580..., so the text with 158 is below it and gives DBL_MAX, while 159 is
    // above and gives infinity. Half the least subnormal is about 2.47032822920623272e-324, which
    // separates the texts ending in 327 and 328. The rows near 2.2250738585072e-308 mark the step
    // from the largest subnormal to the smallest normal value.
    const Case cases[] = {
        {"1.7976931348623157e308", 0x7fefffffffffffff},
        {"1.7976931348623158e308", 0x7fefffffffffffff},
        // The overflow threshold 2^1024 - 2^970 written out: a tie, and the
        // largest value is odd, so it goes up; one less stays.
        {"1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
         "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
         "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
         "510704342711559699508093042880177904174497792",
         0x7ff0000000000000},
        {"1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
         "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
         "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
         "510704342711559699508093042880177904174497791",
         0x7fefffffffffffff},
        {"1.7976931348623159e308", 0x7ff0000000000000},
        {"1e309", 0x7ff0000000000000},
        {"1e400", 0x7ff0000000000000},
        {"4.9406564584124654e-324", 0x0000000000000001},
        {"2.4703282292062327e-324", 0x0000000000000000},
        {"2.4703282292062328e-324", 0x0000000000000001},
        {"1e-324", 0x0000000000000000},
        {"1e-400", 0x0000000000000000},
        {"2.2250738585072011e-308", 0x000fffffffffffff},
        {"2.2250738585072012e-308", 0x0010000000000000},
        {"2.2250738585072014e-308", 0x0010000000000000},
        {"9007199254740993", 0x4340000000000000},   // 2^53 + 1, a tie to even
        {"9007199254740995", 0x4340000000000002},   // 2^53 + 3, a tie up to even
        {"123456789012345678901234567890", 0x45f8ee90ff6c373e},
        {"0.1", 0x3fb999999999999a},
        {"1e23", 0x44b52d02c7e14af6},
        {"8.9255e-15", 0x3d0419335057c353},
    };
    for (const auto& c : cases) {
        auto got = parse_f64(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(hex(bits_of(*got)), hex(c.want)) << c.text;
        EXPECT_EQ(compare_with_libc<double>(std::string(c.text)), "") << c.text;
    }
}

TEST(FloatValues, long_texts_round_on_every_digit) {
    // A thousand zeros put the deciding digit far beyond what any fixed number of leading digits
    // could hold.
    const std::string zeros(1000, '0');
    const std::string tie = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
    struct Case {
        std::string text;
        std::uint64_t want;
    };
    // A tie followed by zeros is still a tie and goes to 1.0, but a single 1 after the thousand
    // zeros must push it up, so dropped digits have to be remembered as nonzero. The row of nines
    // lies just above 1 - 2^-54 and rounds to 1. The other rows join a long run of zeros with an
    // opposite exponent: 1 plus a thousand zeros is infinite alone, yet with e-1000 it is exactly
    // 1, so the range can be judged only after the point and the exponent are combined.
    const Case cases[] = {
        {tie, 0x3ff0000000000000},
        {tie + zeros, 0x3ff0000000000000},
        {tie + zeros + "1", 0x3ff0000000000001},
        {tie + zeros + "1e0", 0x3ff0000000000001},
        {"0.99999999999999994448884876874217297881841659545898437" + std::string(900, '9'),
         0x3ff0000000000000},
        {"0." + zeros + "1", 0},
        {"0." + zeros + "1e1000", 0x3fb999999999999a},
        {"1" + zeros, 0x7ff0000000000000},
        {"1" + zeros + "e-1000", 0x3ff0000000000000},
        {"." + zeros + "5e1001", 0x4014000000000000},
        {std::string(1500, '9') + "e-1500", 0x3ff0000000000000},
        {"0000000000000000000000000000000000000000000000000000000000001.5", 0x3ff8000000000000},
    };
    for (const auto& c : cases) {
        auto got = parse_f64(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(hex(bits_of(*got)), hex(c.want)) << c.text;
        EXPECT_EQ(compare_with_libc<double>(c.text), "") << c.text;
        // The table has no float patterns; for that width strtof alone decides.
        EXPECT_EQ(compare_with_libc<float>(c.text), "") << c.text;
    }
}

TEST(FloatValues, the_longest_texts_at_either_end_of_the_range_read_as_the_c_library_reads_them) {
    // Thousands of digits whose value sits at the last decades before zero
    // or infinity: the largest numbers the exact path ever works with.
    const std::string nines(3000, '9');
    const std::string sevens(3000, '7');
    // With 3000 digits the magnitude is about 10 to the power 3000 plus the exponent. So e-3323
    // gives about 1e-323, still a subnormal double, and e-3324 gives 1e-324, which rounds to zero;
    // e-2691 is 1e309 and infinite, e-2692 is 1e308 and finite. The remaining rows do the same
    // around 1e-45 and 1e38 for float. There 45 zeros before the sevens make about 7.8e-46, only
    // just above half the least subnormal.
    const std::string texts[] = {
        nines + "e-3323",  nines + "e-3324", nines + "e-2691", nines + "e-2692",
        "0." + std::string(322, '0') + sevens, "0." + std::string(323, '0') + sevens,
        nines + "e-3045",  nines + "e-3046", nines + "e-2961", nines + "e-2962",
        "0." + std::string(44, '0') + sevens,  "0." + std::string(45, '0') + sevens,
    };
    for (const auto& text : texts) {
        // The message shows just the first 40 characters, because a whole text runs to thousands.
        EXPECT_EQ(compare_with_libc<double>(text), "") << text.substr(0, 40);
        EXPECT_EQ(compare_with_libc<float>(text), "") << text.substr(0, 40);
    }
}

// ---- floats: halfway points ------------------------------------------------

// The exact decimal of a binary value, as "<digits>e<exp>" without trailing
// zeros (glibc prints binary values exactly).
std::string exact_decimal(long double x) {
    // A halfway point between two doubles needs one bit more than a double holds, that is 54 bits.
    // On a platform where long double is no wider than double the midpoints would be rounded and
    // the tests pointless, so the build stops instead.
    static_assert(LDBL_MANT_DIG >= 64, "a double's halfway point must fit a long double");
    char buf[1300];
    // 1150 decimals are more than a halfway point of doubles has, so nothing is rounded away. With
    // the leading digit, the point and the exponent the text fits in the buffer.
    std::snprintf(buf, sizeof buf, "%.1150Le", x);
    std::string s = buf;
    std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    while (mantissa.back() == '0') mantissa.pop_back();
    // The loop above stops at the point at the latest, so a whole number loses its point here: 1
    // becomes "1e+00".
    if (mantissa.back() == '.') mantissa.pop_back();
    return mantissa + s.substr(e);
}

// A text a hair below or above an exact one: 10^-25 of its last digit's
// unit away, far inside half a unit of the float (and of a double, so that
// reading through a double would land on the tie itself).
std::string nudged(const std::string& exact, bool up) {
    // Expects the form made by exact_decimal, with an exponent and a nonzero leading digit. Only
    // the mantissa is edited and the exponent is put back unchanged.
    std::size_t e = exact.find('e');
    std::string mantissa = exact.substr(0, e);
    // Without a point the appended digits would be integer digits and multiply the value. With it,
    // "1" becomes "1." and what follows is a fraction.
    if (mantissa.find('.') == std::string::npos) mantissa += ".";
    if (up) {
        mantissa += std::string(24, '0') + "1";
    } else {
        // Finds the last nonzero digit, so that taking one from it needs no borrow. "1.5" becomes
        // "1.4" followed by 25 nines, and "1." becomes "0." followed by 25 nines, each just under
        // the original.
        std::size_t last = mantissa.find_last_not_of("0.");
        mantissa[last] = static_cast<char>(mantissa[last] - 1);
        mantissa += std::string(25, '9');
    }
    return mantissa + exact.substr(e);
}

// Tests the midpoint between lo and the next value up, and one text on either side of it. The
// value lo must be finite and not negative. Problems are appended to the string and not reported
// at once, so one assertion can cover thousands of calls.
template <class F>
void check_halfway(F lo, std::string& failures) {
    const F hi = std::nextafter(lo, std::numeric_limits<F>::infinity());
    long double mid;
    if (std::isinf(hi)) {
        // The overflow threshold: as far above the largest value as the next
        // value below it is beneath.
        F below = std::nextafter(lo, F(0));
        // For FLT_MAX the step below is 2^104, so this gives FLT_MAX + 2^103 = 2^128 - 2^103. The
        // general formula would average with infinity and give infinity.
        mid = static_cast<long double>(lo) + (static_cast<long double>(lo) - below) / 2;
    } else {
        // Both ends are widened before the addition; in type F the sum could overflow or lose the
        // very bit that marks the middle.
        mid = (static_cast<long double>(lo) + static_cast<long double>(hi)) / 2;
    }
    const std::string exact = exact_decimal(mid);
    // Neighbouring values have consecutive bit patterns, so exactly one of lo and hi is even. At
    // the top the largest value is odd and infinity is even, so the same rule sends that tie to
    // infinity.
    const bool lo_even = (bits_of(lo) & 1) == 0;
    const struct {
        std::string text;
        F want;
    } rows[] = {
        {exact, lo_even ? lo : hi},
        {nudged(exact, false), lo},
        {nudged(exact, true), hi},
    };
    for (const auto& row : rows) {
        std::optional<F> got;
        if constexpr (sizeof(F) == 8) got = parse_f64(row.text);
        else got = parse_f32(row.text);
        if (!got || bits_of(*got) != bits_of(row.want)) {
            failures += row.text + " gives " + (got ? hex(bits_of(*got)) : "none") + ", want " +
                        hex(bits_of(row.want)) + "\n";
        }
        std::string libc = compare_with_libc<F>(row.text);
        if (!libc.empty()) failures += row.text + ": " + libc + "\n";
    }
}

TEST(FloatValues, halfway_points_go_to_even_and_a_nudge_decides_them) {
    std::string failures;
    std::mt19937_64 rng(0x5eed'0001);
    // Spread over every exponent, subnormals and both ends included.
    for (int i = 0; i < 3000; ++i) {
        // The mask clears the sign and the lowest exponent bit. The exponent field can then never
        // be all ones, so the result is neither infinite nor NaN, as check_halfway needs; the
        // largest pattern left is DBL_MAX itself.
        std::uint64_t b = rng() & 0x7fefffffffffffff;
        // Every tenth value loses its whole exponent and becomes subnormal, which random exponents
        // would seldom give.
        if (i % 10 == 0) b &= 0x000fffffffffffff;
        check_halfway(std::bit_cast<double>(b), failures);
        std::uint32_t b32 = static_cast<std::uint32_t>(rng()) & 0x7f7fffff;
        if (i % 10 == 0) b32 &= 0x007fffff;
        check_halfway(std::bit_cast<float>(b32), failures);
    }
    // Places that random patterns are unlikely to hit: zero, whose midpoint is half the least
    // subnormal, both sides of the step from subnormal to normal, and the maximum, which takes the
    // overflow branch.
    for (double x : {0.0, std::numeric_limits<double>::denorm_min(), DBL_MIN, 1.0, DBL_MAX,
                     std::nextafter(DBL_MIN, 0.0), std::nextafter(DBL_MAX, 0.0)})
        check_halfway(x, failures);
    for (float x : {0.0f, std::numeric_limits<float>::denorm_min(), FLT_MIN, 1.0f, FLT_MAX,
                    std::nextafter(FLT_MIN, 0.0f), std::nextafter(FLT_MAX, 0.0f)})
        check_halfway(x, failures);
    EXPECT_EQ(failures, "");
}

// ---- floats: the C library as oracle --------------------------------------

// A random decimal text: a few to a thousand digits, the point anywhere or
// nowhere, leading zeros, and an exponent that puts the value anywhere from
// well below the least subnormal to well above the largest value.
std::string random_decimal(std::mt19937_64& rng, int min_exp10, int max_exp10) {
    // Gives a number from 0 to n - 1, so n must not be zero. Each call advances the generator, so
    // adding, removing or reordering calls changes every later text for the same seed.
    auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
    std::size_t length;
    // Eight texts in ten have up to 19 digits besides leading zeros, which a 64-bit integer can
    // hold. The others have 20 to 59, or 60 to 1059, and exceed it unless they start with enough
    // zeros.
    switch (pick(10)) {
        case 0: length = 20 + pick(40); break;
        case 1: length = 60 + pick(1000); break;
        default: length = 1 + pick(19); break;
    }
    std::string digits;
    const std::size_t zeros = pick(4) == 0 ? pick(5) : 0;
    digits.append(zeros, '0');
    for (std::size_t i = 0; i < length; ++i) {
        // Runs of 0 and 9 make the digits sit near a power of ten or a tie.
        std::size_t kind = pick(8);
        char d = kind == 0 ? '0' : kind == 1 ? '9' : static_cast<char>('0' + pick(10));
        digits.push_back(d);
    }
    std::string text;
    switch (pick(3)) {
        case 0: text = "-"; break;
        case 1: if (pick(4) == 0) text = "+"; break;
        default: break;
    }
    // Where the point goes: nowhere, before, after or inside the digits.
    std::size_t point = pick(digits.size() + 3);
    // Counts the digits before the point, leading zeros included; the exponent below is worked out
    // from it.
    std::int64_t integer_digits;
    if (point == digits.size() + 2) {
        text += digits;
        integer_digits = static_cast<std::int64_t>(digits.size());
    } else {
        // Both size and size + 1 end up as a point after the last digit, as in "12.", which makes
        // that rare form twice as likely as any one place inside.
        if (point > digits.size()) point = digits.size();
        text += digits.substr(0, point) + "." + digits.substr(point);
        integer_digits = static_cast<std::int64_t>(point);
    }
    // Choose the exponent so the value's magnitude lands in the wanted range.
    const std::int64_t target = min_exp10 + static_cast<std::int64_t>(pick(max_exp10 - min_exp10 + 1));
    // Leading zeros add nothing to the magnitude, so they are taken off. For "0012.3" there are 4
    // digits before the point and 2 zeros; a target of 7 gives 7 - (4 - 2) = 5, and 12.3e5 =
    // 0.123e7 lies just below 10^7. The formula also holds when the point falls among or before
    // the zeros, where the bracket becomes negative.
    const std::int64_t exponent = target - (integer_digits - static_cast<std::int64_t>(zeros));
    // A zero exponent is usually left out but written in one case of four, so that "e0" and plain
    // texts both occur.
    if (exponent != 0 || pick(4) == 0) {
        text += pick(2) ? "e" : "E";
        if (exponent >= 0 && pick(2)) text += "+";
        text += std::to_string(exponent);
    }
    return text;
}

template <class F>
void check_random_texts(int count, int min_exp10, int max_exp10, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    int mismatches = 0;
    // Stops after 20 mismatches, because one broken rule could otherwise flood the output with
    // thousands of long texts. ADD_FAILURE does not end the test, so the loop has to count for
    // itself.
    for (int i = 0; i < count && mismatches < 20; ++i) {
        std::string text = random_decimal(rng, min_exp10, max_exp10);
        std::string diff = compare_with_libc<F>(text);
        if (!diff.empty()) {
            ++mismatches;
            ADD_FAILURE() << text << ": " << diff;
        }
    }
}

TEST(FloatValues, random_texts_read_bit_for_bit_as_the_c_library_reads_them) {
    // The ranges reach past both ends of each type: double runs from about 4.9e-324 to 1.8e308 and
    // float from about 1.4e-45 to 3.4e38. Some texts therefore must become zero and others
    // infinity.
    check_random_texts<double>(60000, -345, 330, 0x5eed'0002);
    check_random_texts<float>(60000, -55, 45, 0x5eed'0003);
    // Most configuration values: short texts of ordinary size.
    check_random_texts<double>(30000, -5, 6, 0x5eed'0004);
    check_random_texts<float>(30000, -5, 6, 0x5eed'0005);
}

// Prints with 17 significant digits for double and 9 for float, the counts that are enough to
// identify every value of the type. No C library reading is needed, as the original value is the
// answer.
TEST(FloatValues, shortest_texts_of_random_values_read_back_to_the_same_value) {
    std::mt19937_64 rng(0x5eed'0006);
    int mismatches = 0;
    for (int i = 0; i < 100000 && mismatches < 20; ++i) {
        // The masks again keep both values finite and without a sign, so the printed text is a
        // plain number.
        const double x = std::bit_cast<double>(rng() & 0x7fefffffffffffff);
        const float y = std::bit_cast<float>(static_cast<std::uint32_t>(rng()) & 0x7f7fffff);
        char a[40];
        char b[40];
        std::snprintf(a, sizeof a, "%.17g", x);
        // printf has no float argument; widening to double is exact, so the nine digits are those
        // of y itself.
        std::snprintf(b, sizeof b, "%.9g", static_cast<double>(y));
        auto rx = parse_f64(a);
        auto ry = parse_f32(b);
        if (!rx || bits_of(*rx) != bits_of(x)) {
            ++mismatches;
            ADD_FAILURE() << a;
        }
        if (!ry || bits_of(*ry) != bits_of(y)) {
            ++mismatches;
            ADD_FAILURE() << b;
        }
    }
}

}  // namespace
}  // namespace mx
