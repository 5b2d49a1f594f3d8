#pragma once
// The pressure meter's picture as a draw text: one filled shape a line,
// "colour,alpha" then outlines (",M" and points), coordinates in the meter
// movie's 1920 x 1080 stage, y downwards. The movie's one method paints it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/string.h"
#include "controls/config/keys.h"

namespace mx::controls {

struct PressureMeter;

// Each appends one shape (a bar: five), after a line feed when the text is
// not empty.
void draw_rect(String& text, std::uint32_t colour, float alpha, float x0, float y0, float x1, float y1);
// The label's glyphs in METER_FONT at size `size`, (x, baseline_y) its
// start, or its end when right-aligned. A character without a glyph only
// advances.
void draw_label(String& text, std::uint32_t colour, std::string_view label, float x, float baseline_y, float size,
                bool right_aligned);
// Background, the filled part (none under half a pixel) and ticks at 25, 50
// and 75 percent.
void draw_level_bar(String& text, float level, float x0, float x1, float y0, float y1);

// The pressure key as the meter's hint lines show it: its label upper-cased,
// since the font has no lower-case glyphs ("Alt" reads "ALT").
String meter_key_label(std::optional<config::KeyCode> key);

// The meter's picture, kept shape by shape: a shape whose inputs did not
// change since the previous frame keeps its text, so an open meter that
// does not move formats nothing.
class MeterPicture {
public:
    // The draw text for this meter (empty when it is closed); `changed`
    // tells whether it differs from what the previous call returned.
    const String& build(const PressureMeter& meter, std::uint16_t trigger_buttons_held,
                        std::optional<config::KeyCode> key, bool& changed);
    const String& text() const { return text_; }

private:
    struct Shape {
        bool built = false;
        std::uint64_t key = 0;
        String text;
    };
    static constexpr std::size_t JOINED_SHAPES = 6;
    static constexpr std::size_t SPLIT_SHAPES = 12;
    enum class Layout : std::uint8_t { None, Closed, Joined, Split };

    bool refresh_key_label(std::optional<config::KeyCode> key);
    bool build_joined(const PressureMeter& meter, std::uint16_t trigger_buttons_held);
    bool build_split(const PressureMeter& meter);
    void join(std::size_t first, std::size_t count);

    Shape shapes_[JOINED_SHAPES + SPLIT_SHAPES];
    Layout layout_ = Layout::None;
    bool have_key_ = false;
    std::uint32_t key_code_ = 0;  // 0x10000: no pressure key
    std::uint32_t key_version_ = 0;
    String key_label_;
    String text_;
    String scratch_;
};

}  // namespace mx::controls
