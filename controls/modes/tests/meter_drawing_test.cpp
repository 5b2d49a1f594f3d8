// The meter's draw text: the three drawing operations, the font, the key
// label and the picture's two layouts, as exact texts.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "controls/config/keys.h"
#include "controls/modes/meter_drawing.h"
#include "controls/modes/meter_font.h"
#include "controls/modes/pressure_meter.h"

namespace mx::controls {
namespace {

// The drawing operations append to a String. These wrappers start from an empty one and return a
// std::string, which can be compared and kept after the String is gone.
std::string rect(std::uint32_t colour, float alpha, float x0, float y0, float x1, float y1) {
    String t;
    draw_rect(t, colour, alpha, x0, y0, x1, y1);
    return std::string(t.view());
}
std::string label(std::string_view text, float x, float y, float size, bool right, std::uint32_t colour = 0xFFFFFF) {
    String t;
    draw_label(t, colour, text, x, y, size, right);
    return std::string(t.view());
}
std::string bar(float level, float x0, float x1, float y0, float y1) {
    String t;
    draw_level_bar(t, level, x0, x1, y0, y1);
    return std::string(t.view());
}
// Splits at line feeds and keeps empty pieces: an empty text gives one empty line, and a text
// ending in a line feed gives an empty last one. A stray line feed in a drawing therefore shows up
// in the line counts below.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST(MeterDrawing, a_rectangle_is_one_line_of_its_four_corners) {
    EXPECT_EQ(rect(0x101216, 0.86f, 680, 118, 1240, 250),
              "1053206,0.86,M,680.0,118.0,1240.0,118.0,1240.0,250.0,680.0,250.0");
    // Text already present gets a line feed before the new operation, while an empty text gets
    // none, so no empty line comes first. The corners are used as given: y1 = -3 is less than y0 =
    // 0 and the two are not swapped.
    String t = "x";
    draw_rect(t, 0xFFFFFF, 0.5f, 0, 0, 10.26f, -3);
    EXPECT_EQ(t.view(), "x\n16777215,0.50,M,0.0,0.0,10.3,0.0,10.3,-3.0,0.0,-3.0");
}

TEST(MeterDrawing, numbers_read_as_the_formatter_writes_them) {
    // Ties go to even on the exact value, the sign follows the sign bit.
    EXPECT_EQ(rect(0, 0.125f, 10.25f, 10.75f, -0.04f, 1e10f),
              "0,0.12,M,10.2,10.8,-0.0,10.8,-0.0,10000000000.0,10.2,10000000000.0");
    // The fixed seed gives the same 20000 cases on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int i = 0; i < 20000; ++i) {
        // The divisor is a power of two from 1 to 2^30, so x takes both signs and runs from
        // magnitudes near 2^31 down to small fractions.
        float x = static_cast<float>(static_cast<std::int32_t>(next())) / static_cast<float>(1u << (next() % 31));
        // Steps of 1/40000 from 0 to just under 2.5 include exact ties at two decimals, such as
        // 5000 / 40000 = 0.125.
        float a = static_cast<float>(next() % 100000) / 40000.0f;
        String got;
        draw_rect(got, next(), a, x, -x, x / 3, x * 7);
        String want;
        // The colour is whatever draw_rect was given; read it back from the text.
        std::string_view g = got.view();
        want.append(g.substr(0, g.find(',')));
        // The corners go x0 y0, x1 y0, x1 y1, x0 y1, so each of the four values appears twice. The
        // general formatter is the reference that draw_rect has to match byte for byte.
        format_append(want, ",{:.2},M,{:.1},{:.1},{:.1},{:.1},{:.1},{:.1},{:.1},{:.1}", a, x, -x, x / 3, -x, x / 3,
                      x * 7, x, x * 7);
        ASSERT_EQ(g, want.view()) << x;
    }
}

