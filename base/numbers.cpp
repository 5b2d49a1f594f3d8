#include "base/numbers.h"

#include "base/text.h"

#include <bit>
#include <cstddef>
#include <limits>

#include "base/big_uint.h"

namespace mx {
namespace {

// ---- integers ----------------------------------------------------------

int digit_value(char c, unsigned radix) {
    if (c >= '0' && c <= '9') return c - '0';
    if (radix == 16) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

std::string_view tail(std::string_view text, std::size_t from) {
    return std::string_view(text.data() + from, text.size() - from);
}

// [+]digits in `radix`, at most `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, unsigned radix,
                                           std::uint64_t max, bool plus_allowed) {
    std::size_t i = 0;
    if (plus_allowed && i < text.size() && text[i] == '+') ++i;
    if (i == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int d = digit_value(text[i], radix);
        if (d < 0) return std::nullopt;
        if (value > (max - static_cast<unsigned>(d)) / radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(d);
    }
    return value;
}

template <class T>
std::optional<T> read_decimal_unsigned(std::string_view text) {
    auto v = read_unsigned(text, 10, std::numeric_limits<T>::max(), true);
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
}

template <class T>
std::optional<T> read_decimal_signed(std::string_view text) {
    using U = std::make_unsigned_t<T>;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::uint64_t limit =
        std::uint64_t{static_cast<U>(std::numeric_limits<T>::max())} + (negative ? 1 : 0);
    auto magnitude = read_unsigned(tail(text, i), 10, limit, false);
    if (!magnitude) return std::nullopt;
    // Two's complement wrap of the magnitude; exact for the most negative value too.
    U bits = static_cast<U>(*magnitude);
    if (negative) bits = static_cast<U>(U{0} - bits);
    return static_cast<T>(bits);
}

// ---- floats: the text ------------------------------------------------------

enum class FloatWord { Number, Infinity, NotANumber };

struct DecimalText {
    bool negative = false;
    FloatWord word = FloatWord::Number;
    std::string_view integer;   // digits before the point
    std::string_view fraction;  // digits after it
    std::int64_t exponent = 0;  // as written, saturated at EXPONENT_LIMIT
};

// Far beyond any exponent that still matters next to the digit counts a text
// of any real length can shift it by, and far from overflowing 64 bits.
constexpr std::int64_t EXPONENT_LIMIT = std::int64_t{1} << 50;


bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<DecimalText> scan_float(std::string_view text) {
    DecimalText out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        out.negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = tail(text, i);
    if (eq_ignore_ascii_case(rest, "inf") || eq_ignore_ascii_case(rest, "infinity")) {
        out.word = FloatWord::Infinity;
        return out;
    }
    if (eq_ignore_ascii_case(rest, "nan")) {
        out.word = FloatWord::NotANumber;
        return out;
    }
    std::size_t start = i;
    while (i < n && is_digit(text[i])) ++i;
    out.integer = std::string_view(text.data() + start, i - start);
    if (i < n && text[i] == '.') {
        ++i;
        start = i;
        while (i < n && is_digit(text[i])) ++i;
        out.fraction = std::string_view(text.data() + start, i - start);
    }
    if (out.integer.empty() && out.fraction.empty()) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        if (i == n || !is_digit(text[i])) return std::nullopt;
        std::int64_t e = 0;
        for (; i < n && is_digit(text[i]); ++i) {
            if (e < EXPONENT_LIMIT) e = e * 10 + (text[i] - '0');
        }
        if (e > EXPONENT_LIMIT) e = EXPONENT_LIMIT;
        out.exponent = exponent_negative ? -e : e;
    }
    if (i != n) return std::nullopt;
    return out;
}

// ---- floats: the value -----------------------------------------------------

template <class F>
struct FloatFormat;

template <>
struct FloatFormat<double> {
    using Bits = std::uint64_t;
    static constexpr int PRECISION = 53;  // significand bits, the hidden one included
    static constexpr int EXPONENT_BITS = 11;
    // 10^309 and more is infinite; below 10^-324 (under half the least
    // subnormal) is zero. Everything between goes through the rounding.
    static constexpr std::int64_t MAX_DECIMAL_EXPONENT = 308;
    static constexpr std::int64_t MIN_DECIMAL_EXPONENT = -324;
    static constexpr int FAST_MAX_POW10 = 22;
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};

template <>
struct FloatFormat<float> {
    using Bits = std::uint32_t;
    static constexpr int PRECISION = 24;
    static constexpr int EXPONENT_BITS = 8;
    static constexpr std::int64_t MAX_DECIMAL_EXPONENT = 38;
    static constexpr std::int64_t MIN_DECIMAL_EXPONENT = -46;
    static constexpr int FAST_MAX_POW10 = 10;
    static constexpr float POW10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

template <class F>
struct Layout {
    using Bits = typename FloatFormat<F>::Bits;
    static constexpr int P = FloatFormat<F>::PRECISION;
    static constexpr int TOTAL_BITS = static_cast<int>(sizeof(Bits) * 8);
    static constexpr int MAX_BIASED = (1 << FloatFormat<F>::EXPONENT_BITS) - 1;
    static constexpr int BIAS = MAX_BIASED / 2;
    static constexpr int MIN_EXPONENT = 1 - BIAS;  // of the least normal value
    static constexpr Bits SIGN = Bits{1} << (TOTAL_BITS - 1);
    static constexpr Bits INFINITE = Bits{MAX_BIASED} << (P - 1);
    static constexpr Bits QUIET_NAN = INFINITE | (Bits{1} << (P - 2));
};

template <class F>
F from_bits(bool negative, typename Layout<F>::Bits bits) {
    return std::bit_cast<F>(negative ? bits | Layout<F>::SIGN : bits);
}

// Every halfway point between two floats of either type, and the thresholds
// to zero and infinity, has at most 767 significant digits. Digits beyond
// these are folded into one nonzero digit that keeps the text on the same
// side of every such point.
constexpr std::size_t MAX_DIGITS = 800;

// Capacity for the exact path: a quotient of at most 800 digits times 2^56
// over 5^1125, the largest pair the range checks let through (about 2700 bits).
using ExactInt = BigUint<96>;

// Rounds (q + a fraction that is nonzero when `sticky`) * 2^e2 to F.
// q holds at least P + 1 bits, so the bit below the kept ones is in it.
template <class F>
F round_to_float(bool negative, std::uint64_t q, bool sticky, std::int64_t e2) {
    using L = Layout<F>;
    using Bits = typename L::Bits;
    const std::int64_t length = 64 - std::countl_zero(q);
    const std::int64_t top = length - 1 + e2;  // 2^top <= value < 2^(top + 1)
    // Bits of q below the least kept one: fewer kept once the value is subnormal.
    const std::int64_t drop =
        top >= L::MIN_EXPONENT ? length - L::P : (L::MIN_EXPONENT - L::P + 1) - e2;
    std::uint64_t mantissa = 0;
    bool half = false;
    bool rest = sticky;
    if (drop > 64) {
        rest = true;
    } else if (drop == 64) {
        half = (q >> 63) != 0;
        rest = rest || (q << 1) != 0;
    } else {
        mantissa = q >> drop;
        half = ((q >> (drop - 1)) & 1) != 0;
        rest = rest || (q & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0;
    }
    if (half && (rest || (mantissa & 1) != 0)) ++mantissa;
    std::int64_t unit = e2 + drop;  // exponent of the mantissa's last bit
    if (mantissa == (std::uint64_t{1} << L::P)) {
        mantissa >>= 1;
        ++unit;
    }
    const std::uint64_t hidden = std::uint64_t{1} << (L::P - 1);
    if (mantissa < hidden) {
        // Subnormal or zero: the encoding is the mantissa itself.
        return from_bits<F>(negative, static_cast<Bits>(mantissa));
    }
    const std::int64_t biased = unit + (L::P - 1) + L::BIAS;
    if (biased >= L::MAX_BIASED) return from_bits<F>(negative, L::INFINITE);
    Bits bits = static_cast<Bits>((static_cast<std::uint64_t>(biased) << (L::P - 1)) |
                                  (mantissa - hidden));
    return from_bits<F>(negative, bits);
}

// The significant digits of a decimal text: positions [first, first + count)
// of its integer and fraction digits taken as one string.
struct Digits {
    std::string_view integer;
    std::string_view fraction;
    char at(std::size_t i) const {
        return i < integer.size() ? integer[i] : fraction[i - integer.size()];
    }
    std::size_t size() const { return integer.size() + fraction.size(); }
};

// digits * 10^e10, exactly: value = n / m * 2^e10 with n = digits * 5^e10 or
// m = 5^-e10, scaled by 2^sh so that the quotient has P + 2 or P + 3 bits.
template <class F>
F convert_exact(bool negative, const Digits& digits, std::size_t first, std::size_t count,
                std::int64_t e10) {
    constexpr std::uint32_t POW10[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
    const std::size_t kept = count > MAX_DIGITS ? MAX_DIGITS : count;
    ExactInt n;
    for (std::size_t i = 0; i < kept;) {
        std::size_t chunk = kept - i < 9 ? kept - i : 9;
        std::uint32_t value = 0;
        for (std::size_t j = 0; j < chunk; ++j)
            value = value * 10 + static_cast<std::uint32_t>(digits.at(first + i + j) - '0');
        n.mul_add(POW10[chunk], value);
        i += chunk;
    }
    if (kept < count) {
        // The dropped digits end in a nonzero one (trailing zeros were cut).
        n.mul_add(10, 1);
        e10 += static_cast<std::int64_t>(count - kept) - 1;
    }
    ExactInt m(1);
    if (e10 >= 0) n.mul_pow5(static_cast<std::uint64_t>(e10));
    else m.mul_pow5(static_cast<std::uint64_t>(-e10));
    const std::int64_t spread = static_cast<std::int64_t>(n.bit_length()) -
                                static_cast<std::int64_t>(m.bit_length());
    const std::int64_t sh = Layout<F>::P + 2 - spread;
    if (sh > 0) n.shl(static_cast<std::size_t>(sh));
    else m.shl(static_cast<std::size_t>(-sh));
    const std::uint64_t q = n.div_rem_small_quotient(m);
    return round_to_float<F>(negative, q, !n.is_zero(), e10 - sh);
}

template <class F>
F to_float(const DecimalText& text) {
    using Fmt = FloatFormat<F>;
    using L = Layout<F>;
    if (text.word == FloatWord::Infinity) return from_bits<F>(text.negative, L::INFINITE);
    if (text.word == FloatWord::NotANumber) return from_bits<F>(text.negative, L::QUIET_NAN);

    const Digits digits{text.integer, text.fraction};
    const std::size_t total = digits.size();
    std::size_t first = 0;
    while (first < total && digits.at(first) == '0') ++first;
    if (first == total) return from_bits<F>(text.negative, 0);
    std::size_t last = total - 1;
    while (digits.at(last) == '0') --last;
    const std::size_t count = last - first + 1;
    // value = (digits first..last) * 10^e10, and 10^(magnitude-1) <= value < 10^magnitude
    const std::int64_t e10 = text.exponent + static_cast<std::int64_t>(text.integer.size()) -
                             1 - static_cast<std::int64_t>(last);
    const std::int64_t magnitude = static_cast<std::int64_t>(count) + e10;
    if (magnitude - 1 > Fmt::MAX_DECIMAL_EXPONENT) return from_bits<F>(text.negative, L::INFINITE);
    if (magnitude <= Fmt::MIN_DECIMAL_EXPONENT) return from_bits<F>(text.negative, 0);

    // Exact operands give one correctly rounded operation.
    if (count <= 19 && e10 >= -Fmt::FAST_MAX_POW10 && e10 <= Fmt::FAST_MAX_POW10) {
        std::uint64_t w = 0;
        for (std::size_t i = first; i <= last; ++i)
            w = w * 10 + static_cast<std::uint64_t>(digits.at(i) - '0');
        if (w <= (std::uint64_t{1} << L::P)) {
            F x = static_cast<F>(static_cast<std::int64_t>(w));
            x = e10 >= 0 ? x * Fmt::POW10[e10] : x / Fmt::POW10[-e10];
            return text.negative ? -x : x;
        }
    }
    return convert_exact<F>(text.negative, digits, first, count, e10);
}

template <class F>
std::optional<F> read_float(std::string_view text) {
    auto scanned = scan_float(text);
    if (!scanned) return std::nullopt;
    return to_float<F>(*scanned);
}

}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    return read_decimal_unsigned<std::uint64_t>(text);
}
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    return read_decimal_unsigned<std::uint32_t>(text);
}
std::optional<std::uint16_t> parse_u16(std::string_view text) {
    return read_decimal_unsigned<std::uint16_t>(text);
}
std::optional<std::uint8_t> parse_u8(std::string_view text) {
    return read_decimal_unsigned<std::uint8_t>(text);
}
std::optional<std::int64_t> parse_i64(std::string_view text) {
    return read_decimal_signed<std::int64_t>(text);
}
std::optional<std::int32_t> parse_i32(std::string_view text) {
    return read_decimal_signed<std::int32_t>(text);
}

std::optional<std::uint64_t> parse_hex_u64(std::string_view text) {
    return read_unsigned(text, 16, std::numeric_limits<std::uint64_t>::max(), true);
}
std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
    auto v = read_unsigned(text, 16, std::numeric_limits<std::uint32_t>::max(), true);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}
std::optional<std::uint64_t> parse_hex_digits_u64(std::string_view text) {
    return read_unsigned(text, 16, std::numeric_limits<std::uint64_t>::max(), false);
}

std::string_view strip_hex_prefixes(std::string_view text) {
    std::size_t i = 0;
    while (text.size() - i >= 2 && text[i] == '0' && text[i + 1] == 'x') i += 2;
    return tail(text, i);
}

std::optional<float> parse_f32(std::string_view text) { return read_float<float>(text); }
std::optional<double> parse_f64(std::string_view text) { return read_float<double>(text); }

}  // namespace mx
