/*
 * Checks the formatter against fixed tables and against the C library. row() formats while a table
 * is being built and stores the result next to the expected text; expect_rows then compares them
 * and names the template of a mismatch. The oracle tests feed edge-case and random floats to the
 * formatter and compare with strtof, strtod and snprintf, by bits or by text. Literal templates
 * are checked when compiled, so the faulty ones go through runtime_format. The generators have
 * fixed seeds, so a failing value comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/format.h"
#include "base/string.h"
#include "base/vec.h"

namespace probe {

// A type of another component, formatted through its own format_value.
struct Point {
    float x;
    float y;
};
// Lives in the type's own namespace, where argument-dependent lookup finds it from the formatter.
// The spec is ignored, so both coordinates get one decimal whatever the placeholder asks.
void format_value(mx::FormatSink& sink, const Point& p, const mx::FormatSpec&) {
    mx::format_into(sink, "({:.1}, {:.1})", p.x, p.y);
}

// One that hands the format spec on, so widths apply to it like to a text.
struct Name {
    std::string_view text;
};
// With the spec passed on unchanged, {:>6} pads the name and {:?} quotes it.
void format_value(mx::FormatSink& sink, const Name& n, const mx::FormatSpec& spec) {
    mx::format_arg(sink, mx::make_format_arg(n.text), spec);
}

}  // namespace probe

namespace mx {
namespace {

// One expectation. got owns its text, while templ and want only view theirs; the tables pass
// string literals, which outlive them.
struct Row {
    std::string_view templ;
    String got;
    std::string_view want;
};

// Args come from the values passed, so a literal template is checked against their real types. The
// values are read before returning and may be temporaries.
template <class... Args>
Row row(FormatString<Args...> templ, std::string_view want, const Args&... args) {
    return Row{templ.view(), format(templ, args...), want};
}

void expect_rows(std::span<const Row> rows) {
    // EXPECT goes on after a mismatch, so one wrong row does not hide the others.
    for (const Row& r : rows) EXPECT_EQ(r.got.view(), r.want) << "template: " << r.templ;
}

constexpr float F_INF = std::numeric_limits<float>::infinity();
constexpr double D_INF = std::numeric_limits<double>::infinity();
constexpr double D_NAN = std::numeric_limits<double>::quiet_NaN();

// Some expected texts need a second look. The width of a zero-filled hexadecimal includes its 0x,
// so {:#05x} of 5 is 0x005. A negative integer prints as two's complement, hence 0xc0000022, and 0
// - 0x10 wraps to 0xfffffffffffffff0. {0} reads the first argument again without advancing the
// implicit count. 40 * 0.0572958 is 2.291832 and prints as +2.3; 300.25 is an exact tie and rounds
// to the even 300.2.
TEST(Format, message_templates_render_as_the_messages_show_them) {
    const std::array<std::string_view, 2> native_names{"JUMP", "SPRINT"};
    const std::array<std::optional<std::uint32_t>, 2> native_ids{12u, std::nullopt};
    const std::array<std::uint32_t, 2> sources{0x3008, 0x3008};
    const std::array<std::uint32_t, 3> saved_entry{0x3008, 0xF000, 5};
    const std::array<std::uint32_t, 2> hold_slots{0, 2};
    const Row rows[] = {
        // log prefixes: seconds right-aligned, milliseconds zero-filled
        row("{:>6}.{:03} ", "    12.345 ", 12u, 345u),
        row("{:>6}.{:03} ", "1234567.008 ", 1234567u, 8u),
        row("{:>8}.{:03} {}\n", "      12.345 START marlinox\n", 12ull, 345ull, "START marlinox"),
        row("{:>7} {}\n", "   1234 foot  | W |\n", 1234u, "foot  | W |"),
        // action names by index
        row("#{:03x}", "#000", 0u),
        row("#{:03x}", "#35a", 858u),
        row("#{:03x}", "#02a", 42u),
        row("ID_{:03X}", "ID_000", 0u),
        row("ID_{:03X}", "ID_10A", 0x10Au),
        // addresses and hexadecimal forms
        row("game function {:#x} is not as expected", "game function 0x14225c3b0 is not as expected",
            0x14225C3B0ull),
        row("memory:${:016X},{},0:marlinox_input_icons", "memory:$00001A2B3C4D5E6F,12345,0:marlinox_input_icons",
            0x1A2B3C4D5E6Full, 12345u),
        row("{} failed (NTSTATUS {:#010x})", "NtQueryVirtualMemory failed (NTSTATUS 0xc0000005)",
            "NtQueryVirtualMemory", 0xC0000005u),
        row("{} failed (NTSTATUS {:#010x})", "NtClose failed (NTSTATUS 0x00000008)", "NtClose", 8u),
        row("{} failed (NTSTATUS {:#010x})", "NtOpen failed (NTSTATUS 0xc0000022)", "NtOpen",
            static_cast<std::int32_t>(0xC0000022u)),
        row("SCAN {} +{:#x} -> {:#x} (action{:+#x}):", "SCAN JUMP +0x8 -> 0x7ff612340010 (action+0x10):", "JUMP",
            8u, 0x7FF612340010ull, 0x10ull),
        row("SCAN {} +{:#x} -> {:#x} (action{:+#x}):", "SCAN JUMP +0x20 -> 0x0 (action+0xfffffffffffffff0):", "JUMP",
            32u, 0ull, 0ull - 0x10),
        row("{:#05x}  {:<48} {:#010x}  {}  x{}",
            "0x005  INPUT_JUMP                                       0x1a2b3c4d  mapped  x2", 5u, "INPUT_JUMP",
            0x1A2B3C4Du, "mapped", 2u),
        row("{:#05x}  {:#010x}  {}", "0x35a  0x00abcdef  -", 0x35Au, 0xABCDEFu, "-"),
        row("{:<36} ctl {:#05x} {:<6} {} st {} : {}",
            "INPUT_JUMP                           ctl 0x012 button ACTIVE st 3 : A", "INPUT_JUMP", 0x12u, "button",
            "ACTIVE", 3, "A"),
        row("{:#05x}\t{}\t", "0x35a\tJUMP\t", 0x35Au, "JUMP"),
        row(" |{:03x} {:08x}", " |020 0000abcd", 32u, 0xABCDu),
        row("{:x}:{:x}=", "12340:2a=", 0x12340u, 0x2Au),
        row("{:#x}[{}]", "0x7ff600001000[JUMP,SPRINT]", 0x7FF600001000ull, "JUMP,SPRINT"),
        row(" +{:#x} {:#x}->{:#x}", " +0x8 0x0->0x10", 8u, 0ull, 0x10ull),
        row("REBIND {} source {:#x} -> {:#x}", "REBIND JUMP source 0x3008 -> 0x1f", "JUMP", 0x3008u, 0x1Fu),
        // lists and optionals in their debug forms
        row("{} mapping {:#x} binding {:x} sources {:x?}: {}", "MAP mapping 0x1f2e3d4c50 binding 2a sources [3008, 3008]: ok",
            "MAP", 0x1F2E3D4C50ull, 0x2Au, sources, "ok"),
        row("NATIVE on for {:?} -> ids {:?}", "NATIVE on for [\"JUMP\", \"SPRINT\"] -> ids [Some(12), None]",
            native_names, native_ids),
        row("WEAPON unarmed (equip returned {:?})", "WEAPON unarmed (equip returned None)",
            std::optional<std::uint32_t>()),
        row("WEAPON key {} -> {:08x} (equip returned {:?})", "WEAPON key 2 -> 316c3f7e (equip returned Some(1))", 2u,
            0x316C3F7Eu, std::optional<std::uint32_t>(1)),
        row("REBIND_COPY {} back to {:08x?}", "REBIND_COPY JUMP back to [00003008, 0000f000, 00000005]", "JUMP",
            saved_entry),
        row("  [{}] key {} weapon {:08x} ammo {:08x} firearm {} slots {} def40 {:#x} guid {:016x}:{:016x}",
            "  [0] key 3 weapon 316c3f7e ammo 00000000 firearm true slots [0, 2] def40 0x40 guid "
            "00000000deadbeef:0123456789abcdef",
            0, 3, 0x316C3F7Eu, 0u, true, hold_slots, 0x40u, 0xDEADBEEFull, 0x0123456789ABCDEFull),
        // positional arguments beside implicit ones
        row("bad {} times in {} ({0}(from-to): in ms, from < to)",
            "bad tap times in tap(9-3):JUMP (tap(from-to): in ms, from < to)", "tap", "tap(9-3):JUMP"),
        row("F11 dump {}: marlinox-dump-{0}.txt ({}); menu trees asked; name scan {}",
            "F11 dump 3: marlinox-dump-3.txt (written); menu trees asked; name scan started", 3u, "written",
            "started"),
        row("F8 recording {} started (marlinox-timeline-{0}.txt; F8 again stops it)",
            "F8 recording 2 started (marlinox-timeline-2.txt; F8 again stops it)", 2u),
        // shortest floats, never with an exponent
        row("{}*{}", "MOVE_UD*-1", "MOVE_UD", -1.0f),
        row("{}*{}", "MOVE_UD*0.5", "MOVE_UD", 0.5f),
        row(" {}*{}", " JUMP*2", "JUMP", 2.0f),
        row(" {}*{}", " JUMP*inf", "JUMP", F_INF),
        row("level:{:+}", "level:+0.05", 0.05f),
        row("level:{:+}", "level:-0.05", -0.05f),
        // fixed decimals
        row("{},{:.2}", "1053206,0.86", 1053206u, 0.86f),
        row(",{:.1},{:.1}", ",680.0,118.0", 680.0f, 118.0f),
        row("marlinox 0.5.2: state {}{}, keys {}, menu pointer {:.3},{:.3}",
            "marlinox 0.5.2: state foot+aim, keys 2, menu pointer 0.500,0.125", "foot", "+aim", 2, 0.5f, 0.125f),
        row("KEY {} {:.2}s in {}{}:", "KEY F 1.23s in foot:", "F", 1234 / 1000.0f, "foot", ""),
        row(" {}={:.2}", " MOVE_UD=-1.00", "MOVE_UD", -1.0f),
        row("MOUSE 1s (native): counts {:+},{:+} | turned heading {:+.1}° pitch {:+.1}° | camera look updates {}",
            "MOUSE 1s (native): counts +12,-3 | turned heading +2.3° pitch -0.6° | camera look updates 60", 12, -3,
            40 * 0.0572958f, -10 * 0.0572958f, 60u),
        row(" | mouse {:+},{:+}", " | mouse +3,-2", 3, -2),
        row("menu focus trees: UI system {:#x} vt {}, pointer {:.4},{:.4}, {} stack entries",
            "menu focus trees: UI system 0x2a0001000 vt UIMenu, pointer 0.5000,0.2500, 3 stack entries",
            0x2A0001000ull, "UIMenu", 0.5f, 0.25f, 3u),
        row("[{:.1},{:.1} {:.1}x{:.1}]", "[10.0,20.5 300.2x40.0]", 10.0f, 20.5f, 300.25f, 40.0f),
        row("{:>11.4}", "     1.0000", 1.0f),
        row("{:>11.4}", "     0.0000", 0.0f),
        row("memory allocation of {} bytes failed", "memory allocation of 1000 bytes failed", std::size_t{1000}),
        row("line {}: unknown key {}", "line 12: unknown key Foo", 12u, "Foo"),
        row("MENU focus trees written: marlinox-menu-tree-{}..{}.txt",
            "MENU focus trees written: marlinox-menu-tree-1..3.txt", 1u, 3u),
    };
    expect_rows(rows);
}

TEST(Format, draw_text_line_reads_as_the_example) {
    String text;
    // A plain {} prints an integer in decimal: 0x101216 is 1053206.
    format_append(text, "{},{:.2}", 0x101216u, 0.86f);
    text += ",M";
    const float corners[4][2] = {{680, 118}, {1240, 118}, {1240, 250}, {680, 250}};
    for (const auto& c : corners) format_append(text, ",{:.1},{:.1}", c[0], c[1]);
    EXPECT_EQ(text.view(), "1053206,0.86,M,680.0,118.0,1240.0,118.0,1240.0,250.0,680.0,250.0");
}

// A brace that starts no valid placeholder is copied, and reading goes on right behind it: in
// "{a{}" the first brace and the a stay, then {} takes argument 0, giving {a1. A placeholder whose
// argument is missing is copied whole, spec included. The implicit counter starts at 0 and only
// placeholders without an index advance it, so {}{1}{} with 1 and 2 reads arguments 0, 1, 1 and
// gives 122.
TEST(Format, template_escapes_and_faults_stay_visible) {
    // A template chosen at run time is not checked when compiled; what the
    // check would refuse is shown as written.
    const Row rows[] = {
        row("{{}}", "{}"),
        row("a{{b}}c {}", "a{b}c 1", 1),
        row(runtime_format("lone } brace"), "lone } brace"),
        row(runtime_format("open { brace"), "open { brace"),
        row(runtime_format("ends in {"), "ends in {"),
        row(runtime_format("{0"), "{0", 1),
        row(runtime_format("{:q}"), "{:q}", 1),
        row(runtime_format("{name}"), "{name}", 1),
        row(runtime_format("{:.}"), "{:.}", 1.5),
        row(runtime_format("{:x?x}"), "{:x?x}", 1),
        row(runtime_format("{:99999}"), "{:99999}", 1),
        row(runtime_format("{ }"), "{ }", 1),
        row(runtime_format("{a{}"), "{a1", 1),
        // a missing argument shows its placeholder; later ones still count
        row(runtime_format("{} and {}"), "1 and {}", 1),
        row(runtime_format("{} {:#x} {:>4}"), "1 {:#x} {:>4}", 1),
        row(runtime_format("{1} {0}"), "{1} 7", 7),
        row(runtime_format("{}"), "{}"),
        // extra arguments are ignored, and so is a radix on what is not an integer
        row(runtime_format("{}"), "1", 1, 2),
        row(runtime_format("{:x} {:#X} {:x}"), "ab 1.5 true", "ab", 1.5, true),
        // explicit indexes leave the implicit counter alone
        row(runtime_format("{0}{0}{}"), "777", 7, 8),
        row("{}{1}{}", "122", 1, 2),
        row("{1:>3}|{0:<3}|", "  b|a  |", "a", "b"),
    };
    expect_rows(rows);
}

// A negative value in hexadecimal keeps the width of its own type: -1 is ff as int8_t and ffffffff
// as int. Width is a minimum that counts sign and prefix, so {:+05} of 7 is +0007, while {:#04x}
// of 0x1234 is printed in full. When centring, an odd fill goes to the right: five fills around 7
// split into two and three. The fill may be a multi-byte character and counts as one.
TEST(Format, integers_take_width_sign_radix_and_zero_padding) {
    const Row rows[] = {
        row("{}", "-128", std::int8_t{-128}),
        row("{}", "200", std::uint8_t{200}),
        row("{}", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()),
        row("{}", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()),
        row("{:x}", "ffffffff", -1),
        row("{:x}", "ff", std::int8_t{-1}),
        row("{:X}", "FFFE", std::int16_t{-2}),
        row("{:#x}", "0xffffffffffffffff", std::int64_t{-1}),
        row("{:#x}", "0x0", 0u),
        row("{:+}", "+0", 0),
        row("{:+}", "-4", -4),
        row("{:03}", "-05", -5),
        row("{:+05}", "+0007", 7),
        row("{:#06x}", "0x00ff", 255u),
        row("{:#04x}", "0x1234", 0x1234u),
        row("{:>8}", "    0xff", std::string_view("0xff")),
        row("{:>8x}", "      ff", 255u),
        row("{:>#8x}", "    0xff", 255u),
        row("{:<5}|", "7    |", 7),
        row("{:^5}|", "  7  |", 7),
        row("{:*^6}", "**7***", 7),
        row("{:0>4}", "0007", 7),
        row("{:·>4}", "···7", 7),
        row("{:<05}", "00007", 7),  // '0' wins over the alignment
        row("{:5}", "   42", 42),
        row(runtime_format("{:.2}"), "42", 42),  // no precision for integers (refused when compiled)
        row("{:?}", "42", 42),
        row("{:-}", "42", 42),
    };
    expect_rows(rows);
}

TEST(Format, floats_print_shortest_in_plain_and_debug_forms) {
    const Row rows[] = {
        row("{}", "1", 1.0),
        row("{}", "1", 1.0f),
        row("{}", "0", 0.0),
        row("{}", "-0", -0.0f),
        row("{}", "inf", D_INF),
        row("{}", "-inf", -F_INF),
        row("{}", "NaN", D_NAN),
        row("{}", "NaN", -D_NAN),
        row("{}", "100000000000000000000", 1e20),
        row("{}", "100000000000000000000", 1e20f),
        row("{}", "0.0000001", 1e-7),
        row("{}", "0.1", 0.1f),
        row("{}", "0.1", 0.1),
        row("{}", "0.30000000000000004", 0.1 + 0.2),
        row("{}", "0.3", 0.3f),
        row("{}", "16777216", 16777216.0f),
        row("{}", "340282350000000000000000000000000000000", std::numeric_limits<float>::max()),
        row("{}", "0.000000000000000000000000000000000000000000001", std::numeric_limits<float>::denorm_min()),
        row("{}", "123.456", 123.456),
        row("{:?}", "1.0", 1.0),
        row("{:?}", "0.0", 0.0),
        row("{:?}", "-0.0", -0.0),
        row("{:?}", "0.5", 0.5f),
        row("{:?}", "1e20", 1e20),
        row("{:?}", "1e-7", 1e-7),
        row("{:?}", "1.5e-7", 1.5e-7f),
        row("{:?}", "1e16", 1e16),
        row("{:?}", "1000000000000000.0", 1e15),
        row("{:?}", "0.0001", 0.0001),
        row("{:?}", "1e-5", 0.00001),
        row("{:?}", "1.7976931348623157e308", std::numeric_limits<double>::max()),
        row("{:?}", "5e-324", std::numeric_limits<double>::denorm_min()),
        row("{:?}", "inf", D_INF),
        row("{:?}", "NaN", D_NAN),
        row("{:+}", "+0", 0.0),
        row("{:+}", "-0", -0.0),
        row("{:+}", "+inf", D_INF),
        row("{:+}", "NaN", D_NAN),
        row("{:>6}", "   NaN", D_NAN),
        row("{:<6}|", "1.5   |", 1.5),
        row("{:08}", "-00001.5", -1.5),
        row("{:05}", "00inf", D_INF),
    };
    expect_rows(rows);
}

TEST(Format, fixed_precision_rounds_the_exact_binary_value_half_to_even) {
    const Row rows[] = {
        row("{:.2}", "0.12", 0.125),  // a tie: to even
        row("{:.2}", "0.38", 0.375),
        row("{:.0}", "2", 2.5),
        row("{:.0}", "4", 3.5),
        row("{:.0}", "0", 0.5),
        row("{:.1}", "0.3", 0.35),   // 0.34999999999999997779...
        row("{:.1}", "0.3", 0.35f),  // 0.34999999403953552246...
        row("{:.1}", "0.9", 0.95),   // 0.94999999999999995559...
        row("{:.2}", "1.00", 1.005f),  // 1.00499999523162841796875
        row("{:.1}", "100000000000000000000.0", 1e20),
        row("{:.3}", "0.000", 1e-7),
        row("{:.1}", "-0.0", -0.04),
        row("{:+.1}", "+0.0", 0.0),
        row("{:+.1}", "+2.3", 2.25001),
        row("{:.3}", "NaN", D_NAN),
        row("{:.2}", "-inf", -D_INF),
        row("{:.20}", "0.10000000000000000555", 0.1),
        row("{:.30}", "0.100000001490116119384765625000", 0.1f),
        row("{:8.2}", "    3.14", 3.14159),
        row("{:<8.2}|", "3.14    |", 3.14159),
        row("{:^9.1}|", "   2.2   |", 2.25),
        row("{:08.2}", "-0003.14", -3.14159),
        row("{:.1?}", "2.5", 2.5),
        row("{:.0}", "9007199254740994", 9007199254740992.0 + 2),  // exact integers, no rounding
    };
    expect_rows(rows);
}

TEST(Format, texts_chars_and_bools) {
    // Longer than its text: formatting must stop at the NUL, not print sixteen bytes.
    char buffer[16] = "ab";
    const char* null_text = nullptr;
    const String owned("owned");
    // Precision and width count characters, not bytes: {:.3} keeps é日本, eight bytes long, and
    // {:>5} puts three blanks before 日本. In the debug form the quotes count too, so ab takes four
    // of eight places. A text escapes the double quote and a char the single one; bytes that are
    // not valid UTF-8 appear as \x and two digits. The explicit length 9 brings the closing NUL
    // into the view, which would otherwise end before it.
    const Row rows[] = {
        row("{}", "plain", "plain"),
        row("{}", "owned", owned),
        row("{}", "ab", buffer),
        row("{}", "c text", static_cast<const char*>("c text")),
        row("{}", "(null)", null_text),
        row("{:.3}", "abc", "abcdef"),
        row("{:.3}", "é日本", "é日本語"),
        row("{:.10}", "short", "short"),
        row("{:>5}", "   日本", "日本"),
        row("{:<4}|", "ab  |", "ab"),
        row("{:^6}|", "  ab  |", "ab"),
        row(runtime_format("{:05}|"), "ab   |", "ab"),  // zeros are for numbers (refused when compiled)
        row("{:>6.2}|", "    ab|", "abcd"),
        row("{:?}", R"("a\"b\\c\n\t\r\0")", std::string_view("a\"b\\c\n\t\r\0", 9)),
        row("{:?}", R"("\u{1b}[0m\u{7f}")", "\x1b[0m\x7f"),
        row("{:?}", R"("\xff\xc3(")", "\xff\xc3("),
        row("{:?}", R"("\xed\xa0\x80")", "\xed\xa0\x80"),  // a surrogate is not UTF-8
        row("{:?}", R"("é it's")", "é it's"),
        row("{:>8?}|", R"(    "ab"|)", "ab"),
        row("{}", "A", 'A'),
        row("{:?}", "'A'", 'A'),
        row("{:?}", R"('\'')", '\''),
        row("{:?}", R"('"')", '"'),
        row("{:?}", R"('\n')", '\n'),
        row("{:>3}|", "  x|", 'x'),
        row("{}", "é", U'é'),
        row("{}", "\xe9", '\xe9'),  // a char is one byte, even a lone one
        row("{}", "true", true),
        row("{:?}", "false", false),
        row("{:>6}|", " false|", false),
        row("{:<5}|", "true |", true),
    };
    expect_rows(rows);
}

TEST(Format, optionals_and_lists_apply_the_spec_to_each_element) {
    const std::array<std::array<int, 2>, 2> nested{{{1, 2}, {3, 4}}};
    const int c_array[3] = {1, -2, 3};
    Vec<String> names{String("JUMP"), String("a b")};
    Vec<std::optional<std::uint32_t>> ids{std::optional<std::uint32_t>(12), std::nullopt};
    FixedVec<std::uint16_t, 4> small;
    (void)small.push_back(0x3008);
    (void)small.push_back(7);
    const std::array<std::uint8_t, 0> none{};
    const std::array<double, 2> values{1.0, 0.5};
    // The spec goes to the elements and not to the list as a whole: {:>3?} pads 1, -2 and 3 to
    // three characters separately. Negative elements print as two's complement, so -2 under {:#x?}
    // is 0xfffffffe. An optional passes the spec on to the value inside Some.
    const Row rows[] = {
        row("{}", "None", std::optional<int>()),
        row("{}", "Some(3)", std::optional<int>(3)),
        row("{:?}", R"(Some("a"))", std::optional<std::string_view>("a")),
        row("{:#x}", "Some(0xff)", std::optional<std::uint8_t>(0xFF)),
        row("{:?}", "Some(Some(1))", std::optional<std::optional<int>>(1)),
        row("{:?}", R"(["JUMP", "a b"])", names),
        row("{:?}", "[Some(12), None]", ids),
        row("{:x?}", "[3008, 7]", small),
        row("{:?}", "[[1, 2], [3, 4]]", nested),
        row("{}", "[1, -2, 3]", c_array),
        row("{:?}", "[1, -2, 3]", std::span<const int>(c_array)),
        row("{:?}", "[]", none),
        row("{:>3?}", "[  1,  -2,   3]", c_array),
        row("{:#x?}", "[0x1, 0xfffffffe, 0x3]", c_array),
        row("{:?}", "[1.0, 0.5]", values),
        row("{}", "[1.0, 0.5]", values),  // a list is always in its debug form
        row("{:.2?}", "[1.00, 0.50]", values),
    };
    expect_rows(rows);
}

TEST(Format, pointers_print_as_hexadecimal_addresses) {
    const void* p = reinterpret_cast<const void*>(std::uintptr_t{0x7FF612340000});
    const int* typed = reinterpret_cast<const int*>(std::uintptr_t{0x1000});
    // {} alone writes the 0x, {:x} leaves it out unless # asks for it, and the width 18 counts it:
    // two for the prefix and sixteen digits. Null is printed as an address, 0x0.
    const Row rows[] = {
        row("{}", "0x7ff612340000", p),
        row("{:#x}", "0x7ff612340000", p),
        row("{:x}", "7ff612340000", p),
        row("{:#018x}", "0x00007ff612340000", p),
        row("{:016X}", "00007FF612340000", p),
        row("{}", "0x1000", typed),
        row("{}", "0x0", nullptr),
    };
    expect_rows(rows);
}

TEST(Format, other_types_format_through_their_format_value) {
    const std::array<probe::Point, 2> points{probe::Point{1.25f, -2.0f}, probe::Point{0.0f, 3.5f}};
    const Row rows[] = {
        row("at {}", "at (1.2, -2.0)", probe::Point{1.25f, -2.0f}),
        row("{:?}", "[(1.2, -2.0), (0.0, 3.5)]", points),
        row("[{:>6}]", "[  JUMP]", probe::Name{"JUMP"}),
        row("{:?}", R"("JUMP")", probe::Name{"JUMP"}),
    };
    expect_rows(rows);
}

TEST(FormatSink, fixed_buffer_keeps_the_first_bytes_and_reports_the_count) {
    char buf[8];
    // The return value is the number of bytes kept, 8 here, not the 10 the whole text needs as
    // snprintf would report.
    EXPECT_EQ(format_to(buf, "{}", "abcdefghij"), 8u);
    EXPECT_EQ(std::string_view(buf, 8), "abcdefgh");

    EXPECT_EQ(format_to(buf, "{:>10}", 1), 8u);
    EXPECT_EQ(std::string_view(buf, 8), "        ");

    // The cut may fall inside a number: two letters, 0x and four digits fill the buffer.
    EXPECT_EQ(format_to(buf, "ab{:#x}", 0x123456789ull), 8u);
    EXPECT_EQ(std::string_view(buf, 8), "ab0x1234");

    EXPECT_EQ(format_to(std::span<char>(buf, 0), "{}", 5), 0u);
    EXPECT_EQ(format_to(buf, "{}", 42), 2u);
}

TEST(FormatSink, log_line_holds_prefix_and_message_up_to_511_bytes) {
    char line[512];
    const std::string message(600, 'm');
    // The sink gets 511 of the 512 bytes and leaves the last one out of its reach.
    FormatSink sink(std::span<char>(line, 511));
    format_into(sink, "{:>6}.{:03} ", 3u, 7u);
    // Six places for the seconds, a dot, three for the milliseconds and a blank make 11.
    EXPECT_EQ(sink.size(), 11u);
    format_into(sink, "{}", std::string_view(message));
    // 500 bytes are left after the prefix, so 100 of the message are dropped and truncated() says
    // so.
    EXPECT_EQ(sink.size(), 511u);
    EXPECT_TRUE(sink.truncated());
    EXPECT_EQ(std::string_view(line, 11), "     3.007 ");
    EXPECT_EQ(std::string_view(line + 11, 500), std::string_view(message).substr(0, 500));

    FormatSink exact(std::span<char>(line, 511));
    format_into(exact, "{:>6}.{:03} {}", 0u, 0u, std::string_view(message).substr(0, 500));
    // Filling the sink to the last byte is not a truncation; that needs a byte that found no room.
    EXPECT_EQ(exact.size(), 511u);
    EXPECT_FALSE(exact.truncated());
}

TEST(FormatSink, string_output_grows_past_the_stage) {
    String out("head:");
    // The temporary string lives until the end of this statement, long enough for the view into
    // it.
    format_append(out, "{:>1000}|{}", 1, std::string_view(std::string(5000, 'z')));
    ASSERT_EQ(out.size(), 5u + 1000 + 1 + 5000);
    EXPECT_EQ(out.view().substr(0, 5), "head:");
    EXPECT_EQ(out.view().substr(5, 1000), std::string(999, ' ') + "1");
    // The z run starts behind the head (5 bytes), the padded number (1000) and the bar (1).
    EXPECT_EQ(out.view().substr(1006), std::string(5000, 'z'));

    String many;
    for (int i = 0; i < 300; ++i) format_append(many, "{},", i % 10);
    EXPECT_EQ(many.size(), 600u);
    EXPECT_EQ(many.view().substr(590), "5,6,7,8,9,");
}

// ---------------------------------------------------------------------------
// Oracles: the C library reads decimals and prints fixed decimals exactly
// (rounding the exact binary value, ties to even, in the default mode).

template <class F>
F read_back(const char* text) {
    // strtof rounds straight to float; strtod followed by a cast would round twice and could land
    // on the neighbouring float.
    if constexpr (std::is_same_v<F, float>) return std::strtof(text, nullptr);
    else return std::strtod(text, nullptr);
}

template <class F>
auto bits_of(F v) {
    // Comparing bits tells 0.0 from -0.0, which == calls equal.
    if constexpr (std::is_same_v<F, float>) return std::bit_cast<std::uint32_t>(v);
    else return std::bit_cast<std::uint64_t>(v);
}

// Checks the shortest digits of v (finite, > 0): they read back as v, they
// are the C library's correctly rounded digits of that length, and no
// decimal with one digit fewer reads back as v.
template <class F>
::testing::AssertionResult shortest_is_right(F v) {
    const decimal::ShortestDigits sd = decimal::shortest(v);
    const std::string digits(sd.digits, sd.count);
    char text[64];
    // The digits are read as one integer, so the exponent is point minus count: 123.456 has digits
    // 123456, count 6 and point 3, giving 123456e-3.
    std::snprintf(text, sizeof text, "%se%d", digits.c_str(), sd.point - sd.count);
    if (bits_of(read_back<F>(text)) != bits_of(v))
        return ::testing::AssertionFailure() << text << " does not read back as " << double(v);

    // Prints x with count significant digits and splits the result into bare digits and exponent.
    // %e counts the decimals after the first digit, hence count - 1: 123.456 with six digits
    // prints 1.23456e+02, giving 123456 and 2. The loop relies on finding an e, which holds for
    // finite x.
    auto printed = [](double x, int count, std::string& ds, int& exp10) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*e", count - 1, x);
        ds.clear();
        const char* p = buf;
        for (; *p != 'e'; ++p)
            if (*p != '.') ds.push_back(*p);
        exp10 = std::atoi(p + 1);
    };
    // Where the correctly rounded digits of that length read back, they are
    // the ones (the closest); next to a power of two they may not, and the
    // digits then lie on the wider, upper side.
    std::string ref;
    int ref_exp;
    // Widening a float to double is exact, so printf rounds the very value of v.
    printed(double(v), sd.count, ref, ref_exp);
    // The first digit has weight 10^ref_exp, which puts the point at ref_exp + 1: for 123.456 the
    // exponent is 2 + 1 - 6 = -3.
    std::snprintf(text, sizeof text, "%se%d", ref.c_str(), ref_exp + 1 - sd.count);
    const bool ref_reads_back = bits_of(read_back<F>(text)) == bits_of(v);
    if (ref_reads_back && (ref != digits || ref_exp + 1 != sd.point))
        return ::testing::AssertionFailure() << "digits " << digits << " point " << sd.point << " but printf gives "
                                             << ref << "e" << ref_exp << " for " << double(v);

    if (sd.count > 1) {
        std::string shorter;
        int exp10;
        printed(double(v), sd.count - 1, shorter, exp10);
        // A double needs at most 17 digits, so the shorter text has 16 or fewer and fits long
        // long.
        const long long d = std::atoll(shorter.c_str());
        // d is the closest decimal of this length; the nearest ones below and above v are
        // therefore among these three, and if none reads back as v, no decimal this short does.
        for (long long candidate : {d - 1, d, d + 1}) {
            // With count - 1 digits the exponent is exp10 + 1 - (count - 1): five digits of
            // 123.456 are 12346 with exp10 2, giving 12346e-2.
            std::snprintf(text, sizeof text, "%llde%d", candidate, exp10 - (sd.count - 2));
            if (bits_of(read_back<F>(text)) == bits_of(v))
                return ::testing::AssertionFailure() << "shorter " << text << " also reads back as " << double(v);
        }
    }
    // The plain form says the same digits.
    const String plain = format("{}", v);
    if (bits_of(read_back<F>(plain.c_str())) != bits_of(v))
        return ::testing::AssertionFailure() << "plain form " << plain.c_str() << " does not read back";
    return ::testing::AssertionSuccess();
}

// Collects positive finite values that strain the shortest-digit search: the limits of F, awkward
// literals, powers of two with both neighbours, and powers of ten.
template <class F>
std::vector<F> edge_values() {
    using L = std::numeric_limits<F>;
    // The casts may give zero, as 5e-324 does for float; the filter at the end takes such values
    // out.
    std::vector<F> out{L::min(), L::denorm_min(), L::max(), L::epsilon(), F(1), F(0.1), F(0.3), F(1e23), F(5e-324),
                       F(9007199254740993.0), F(2.2250738585072011e-308), F(1.1754942e-38f)};
    // Starts at the smallest subnormal and ends at the largest power of two: for double,
    // min_exponent - digits is -1021 - 53 = -1074, and the last e is 1023.
    for (int e = L::min_exponent - L::digits; e < L::max_exponent; ++e) {
        F p = std::ldexp(F(1), e);
        out.push_back(p);  // a power of two: its lower neighbour is closer
        out.push_back(std::nextafter(p, F(0)));
        out.push_back(std::nextafter(p, L::infinity()));
    }
    // Dividing the limit by 10 stops before a product overflows. Repeated multiplication rounds
    // once powers of ten stop being exact, which does no harm: the value itself is tested,
    // whatever decimal it came from.
    for (F p = 1; p < L::max() / 10; p *= 10) out.push_back(p);
    // !(x > 0) is also true for NaN, which x <= 0 would let through.
    std::erase_if(out, [](F x) { return !(x > 0) || !std::isfinite(x); });
    return out;
}

// The check every template written in the code passes when it is compiled.
TEST(FormatTemplateCheck, finds_the_first_problem_of_a_template_for_its_argument_kinds) {
    using K = ArgKind;
    using P = FormatProblem;
    struct Case {
        std::string_view templ;
        std::vector<ArgKind> kinds;
        FormatProblem want;
    };
    // The last case shows the order of reporting: {:x} on a FLOAT comes before the lone brace, and
    // the third argument, which no placeholder reads, would be reported only if the template had
    // no other fault. In "{0}{0}{}" the implicit {} also reads argument 0, so argument 1 stays
    // unused. "{a{}" counts as unclosed: another opening brace comes before the closing one.
    const Case cases[] = {
        {"plain text", {}, P::NONE},
        {"{{}} {}", {K::INTEGER}, P::NONE},
        {"{1} {0} {0}", {K::TEXT, K::INTEGER}, P::NONE},
        {"{}{1}{}", {K::INTEGER, K::INTEGER}, P::NONE},
        {"{:x} {:#X} {:08x?}", {K::INTEGER, K::POINTER, K::ANY}, P::NONE},
        {"{:.3} {:>11.4} {:+.1}", {K::TEXT, K::FLOAT, K::FLOAT}, P::NONE},
        {"{:+} {:#010x} {:0>4}", {K::INTEGER, K::POINTER, K::INTEGER}, P::NONE},
        {"{:?} {:?} {:>5} {:*^6}", {K::TEXT, K::BOOL, K::CHAR, K::TEXT}, P::NONE},
        {"{:+.2x} {:#5}", {K::ANY, K::ANY}, P::NONE},  // a type that formats itself reads its own spec
        // placeholders and arguments that do not pair up
        {"line {}", {}, P::PLACEHOLDER_WITHOUT_ARGUMENT},
        {"{} and {}", {K::INTEGER}, P::PLACEHOLDER_WITHOUT_ARGUMENT},
        {"{1}", {K::INTEGER}, P::PLACEHOLDER_WITHOUT_ARGUMENT},
        {"{}", {K::INTEGER, K::INTEGER}, P::ARGUMENT_WITHOUT_PLACEHOLDER},
        {"{0}{0}{}", {K::INTEGER, K::INTEGER}, P::ARGUMENT_WITHOUT_PLACEHOLDER},  // explicit indexes leave the counter
        // specs that mean nothing for the argument
        {"{:x}", {K::FLOAT}, P::HEX_OF_A_NON_INTEGER},
        {"{:#X}", {K::TEXT}, P::HEX_OF_A_NON_INTEGER},
        {"{:x}", {K::BOOL}, P::HEX_OF_A_NON_INTEGER},
        {"{:.2}", {K::INTEGER}, P::PRECISION_OF_A_WHOLE_VALUE},
        {"{:.2}", {K::POINTER}, P::PRECISION_OF_A_WHOLE_VALUE},
        {"{:.1}", {K::CHAR}, P::PRECISION_OF_A_WHOLE_VALUE},
        {"{:+}", {K::TEXT}, P::NUMBER_FLAG_OF_A_NON_NUMBER},
        {"{:05}", {K::BOOL}, P::NUMBER_FLAG_OF_A_NON_NUMBER},
        {"{:#}", {K::CHAR}, P::NUMBER_FLAG_OF_A_NON_NUMBER},
        // what is no placeholder at all
        {"lone } brace", {}, P::LONE_CLOSING_BRACE},
        {"{:>8", {K::INTEGER}, P::UNCLOSED_PLACEHOLDER},
        {"{a{}", {K::INTEGER}, P::UNCLOSED_PLACEHOLDER},
        {"{:q}", {K::INTEGER}, P::MALFORMED_PLACEHOLDER},
        {"{name}", {K::INTEGER}, P::MALFORMED_PLACEHOLDER},
        {"{:99999}", {K::INTEGER}, P::MALFORMED_PLACEHOLDER},
        {"{:.}", {K::FLOAT}, P::MALFORMED_PLACEHOLDER},
        // the first fault in the template counts; unused arguments are found last
        {"{:x} } {}", {K::FLOAT, K::INTEGER, K::INTEGER}, P::HEX_OF_A_NON_INTEGER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_format_template(c.templ, c.kinds.data(), c.kinds.size()), c.want) << "template: " << c.templ;
    // Runs the check in a constant expression, as checked templates need. The temporary array
    // lives to the end of the whole expression, so the pointer from data() is valid during the
    // call.
    static_assert(check_format_template("{} {:.1}", std::array{ArgKind::INTEGER, ArgKind::FLOAT}.data(), 2) ==
                  FormatProblem::NONE);
}

// The kinds follow make_format_arg's reading of each type; an optional or a
// list hands its spec to its elements.
TEST(FormatTemplateCheck, argument_kinds_follow_the_types) {
    using format_detail::arg_kind;
    static_assert(arg_kind<int>() == ArgKind::INTEGER);
    static_assert(arg_kind<std::uint8_t>() == ArgKind::INTEGER);
    static_assert(arg_kind<std::size_t>() == ArgKind::INTEGER);
    static_assert(arg_kind<bool>() == ArgKind::BOOL);
    static_assert(arg_kind<char>() == ArgKind::CHAR);
    static_assert(arg_kind<char32_t>() == ArgKind::CHAR);
    static_assert(arg_kind<float>() == ArgKind::FLOAT);
    static_assert(arg_kind<double>() == ArgKind::FLOAT);
    static_assert(arg_kind<const char*>() == ArgKind::TEXT);
    static_assert(arg_kind<char[6]>() == ArgKind::TEXT);
    static_assert(arg_kind<std::string_view>() == ArgKind::TEXT);
    static_assert(arg_kind<String>() == ArgKind::TEXT);
    static_assert(arg_kind<const void*>() == ArgKind::POINTER);
    static_assert(arg_kind<std::nullptr_t>() == ArgKind::POINTER);
    // Wrappers take the kind of what they hold, also through two levels as in the Vec of optionals
    // below.
    static_assert(arg_kind<std::optional<float>>() == ArgKind::FLOAT);
    static_assert(arg_kind<std::array<std::uint32_t, 3>>() == ArgKind::INTEGER);
    static_assert(arg_kind<Vec<String>>() == ArgKind::TEXT);
    static_assert(arg_kind<Vec<std::optional<std::uint32_t>>>() == ArgKind::INTEGER);
    static_assert(arg_kind<probe::Point>() == ArgKind::ANY);
    EXPECT_EQ(format("{:x?} {:.1?}", std::array<std::uint32_t, 2>{0x10, 0x20}, std::optional<float>(0.25f)).view(),
              "[10, 20] Some(0.2)");
}

TEST(FormatOracle, shortest_float_digits_round_trip_and_are_shortest) {
    for (float v : edge_values<float>()) ASSERT_TRUE(shortest_is_right(v));
    std::mt19937 rng(20240601);
    for (int i = 0; i < 150000; ++i) {
        // Random bits rather than random values reach the exponents about equally, subnormals
        // included. The mask clears the sign bit, since the digits are checked for positive
        // values.
        float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng() & 0x7FFFFFFFu));
        if (!(v > 0) || !std::isfinite(v)) continue;
        // ASSERT stops at the first bad value, so a broken algorithm does not print thousands of
        // failures.
        ASSERT_TRUE(shortest_is_right(v));
    }
}

TEST(FormatOracle, shortest_double_digits_round_trip_and_are_shortest) {
    for (double v : edge_values<double>()) ASSERT_TRUE(shortest_is_right(v));
    std::mt19937_64 rng(20240602);
    for (int i = 0; i < 150000; ++i) {
        double v = std::bit_cast<double>(rng() & 0x7FFFFFFFFFFFFFFFull);
        if (!(v > 0) || !std::isfinite(v)) continue;
        ASSERT_TRUE(shortest_is_right(v));
    }
    // Ordinary magnitudes, where most values in messages live.
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    // The mantissa is at least 1, so the products are positive and finite and need no filter.
    for (int i = 0; i < 50000; ++i) ASSERT_TRUE(shortest_is_right(mantissa(rng) * std::pow(10.0, exponent(rng))));
}

::testing::AssertionResult fixed_matches_printf(double v, unsigned precision, bool single = false) {
    char templ[16];
    // printf copies the braces as they are: precision 20 gives {:.20}. Built at run time, the
    // template has to go through runtime_format.
    std::snprintf(templ, sizeof templ, "{:.%u}", precision);
    const String got = single ? format(runtime_format(templ), static_cast<float>(v)) : format(runtime_format(templ), v);
    // The reference must print the float's own value; the double it was rounded from may differ in
    // later digits.
    if (single) v = static_cast<float>(v);
    // Wide enough for both extremes: 309 digits before the point with 20 decimals, or 1100
    // decimals behind a zero.
    std::string want(2000, '\0');
    int n = std::snprintf(want.data(), want.size(), "%.*f", static_cast<int>(precision), v);
    want.resize(static_cast<std::size_t>(n));
    if (got.view() == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{:." << precision << "} of " << std::bit_cast<std::uint64_t>(v)
                                         << ": got " << got.c_str() << " want " << want;
}

TEST(FormatOracle, fixed_precision_matches_the_c_library) {
    std::mt19937_64 rng(20240603);
    std::uniform_int_distribution<unsigned> small_precision(0, 20);
    // Any bit pattern, sign included: huge integers, denormals, everything.
    for (int i = 0; i < 40000; ++i) {
        double v = std::bit_cast<double>(rng());
        // Infinity and NaN are left to the tables, as the C library spells NaN differently.
        if (!std::isfinite(v)) continue;
        ASSERT_TRUE(fixed_matches_printf(v, small_precision(rng)));
    }
    // Ordinary magnitudes with the precisions messages use.
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-8, 8);
    for (int i = 0; i < 100000; ++i) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        ASSERT_TRUE(fixed_matches_printf(v, small_precision(rng)));
        // The remainder limits floats to 0 to 4 decimals.
        ASSERT_TRUE(fixed_matches_printf(v, small_precision(rng) % 5, true));
    }
    // Exact ties k / 2^j at the precision that cuts them in half.
    for (int i = 0; i < 20000; ++i) {
        unsigned j = 1 + static_cast<unsigned>(rng() % 30);
        // With odd k the quotient has exactly j decimals, the last one a 5, so j - 1 decimals cut
        // it at a tie: 5 / 2^3 is 0.625, and two decimals give the even 0.62. Even k shortens the
        // fraction and gives no tie at this place. k stays below 2^20, so the quotient is exact.
        double v = static_cast<double>(rng() % (1u << 20)) / std::ldexp(1.0, static_cast<int>(j));
        ASSERT_TRUE(fixed_matches_printf(v, j - 1));
    }
    // Every digit of the smallest values.
    for (double v : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), 1e-300,
                     -3.0 * std::numeric_limits<double>::denorm_min()}) {
        // A finite double is a multiple of 2^-1074 and has at most 1074 decimals, so this
        // precision prints it without rounding.
        ASSERT_TRUE(fixed_matches_printf(v, 1074));
        // The 26 places beyond the last possible digit must be filled with zeros.
        ASSERT_TRUE(fixed_matches_printf(v, 1100));
    }
}

}  // namespace
}  // namespace mx