TEST(MeterDrawing, the_reference_glyph_a_is_drawn_y_upwards_from_the_baseline) {
    // At size 1000 one font unit is one pixel, so the outline can be checked by hand: the font
    // point (534, 133) lands at 100 + 534 = 634 and 1000 - 133 = 867. The second M starts the
    // inner triangle.
    EXPECT_EQ(label("A", 100, 1000, 1000, false),
              "16777215,1.00,M,634.0,867.0,340.0,867.0,294.0,1000.0,105.0,1000.0,375.0,271.0,599.0,271.0,869.0,1000.0,"
              "680.0,1000.0,M,387.0,732.0,587.0,732.0,487.0,442.0");
}

TEST(MeterDrawing, right_alignment_ends_the_text_at_x) {
    // (696 + 30) * 2 + (1002 + 30) - 30 = 2454 units: at size 20 it starts 49.08 to the left.
    EXPECT_EQ(label("10%", 500, 300, 20, true), label("10%", 450.92f, 300, 20, false));
    // An empty text still writes its colour and opacity, with no outline after them.
    EXPECT_EQ(label("", 500, 300, 20, true), "16777215,1.00");
}

TEST(MeterDrawing, a_character_without_a_glyph_draws_nothing_and_advances_350) {
    // The 350 units come without the 30 units of spacing that follow a drawn glyph, so A starts at
    // exactly 350.
    EXPECT_EQ(label("aA", 0, 0, 1000, false), label("A", 350, 0, 1000, false));
    EXPECT_EQ(label("\xC3\xA9" "A", 0, 0, 20, false), label("A", 7, 0, 20, false));  // one character, two bytes
    EXPECT_EQ(label("A", 1000, 0, 1000, true), label("A", 1000 - 774, 0, 1000, false));
    // The text is 350 + 774 = 1124 units wide and starts at -124. The advance of the first
    // character then puts A at 226, the same place as A alone.
    EXPECT_EQ(label("aA", 1000, 0, 1000, true), label("A", 1000 - 774, 0, 1000, false));
}

TEST(MeterDrawing, a_level_bar_is_its_background_the_fill_and_three_ticks) {
    // The bar is 504 pixels wide, so half of it ends at 708 + 252 = 960. The ticks are 3 pixels
    // wide and centred on the quarters, 834, 960 and 1086; they come after the fill so that it
    // does not cover them.
    EXPECT_EQ(lines_of(bar(0.5f, 708, 1212, 182, 206)),
              (std::vector<std::string>{
                  "2895930,1.00,M,708.0,182.0,1212.0,182.0,1212.0,206.0,708.0,206.0",
                  "16431660,1.00,M,708.0,182.0,960.0,182.0,960.0,206.0,708.0,206.0",
                  "1053206,1.00,M,832.5,182.0,835.5,182.0,835.5,206.0,832.5,206.0",
                  "1053206,1.00,M,958.5,182.0,961.5,182.0,961.5,206.0,958.5,206.0",
                  "1053206,1.00,M,1084.5,182.0,1087.5,182.0,1087.5,206.0,1084.5,206.0",
              }));
    // No fill up to half a pixel: at 0 and at 0.0009 of 504 pixels (0.45).
    // 0.004 is 2 pixels: filled, though its label reads 0%.
    EXPECT_EQ(lines_of(bar(0.0f, 708, 1212, 182, 206)).size(), 4u);
    EXPECT_EQ(lines_of(bar(0.0009f, 708, 1212, 182, 206)).size(), 4u);
    // 0.001 of 504 is 0.504, just over the half pixel, so a fill appears and its edge is written
    // as 708.5.
    EXPECT_EQ(lines_of(bar(0.001f, 708, 1212, 182, 206))[1],
              "16431660,1.00,M,708.0,182.0,708.5,182.0,708.5,206.0,708.0,206.0");
    EXPECT_EQ(lines_of(bar(0.004f, 708, 1212, 182, 206))[1],
              "16431660,1.00,M,708.0,182.0,710.0,182.0,710.0,206.0,708.0,206.0");
    EXPECT_EQ(lines_of(bar(1.0f, 0, 100, 0, 10))[1], "16431660,1.00,M,0.0,0.0,100.0,0.0,100.0,10.0,0.0,10.0");
}

