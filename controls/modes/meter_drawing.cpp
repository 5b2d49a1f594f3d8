/*
 * Draws the pressure meter as text, one shape per line: a decimal colour, an alpha, then contours
 * that each open with M and list their points. MeterPicture::build picks the layout, refreshes the
 * key's label and lets build_joined or build_split redraw the shapes whose inputs changed; join
 * then strings that layout's shapes together. The finished text and the shapes are kept between
 * calls, so an unchanged meter costs a few comparisons and reports `changed` as false. The free
 * drawing functions append to whatever text they are given.
 */
#include "controls/modes/meter_drawing.h"

#include <bit>
#include <cmath>

#include "base/format.h"
#include "base/text.h"
#include "controls/input/key_label.h"
#include "controls/modes/meter_font.h"
#include "controls/modes/pressure_meter.h"

namespace mx::controls {
namespace {

constexpr std::uint32_t PANEL = 0x101216;
constexpr std::uint32_t ACCENT = 0xFABA2C;
constexpr std::uint32_t TITLE = 0xF0F0F0;
constexpr std::uint32_t HINT = 0xA5AAB4;
constexpr std::uint32_t BAR = 0x2C303A;
constexpr float PANEL_ALPHA = 0.86f;

// What "{:.1}" and "{:.2}" write for an f32 (ties to even on the exact
// value, the sign from the sign bit), without the formatter's general
// machinery: a picture holds thousands of coordinates. The scaled value is
// exact in a double (24 bits of mantissa times 100 need 31).
void append_fixed(String& out, float v, unsigned places) {
    double magnitude = std::fabs(static_cast<double>(v));
    // Written as a negation so that NaN also takes the general formatter, along with infinities
    // and huge values; the cast to an integer below needs a bounded number.
    if (!(magnitude < 1e9)) {
        if (places == 1)
            format_append(out, "{:.1}", v);
        else
            format_append(out, "{:.2}", v);
        return;
    }
    double scaled = magnitude * (places == 1 ? 10.0 : 100.0);
    auto whole = static_cast<std::uint64_t>(scaled);
    double rest = scaled - static_cast<double>(whole);
    // With one place, 0.25 scales to 2.5 and stays at the even 2, giving 0.2, while 0.75 scales to
    // 7.5 and goes up to 8, giving 0.8.
    if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0)) ++whole;
    char digits[24];
    std::size_t n = 0;
    // Digits come out lowest first. The loop goes on until there is one more digit than places, so
    // 5 with two places becomes 0.05 rather than .05.
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0 || n <= places);
    char text[26];
    std::size_t len = 0;
    if (std::signbit(v)) text[len++] = '-';
    // Index `places` holds the units digit, so the point follows it.
    for (std::size_t i = n; i-- > 0;) {
        text[len++] = digits[i];
        if (i == places) text[len++] = '.';
    }
    out.append(std::string_view(text, len));
}

// The newline goes before a shape, not after it, so one text can hold several shapes without a
// blank line at its end.
void start_shape(String& text, std::uint32_t colour, float alpha) {
    if (!text.empty()) text.push_back('\n');
    format_append(text, "{},", colour);
    append_fixed(text, alpha, 2);
}

void append_point(String& text, float x, float y) {
    text.push_back(',');
    append_fixed(text, x, 1);
    text.push_back(',');
    append_fixed(text, y, 1);
}

// Not finite reads as full, as the published scales do.
float shown_level(float level) {
    if (!std::isfinite(level)) return 1.0f;
    return level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
}

// "50%": the level's percentage (the level already shown_level'd).
void percent_label(String& out, float level) {
    out.clear();
    format_append(out, "{}%", pressure_pct(level));
}

}  // namespace

void draw_rect(String& text, std::uint32_t colour, float alpha, float x0, float y0, float x1, float y1) {
    start_shape(text, colour, alpha);
    text.append(",M");
    append_point(text, x0, y0);
    append_point(text, x1, y0);
    append_point(text, x1, y1);
    append_point(text, x0, y1);
}

