#pragma once
// The pressure meter's built-in font: 40 glyphs (A-Z, 0-9, "%", "+", "/",
// "-") as filled outlines, so the meter's movie needs no fonts. Units are
// 1/1000 of the font size, y upwards from the baseline. There are no
// lower-case glyphs: the meter's texts are upper case.

#include <array>
#include <cstdint>
#include <span>

namespace mx::controls {

struct MeterPoint {
    std::int16_t x;
    std::int16_t y;
};

// One closed outline; holes are outlines of their own, cut out by the
// even-odd fill of the movie's drawing calls.
struct MeterContour {
    std::span<const MeterPoint> points;
};

struct MeterGlyph {
    char32_t code;
    std::int16_t advance;  // before the 30 units of spacing every character adds
    std::span<const MeterContour> contours;
};

inline constexpr std::size_t METER_GLYPH_COUNT = 40;
// What a character without a glyph advances, spacing included.
inline constexpr std::int32_t MISSING_GLYPH_ADVANCE = 350;
inline constexpr std::int32_t GLYPH_SPACING = 30;

extern const std::array<MeterGlyph, METER_GLYPH_COUNT> METER_FONT;

// The glyph of a character, or null when the font has none.
const MeterGlyph* find_meter_glyph(char32_t c);

}  // namespace mx::controls
