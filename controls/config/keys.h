#pragma once
// Key numbers, the names marlinox.ini gives keys and pad inputs, and the
// conversions between key names and key numbers.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/text.h"

namespace mx::config {

// A Windows virtual-key code (0x01..0xFE; the mouse buttons included), or one
// of the wheel's pseudo keys, which the engine holds down per wheel notch.
using KeyCode = std::uint16_t;

inline constexpr KeyCode KEY_WHEEL_UP = 0x100;
inline constexpr KeyCode KEY_WHEEL_DOWN = 0x101;

// The mouse buttons' keys, Mouse1 to Mouse5 (0x03 is no button).
inline constexpr std::array<KeyCode, 5> MOUSE_BUTTON_KEYS = {0x01, 0x02, 0x04, 0x05, 0x06};

constexpr bool is_mouse_button(KeyCode key) {
    for (KeyCode button : MOUSE_BUTTON_KEYS)
        if (key == button) return true;
    return false;
}

struct KeyNameRow {
    std::string_view name;
    KeyCode code;
};

// Order matters: naming a code takes its first row, so 0x1B is "Esc".
// Letters, main-row digits and F1..F24 are named by rule, not here.
inline constexpr std::array<KeyNameRow, 57> KEY_NAMES = {{
    {"Mouse1", 0x01},     {"Mouse2", 0x02},    {"Mouse3", 0x04},     {"Mouse4", 0x05},
    {"Mouse5", 0x06},     {"WheelUp", 0x100},  {"WheelDown", 0x101}, {"Backspace", 0x08},
    {"Tab", 0x09},        {"Enter", 0x0D},     {"Pause", 0x13},      {"CapsLock", 0x14},
    {"Esc", 0x1B},        {"Escape", 0x1B},    {"Space", 0x20},      {"PageUp", 0x21},
    {"PageDown", 0x22},   {"End", 0x23},       {"Home", 0x24},       {"Left", 0x25},
    {"Up", 0x26},         {"Right", 0x27},     {"Down", 0x28},       {"Insert", 0x2D},
    {"Delete", 0x2E},     {"Num0", 0x60},      {"Num1", 0x61},       {"Num2", 0x62},
    {"Num3", 0x63},       {"Num4", 0x64},      {"Num5", 0x65},       {"Num6", 0x66},
    {"Num7", 0x67},       {"Num8", 0x68},      {"Num9", 0x69},       {"NumMul", 0x6A},
    {"NumAdd", 0x6B},     {"NumSub", 0x6D},    {"NumDecimal", 0x6E}, {"NumDiv", 0x6F},
    {"LShift", 0xA0},     {"RShift", 0xA1},    {"LCtrl", 0xA2},      {"RCtrl", 0xA3},
    {"LAlt", 0xA4},       {"RAlt", 0xA5},      {"Semicolon", 0xBA},  {"Equals", 0xBB},
    {"Comma", 0xBC},      {"Minus", 0xBD},     {"Period", 0xBE},     {"Slash", 0xBF},
    {"Grave", 0xC0},      {"LBracket", 0xDB},  {"Backslash", 0xDC},  {"RBracket", 0xDD},
    {"Quote", 0xDE},
}};

enum class PadInputKind : std::uint32_t {
    Button = 0,
    LeftTrigger = 1,
    RightTrigger = 2,
    LeftStick = 3,   // a direction of the left stick
    RightStick = 4,  // a direction of the right stick
};

// `value` is a button's bit number (the game's pad-button number, also the
// bit in the runtime's pad button word) or a stick direction's x as float
// bits; y grows downwards. Triggers carry 0 in both.
struct PadInputRow {
    std::string_view name;
    PadInputKind kind;
    std::uint32_t value;
    float y;

    constexpr std::uint32_t bit() const { return value; }
    constexpr float x() const { return std::bit_cast<float>(value); }
};

namespace detail {
constexpr PadInputRow pad_button(std::string_view name, std::uint32_t bit) {
    return {name, PadInputKind::Button, bit, 0.0f};
}
constexpr PadInputRow pad_stick(std::string_view name, PadInputKind kind, float x, float y) {
    return {name, kind, std::bit_cast<std::uint32_t>(x), y};
}
}  // namespace detail

// Names are unique under ASCII case folding, and so are (kind, value, y), so
// a pad input can be named back from its values.
inline constexpr std::array<PadInputRow, 24> PAD_INPUTS = {{
    detail::pad_button("LB", 2),
    detail::pad_button("RB", 3),
    detail::pad_button("Y", 4),
    detail::pad_button("B", 5),
    detail::pad_button("A", 6),
    detail::pad_button("X", 7),
    detail::pad_button("VIEW", 8),
    detail::pad_button("LS", 9),
    detail::pad_button("RS", 10),
    detail::pad_button("MENU", 11),
    detail::pad_button("UP", 12),
    detail::pad_button("RIGHT", 13),
    detail::pad_button("DOWN", 14),
    detail::pad_button("LEFT", 15),
    {"LT", PadInputKind::LeftTrigger, 0, 0.0f},
    {"RT", PadInputKind::RightTrigger, 0, 0.0f},
    detail::pad_stick("LS_UP", PadInputKind::LeftStick, 0.0f, -1.0f),
    detail::pad_stick("LS_DOWN", PadInputKind::LeftStick, 0.0f, 1.0f),
    detail::pad_stick("LS_LEFT", PadInputKind::LeftStick, -1.0f, 0.0f),
    detail::pad_stick("LS_RIGHT", PadInputKind::LeftStick, 1.0f, 0.0f),
    detail::pad_stick("RS_UP", PadInputKind::RightStick, 0.0f, -1.0f),
    detail::pad_stick("RS_DOWN", PadInputKind::RightStick, 0.0f, 1.0f),
    detail::pad_stick("RS_LEFT", PadInputKind::RightStick, -1.0f, 0.0f),
    detail::pad_stick("RS_RIGHT", PadInputKind::RightStick, 1.0f, 0.0f),
}};

// The first row whose name equals the text under ASCII case folding, or null.
template <class Row, std::size_t N>
const Row* find_row_ignore_case(std::span<const Row, N> rows, std::string_view text) {
    for (const Row& row : rows) {
        if (eq_ignore_ascii_case(row.name, text)) return &row;
    }
    return nullptr;
}
template <class Row, std::size_t N>
const Row* find_row_ignore_case(const std::array<Row, N>& rows, std::string_view text) {
    return find_row_ignore_case(std::span<const Row, N>(rows), text);
}

// The key a name stands for: a letter or digit, F1..F24, or a KEY_NAMES row,
// in any ASCII case, with white space around it ignored.
std::optional<KeyCode> parse_key_name(std::string_view text);

// A name for the key that parse_key_name reads back, or "vk0x.." for a code
// without a name.
String format_key_name(KeyCode code);

}  // namespace mx::config