TEST(MeterFont, forty_glyphs_with_their_advances_and_few_outlines_in_range) {
    const std::map<char, int> advances = {
        {'A', 774}, {'B', 762}, {'C', 734}, {'D', 830}, {'E', 683}, {'F', 683}, {'G', 821}, {'H', 837},
        {'I', 372}, {'J', 372}, {'K', 775}, {'L', 637}, {'M', 995}, {'N', 837}, {'O', 850}, {'P', 733},
        {'Q', 850}, {'R', 770}, {'S', 720}, {'T', 682}, {'U', 812}, {'V', 774}, {'W', 1103}, {'X', 771},
        {'Y', 724}, {'Z', 725}, {'%', 1002}, {'+', 838}, {'/', 365}, {'-', 415}, {'0', 696}, {'1', 696},
        {'2', 696}, {'3', 696}, {'4', 696}, {'5', 696}, {'6', 696}, {'7', 696}, {'8', 696}, {'9', 696},
    };
    // The lookups below find each listed character; this count catches a glyph added to the font
    // but not to the list.
    ASSERT_EQ(METER_FONT.size(), advances.size());
    for (auto [c, advance] : advances) {
        SCOPED_TRACE(std::string(1, c));
        const MeterGlyph* g = find_meter_glyph(static_cast<char32_t>(c));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->advance, advance);
        EXPECT_GE(g->contours.size(), 1u);
        EXPECT_LE(g->contours.size(), 5u);
        // The digits reach up to 14 units below the baseline and up to 742 above it, while the
        // other glyphs stay within 0 to 729.
        bool digit = c >= '0' && c <= '9';
        for (const MeterContour& contour : g->contours) {
            // Fewer than three points would enclose no area.
            EXPECT_GE(contour.points.size(), 3u);
            for (MeterPoint p : contour.points) {
                EXPECT_GE(p.x, 0);
                EXPECT_LE(p.x, advance);
                EXPECT_GE(p.y, digit ? -14 : 0);
                EXPECT_LE(p.y, digit ? 742 : 729);
            }
        }
    }
    // Lower case has no glyphs, so a label has to be upper-cased before it is drawn. A space has
    // none either and is simply the 350 unit advance.
    for (char32_t c : {U'a', U'z', U' ', U'.', U'\u00C9', U'\0'}) EXPECT_EQ(find_meter_glyph(c), nullptr);
}

TEST(MeterKeyLabel, the_hint_key_is_the_player_label_upper_cased) {
    struct Row {
        std::optional<config::KeyCode> key;
        const char* shown;
    };
    // The left and right variants of a modifier share one label, and with no key set the label
    // falls back to ALT.
    const Row rows[] = {
        {0xA4, "ALT"},      // LAlt
        {0xA5, "ALT"},      // RAlt
        {0xA1, "SHIFT"},    // RShift
        {0xA2, "CTRL"},     // LCtrl
        {'F', "F"},
        {0x70, "F1"},
        {0x02, "MOUSE2"},
        {std::nullopt, "ALT"},
    };
    for (const Row& r : rows) EXPECT_EQ(meter_key_label(r.key).view(), r.shown) << r.shown;
}

// ---- the picture ---------------------------------------------------------------

PressureMeter open_meter(float level) {
    // The other fields keep their defaults, so a test that wants the split layout sets split, left
    // and right itself.
    PressureMeter m;
    m.open = 1;
    m.level = level;
    return m;
}

// The hint is the last line of the joined layout, which lets the tests compare it with
// lines.back().
std::string joined_hint(std::string_view text) { return label(text, 708, 234, 17, false, 0xA5AAB4); }

