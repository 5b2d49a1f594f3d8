#pragma once
// Readers of the numbers in marlinox.ini, the action table and the game's
// prompt tokens. Each reads the whole text: no blanks around it, nothing after
// it; callers trim first where their format allows blanks. A text that is not
// exactly one number of the kind gives none.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mx {

// Decimal integers: one optional leading "+" (the signed readers also take one
// "-"), then one or more ASCII digits, leading zeros allowed ("+007" is 7). A
// value that does not fit the type gives none, never a wrapped or clamped one;
// "-0" is no unsigned number.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::uint8_t> parse_u8(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);

// Hexadecimal integers: one optional leading "+", then one or more digits
// 0-9, a-f, A-F; no prefix ("0x1f" gives none, see strip_hex_prefixes). A value
// that does not fit gives none; leading zeros do not count against the width.
std::optional<std::uint64_t> parse_hex_u64(std::string_view text);
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);

// Bare hexadecimal digits (no sign), as in the kernel's memory-map lines.
std::optional<std::uint64_t> parse_hex_digits_u64(std::string_view text);

// The text after every leading "0x" (lower-case x only): "0x0x1F" gives "1F".
std::string_view strip_hex_prefixes(std::string_view text);

// Floats in the usual decimal notation:
//   [+|-] ( digits [ "." [digits] ] | "." digits ) [ (e|E) [+|-] digits ]
//   [+|-] ( inf | infinity | nan ), the words in any case.
// The result is the value correctly rounded to the type (to nearest, ties to
// even), from the exact decimal however many digits it has; a value too large
// for the type gives infinity, one too small zero, both with the written sign.
std::optional<float> parse_f32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

}  // namespace mx
