#pragma once
// Exact binary-to-decimal conversion of floating-point values, done with
// big-integer arithmetic over the value's exact binary expansion, so no
// digit ever depends on the C library or on rounding in floating point.

#include <cstddef>
#include <cstdint>

namespace mx::decimal {

// The fewest significant digits that read back (round to nearest, ties to
// even) as the same value: value = 0.DIGITS x 10^point.
struct ShortestDigits {
    char digits[17];
    std::uint8_t count;
    std::int16_t point;
};

// v must be finite and greater than zero.
ShortestDigits shortest(float v);
ShortestDigits shortest(double v);

// Room for the digits `fixed` may write: a double's exact value has at most
// 309 integer digits, or 16 significant digits before 1074 fraction digits.
inline constexpr std::size_t FIXED_DIGITS_MAX = 1104;

struct FixedDigits {
    std::size_t count;           // digits written, no leading zeros ("0" for zero)
    std::uint32_t fraction;      // how many of them lie after the decimal point
};

// v rounded to `precision` fraction digits, ties to even, from its exact
// value. Writes the digits of round(v x 10^f) to out, where f = min(precision,
// the number of fraction digits v's exact value has); the caller appends
// precision - f zeros. v must be finite and not negative (a sign is the
// caller's); out holds FIXED_DIGITS_MAX bytes.
FixedDigits fixed(double v, std::uint32_t precision, char* out);

}  // namespace mx::decimal