TEST(MeterPicture, joined_at_half_reads_50_percent_at_1212_and_fills_to_960) {
    MeterPicture picture;
    bool changed = false;
    std::string text(picture.build(open_meter(0.5f), 0, config::KeyCode{0xA4}, changed).view());
    EXPECT_TRUE(changed);
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 10u);  // panel, accent, title, percentage, bar (5), hint
    EXPECT_EQ(lines[0], "1053206,0.86,M,680.0,118.0,1240.0,118.0,1240.0,250.0,680.0,250.0");
    EXPECT_EQ(lines[1], "16431660,1.00,M,680.0,118.0,686.0,118.0,686.0,250.0,680.0,250.0");
    EXPECT_EQ(lines[2], label("TRIGGER PRESSURE", 708, 164, 26, false, 0xF0F0F0));
    EXPECT_EQ(lines[3], label("50%", 1212, 166, 34, true, 0xFABA2C));
    EXPECT_EQ(lines[5], "16431660,1.00,M,708.0,182.0,960.0,182.0,960.0,206.0,708.0,206.0");
    EXPECT_EQ(lines[9], joined_hint("MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"));
}

TEST(MeterPicture, texts_follow_the_level_the_triggers_and_the_key) {
    struct Row {
        const char* name;
        float level;
        std::uint16_t held;
        std::optional<config::KeyCode> key;
        const char* percent;
        std::size_t lines;
        const char* hint;
    };
    // A held value of 0x101 counts as both triggers and 0x100 as one. A level outside 0 to 1 is
    // clamped before it is shown, and not-a-number counts as full, so neither the text nor the bar
    // gets an unusable value.
    const Row rows[] = {
        {"0.004 reads 0%", 0.004f, 0, 0xA4, "0%", 10, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"},
        {"both triggers", 0.5f, 0x101, 0xA4, "50%", 10, "BOTH TRIGGERS - MOVE SIDEWAYS TO SPLIT"},
        {"one trigger", 0.5f, 0x100, 0xA4, "50%", 10, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"},
        {"RShift", 1.0f, 0, 0xA1, "100%", 10, "MOUSE UP / DOWN - TAP SHIFT TO OPEN / CLOSE"},
        {"Mouse2", 1.0f, 0, 0x02, "100%", 10, "MOUSE UP / DOWN - TAP MOUSE2 TO OPEN / CLOSE"},
        {"no key", 1.0f, 0, std::nullopt, "100%", 10, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"},
        {"not a number shows full", std::nanf(""), 0, 0xA4, "100%", 10, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"},
        {"above 1 shows full", 1.7f, 0, 0xA4, "100%", 10, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"},
        {"below 0 shows empty, no fill", -0.3f, 0, 0xA4, "0%", 9, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new picture for each row means no text remembered from the row before.
        MeterPicture picture;
        bool changed = false;
        std::vector<std::string> lines = lines_of(picture.build(open_meter(r.level), r.held, r.key, changed).view());
        // The count tells whether a fill was drawn: 0.004 reads 0% but has its 2 pixel fill and
        // ten lines, while -0.3 has no fill and nine.
        ASSERT_EQ(lines.size(), r.lines);
        EXPECT_EQ(lines[3], label(r.percent, 1212, 166, 34, true, 0xFABA2C));
        EXPECT_EQ(lines.back(), joined_hint(r.hint));
    }
}

TEST(MeterPicture, split_shows_both_levels_side_by_side) {
    // The joined level of 0.9 differs from both sides, so a split layout that used it by mistake
    // would show.
    PressureMeter m = open_meter(0.9f);
    m.split = 1;
    m.left = 0.25f;
    m.right = 1.0f;
    MeterPicture picture;
    bool changed = false;
    std::vector<std::string> lines = lines_of(picture.build(m, 0x101, config::KeyCode{0xA4}, changed).view());
    // Four shared lines (panel, accent, title, closing hint), then eight for each side: name,
    // percentage, five for the bar and a hint. Both triggers are held here, yet the hint about
    // splitting does not appear.
    ASSERT_EQ(lines.size(), 4u + 2 * 8);
    EXPECT_EQ(lines[0], "1053206,0.86,M,680.0,118.0,1240.0,118.0,1240.0,264.0,680.0,264.0");
    EXPECT_EQ(lines[1], "16431660,1.00,M,680.0,118.0,686.0,118.0,686.0,264.0,680.0,264.0");
    EXPECT_EQ(lines[2], label("TRIGGER PRESSURE", 708, 150, 17, false, 0xA5AAB4));
    EXPECT_EQ(lines[3], label("TAP ALT TO CLOSE", 1212, 150, 17, true, 0xA5AAB4));
    EXPECT_EQ(lines[4], label("LEFT", 708, 192, 24, false, 0xF0F0F0));
    EXPECT_EQ(lines[5], label("25%", 942, 193, 30, true, 0xFABA2C));
    // Each side's bar is 234 pixels wide. A quarter is 58.5, so the left fill runs from 708 to
    // 766.5.
    EXPECT_EQ(lines[7], "16431660,1.00,M,708.0,204.0,766.5,204.0,766.5,226.0,708.0,226.0");
    EXPECT_EQ(lines[11], label("MOUSE UP / DOWN", 708, 249, 15, false, 0xA5AAB4));
    EXPECT_EQ(lines[12], label("RIGHT", 978, 192, 24, false, 0xF0F0F0));
    EXPECT_EQ(lines[13], label("100%", 1212, 193, 30, true, 0xFABA2C));
    EXPECT_EQ(lines[15], "16431660,1.00,M,978.0,204.0,1212.0,204.0,1212.0,226.0,978.0,226.0");
    EXPECT_EQ(lines[19], label("MOUSE SIDEWAYS", 978, 249, 15, false, 0xA5AAB4));
}

TEST(MeterPicture, tells_when_the_text_changed_and_is_empty_while_closed) {
    MeterPicture picture;
    bool changed = false;
    PressureMeter m = open_meter(0.5f);
    std::string first(picture.build(m, 0, config::KeyCode{0xA4}, changed).view());
    EXPECT_TRUE(changed);
    // The same inputs give the same text and clear the flag, which the caller can use to skip
    // sending it again.
    EXPECT_EQ(picture.build(m, 0, config::KeyCode{0xA4}, changed).view(), first);
    EXPECT_FALSE(changed);
    m.level = 0.6f;
    EXPECT_NE(picture.build(m, 0, config::KeyCode{0xA4}, changed).view(), first);
    EXPECT_TRUE(changed);
    // Going back to an earlier level counts as a change too: the comparison is with the last text
    // built, not with all texts seen.
    m.level = 0.5f;
    EXPECT_EQ(picture.build(m, 0, config::KeyCode{0xA4}, changed).view(), first);
    EXPECT_TRUE(changed);
    EXPECT_NE(picture.build(m, 0, config::KeyCode{0xA1}, changed).view(), first);  // another key
    EXPECT_TRUE(changed);
    // Closing is a change to the empty text and is reported once; building again while closed
    // reports nothing.
    m.open = 0;
    EXPECT_EQ(picture.build(m, 0, config::KeyCode{0xA1}, changed).view(), "");
    EXPECT_TRUE(changed);
    EXPECT_EQ(picture.build(m, 0, config::KeyCode{0xA1}, changed).view(), "");
    EXPECT_FALSE(changed);
    // Reopening is reported although the picture was empty just before, here straight into the
    // split layout.
    m.open = 1;
    m.split = 1;
    EXPECT_FALSE(picture.build(m, 0, config::KeyCode{0xA1}, changed).empty());
    EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace mx::controls
