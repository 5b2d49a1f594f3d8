/*
 * Turns the raw point, contour and glyph tables into METER_FONT at compile time: a glyph holds a
 * span of contours and a contour a span of points, so no outline is copied or allocated. Lookups
 * go through a separate index from character code to glyph position.
 */
#include "controls/modes/meter_font.h"

#include "meter_font_glyphs.h"

namespace mx::controls {
namespace {

namespace data = meter_font_data;

constexpr std::size_t CONTOUR_COUNT = std::size(data::CONTOURS);
static_assert(std::size(data::GLYPHS) == METER_GLYPH_COUNT);

// A row holds the first point's index and the point count: {12, 4} would cover points 12 to 15.
constexpr std::array<MeterContour, CONTOUR_COUNT> make_contours() {
    std::array<MeterContour, CONTOUR_COUNT> out{};
    for (std::size_t i = 0; i < CONTOUR_COUNT; ++i)
        out[i].points = std::span<const MeterPoint>(data::POINTS + data::CONTOURS[i][0], data::CONTOURS[i][1]);
    return out;
}

constinit const std::array<MeterContour, CONTOUR_COUNT> CONTOURS = make_contours();

constexpr std::array<MeterGlyph, METER_GLYPH_COUNT> make_font() {
    std::array<MeterGlyph, METER_GLYPH_COUNT> out{};
    for (std::size_t i = 0; i < METER_GLYPH_COUNT; ++i) {
        const auto& row = data::GLYPHS[i];
        out[i].code = static_cast<char32_t>(row[0]);
        out[i].advance = static_cast<std::int16_t>(row[1]);
        out[i].contours = std::span<const MeterContour>(CONTOURS.data() + row[2], static_cast<std::size_t>(row[3]));
    }
    return out;
}

// Every glyph is ASCII: a table by code gives the glyph in one load.
constexpr std::array<std::int8_t, 128> make_index() {
    std::array<std::int8_t, 128> out{};
    // -1 marks a code without a glyph, because 0 is a real position.
    for (auto& v : out) v = -1;
    for (std::size_t i = 0; i < METER_GLYPH_COUNT; ++i)
        out[static_cast<std::size_t>(data::GLYPHS[i][0])] = static_cast<std::int8_t>(i);
    return out;
}

constinit const std::array<std::int8_t, 128> GLYPH_INDEX = make_index();

}  // namespace

constinit const std::array<MeterGlyph, METER_GLYPH_COUNT> METER_FONT = make_font();

const MeterGlyph* find_meter_glyph(char32_t c) {
    // The size test comes first, so a code of 128 or more never indexes the table.
    if (c >= GLYPH_INDEX.size() || GLYPH_INDEX[c] < 0) return nullptr;
    return &METER_FONT[static_cast<std::size_t>(GLYPH_INDEX[c])];
}

}  // namespace mx::controls