// Glyph measures are in thousandths of `size`: 500 at size 26 is 13 units. The whole label is one
// shape, with one contour after another. When right-aligned, `x` is the right edge.
void draw_label(String& text, std::uint32_t colour, std::string_view label, float x, float baseline_y, float size,
                bool right_aligned) {
    if (right_aligned) {
        std::int64_t width = 0;
        // This pass must add up the same advances as the drawing pass below, or the right edge
        // drifts.
        for (std::size_t at = 0; at < label.size();) {
            CodePoint c = next_code_point(label.substr(at));
            at += c.length;
            const MeterGlyph* glyph = find_meter_glyph(c.value);
            width += glyph ? glyph->advance + GLYPH_SPACING : MISSING_GLYPH_ADVANCE;
        }
        // The spacing after the last glyph is not part of the visible width; an empty label stays
        // at 0.
        width = width > GLYPH_SPACING ? width - GLYPH_SPACING : 0;
        x -= static_cast<float>(width) * size / 1000.0f;
    }
    start_shape(text, colour, 1.0f);
    for (std::size_t at = 0; at < label.size();) {
        CodePoint c = next_code_point(label.substr(at));
        at += c.length;
        const MeterGlyph* glyph = find_meter_glyph(c.value);
        if (glyph == nullptr) {
            x += static_cast<float>(MISSING_GLYPH_ADVANCE) * size / 1000.0f;
            continue;
        }
        // Font points count upwards from the baseline while the picture's y grows downwards, hence
        // the subtraction.
        for (const MeterContour& contour : glyph->contours) {
            text.append(",M");
            for (MeterPoint p : contour.points)
                append_point(text, x + static_cast<float>(p.x) * size / 1000.0f,
                             baseline_y - static_cast<float>(p.y) * size / 1000.0f);
        }
        x += static_cast<float>(glyph->advance + GLYPH_SPACING) * size / 1000.0f;
    }
}

// Expects a level already limited to 0..1, as nothing here keeps the fill inside the bar. From 708
// to 1212, level 0.5 fills up to 960.
void draw_level_bar(String& text, float level, float x0, float x1, float y0, float y1) {
    draw_rect(text, BAR, 1.0f, x0, y0, x1, y1);
    float w = x1 - x0;
    float fill_x = x0 + level * w;
    // A fill of half a unit or less is left out, so an empty bar is the track and its marks alone.
    if (fill_x > x0 + 0.5f) draw_rect(text, ACCENT, 1.0f, x0, y0, fill_x, y1);
    // The quarter marks use the panel's colour and come after the fill, which makes them look like
    // gaps in it.
    for (float f : {0.25f, 0.5f, 0.75f}) {
        float t = x0 + f * w;
        draw_rect(text, PANEL, 1.0f, t - 1.5f, y0, t + 1.5f, y1);
    }
}

String meter_key_label(std::optional<config::KeyCode> key) {
    String name = key ? config::format_key_name(*key) : String();
    return to_ascii_upper(pressure_key_label(name.view()));
}

// ---- the picture, shape by shape ----------------------------------------------

bool MeterPicture::refresh_key_label(std::optional<config::KeyCode> key) {
    // 0x10000 stands for no key, so going from that key to none, or back, counts as a change.
    std::uint32_t code = key ? *key : 0x10000u;
    if (have_key_ && code == key_code_) return false;
    have_key_ = true;
    key_code_ = code;
    key_label_ = meter_key_label(key);
    // Shapes that show the label use this version as their redraw key; without the step up they
    // would keep the old name.
    ++key_version_;
    return true;
}

// Returns a reference to the picture's own text, which the next call may rewrite. `changed` tells
// whether the text differs in layout or shapes from the previous call; a meter that stays closed
// reports no change.
const String& MeterPicture::build(const PressureMeter& meter, std::uint16_t trigger_buttons_held,
                                  std::optional<config::KeyCode> key, bool& changed) {
    Layout layout = meter.open == 0 ? Layout::Closed : (meter.split != 0 ? Layout::Split : Layout::Joined);
    changed = layout != layout_;
    layout_ = layout;
    if (layout == Layout::Closed) {
        text_.clear();
        return text_;
    }
    refresh_key_label(key);
    // Must run even when the layout has just changed: the other layout's cached shapes may be out
    // of date and are joined right after.
    bool shapes_changed = layout == Layout::Joined ? build_joined(meter, trigger_buttons_held) : build_split(meter);
    if (changed || shapes_changed) {
        changed = true;
        if (layout == Layout::Joined)
            join(0, JOINED_SHAPES);
        else
            join(JOINED_SHAPES, SPLIT_SHAPES);
    }
    return text_;
}

// The two layouts sit side by side in shapes_, the joined one first, and index order is the order
// in the text.
void MeterPicture::join(std::size_t first, std::size_t count) {
    text_.clear();
    for (std::size_t i = first; i < first + count; ++i) {
        if (shapes_[i].text.empty()) continue;
        if (!text_.empty()) text_.push_back('\n');
        text_.append(shapes_[i].text.view());
    }
}

// A shape is redrawn only when its key (what it is drawn from) changed.
template <class Shape, class Draw>
void reshape(Shape& s, std::uint64_t key, bool& any, Draw&& draw) {
    // `built` is needed because fixed shapes use key 0, which a new shape could match by accident.
    // Everything variable that `draw` uses must be reflected in `key`, or the shape goes stale.
    // `any` is set but not cleared here, so one flag can gather a whole series of calls.
    if (s.built && s.key == key) return;
    s.text.clear();
    draw(s.text);
    s.built = true;
    s.key = key;
    any = true;
}

bool MeterPicture::build_joined(const PressureMeter& meter, std::uint16_t held) {
    bool any = false;
    float level = shown_level(meter.level);
    std::uint64_t level_key = std::bit_cast<std::uint32_t>(level);
    // An exact comparison: a further bit in `held` would make this false.
    bool both = held == (LEFT_TRIGGER_HELD | RIGHT_TRIGGER_HELD);
    reshape(shapes_[0], 0, any, [](String& text) { draw_rect(text, PANEL, PANEL_ALPHA, 680, 118, 1240, 250); });
    reshape(shapes_[1], 0, any, [](String& text) { draw_rect(text, ACCENT, 1.0f, 680, 118, 686, 250); });
    reshape(shapes_[2], 0, any, [](String& text) { draw_label(text, TITLE, "TRIGGER PRESSURE", 708, 164, 26, false); });
    // Keyed by the whole percentage, so small moves that redraw the bar can leave this label
    // alone. scratch_ is shared between shapes and is used up before the next one fills it.
    reshape(shapes_[3], static_cast<std::uint32_t>(pressure_pct(level)), any, [&](String& text) {
        percent_label(scratch_, level);
        draw_label(text, ACCENT, scratch_.view(), 1212, 166, 34, true);
    });
    reshape(shapes_[4], level_key, any, [&](String& text) { draw_level_bar(text, level, 708, 1212, 182, 206); });
    // The version shifted left is even, so it cannot collide with the 1 for both triggers; version
    // 3 gives 6.
    reshape(shapes_[5], both ? 1 : std::uint64_t{key_version_} << 1, any, [&](String& text) {
        if (both) {
            draw_label(text, HINT, "BOTH TRIGGERS - MOVE SIDEWAYS TO SPLIT", 708, 234, 17, false);
        } else {
            scratch_.clear();
            scratch_.append("MOUSE UP / DOWN - TAP ");
            scratch_.append(key_label_.view());
            scratch_.append(" TO OPEN / CLOSE");
            draw_label(text, HINT, scratch_.view(), 708, 234, 17, false);
        }
    });
    return any;
}

bool MeterPicture::build_split(const PressureMeter& meter) {
    bool any = false;
    // Split shapes start after the joined ones, so neither layout overwrites the other's cache.
    constexpr std::size_t S = JOINED_SHAPES;
    reshape(shapes_[S + 0], 0, any, [](String& text) { draw_rect(text, PANEL, PANEL_ALPHA, 680, 118, 1240, 264); });
    reshape(shapes_[S + 1], 0, any, [](String& text) { draw_rect(text, ACCENT, 1.0f, 680, 118, 686, 264); });
    reshape(shapes_[S + 2], 0, any,
            [](String& text) { draw_label(text, HINT, "TRIGGER PRESSURE", 708, 150, 17, false); });
    reshape(shapes_[S + 3], key_version_, any, [&](String& text) {
        scratch_.clear();
        scratch_.append("TAP ");
        scratch_.append(key_label_.view());
        scratch_.append(" TO CLOSE");
        draw_label(text, HINT, scratch_.view(), 1212, 150, 17, true);
    });
    static constexpr std::string_view NAMES[2] = {"LEFT", "RIGHT"};
    static constexpr std::string_view MOTIONS[2] = {"MOUSE UP / DOWN", "MOUSE SIDEWAYS"};
    for (std::size_t i = 0; i < 2; ++i) {
        // The columns start at 708 and 978; each is 234 wide, so the right one ends at 1212, level
        // with the close hint's right edge.
        float x = 708.0f + 270.0f * static_cast<float>(i);
        float level = shown_level(i == 0 ? meter.left : meter.right);
        std::uint64_t level_key = std::bit_cast<std::uint32_t>(level);
        // Four shapes per column after the four common ones: offsets 4 to 7, then 8 to 11.
        // SPLIT_SHAPES has to cover all twelve.
        std::size_t at = S + 4 + 4 * i;
        reshape(shapes_[at + 0], 0, any, [&](String& text) { draw_label(text, TITLE, NAMES[i], x, 192, 24, false); });
        reshape(shapes_[at + 1], static_cast<std::uint32_t>(pressure_pct(level)), any, [&](String& text) {
            percent_label(scratch_, level);
            draw_label(text, ACCENT, scratch_.view(), x + 234, 193, 30, true);
        });
        reshape(shapes_[at + 2], level_key, any,
                [&](String& text) { draw_level_bar(text, level, x, x + 234, 204, 226); });
        reshape(shapes_[at + 3], 0, any, [&](String& text) { draw_label(text, HINT, MOTIONS[i], x, 249, 15, false); });
    }
    return any;
}

}  // namespace mx::controls
