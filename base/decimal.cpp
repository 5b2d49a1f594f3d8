#include "base/decimal.h"

#include <bit>
#include <cstdint>

#include "base/panic.h"

namespace mx::decimal {
namespace {

// Non-negative big integer with a fixed capacity of 32-bit limbs, least
// significant first. Only the operations the two conversions need.
template <std::size_t N>
class BigInt {
public:
    void set(std::uint64_t v) {
        size_ = 0;
        while (v != 0) {
            limbs_[size_++] = static_cast<std::uint32_t>(v);
            v >>= 32;
        }
    }
    bool is_zero() const { return size_ == 0; }
    bool is_odd() const { return size_ != 0 && (limbs_[0] & 1) != 0; }

    void shift_left(std::uint32_t bits) {
        if (size_ == 0) return;
        std::size_t words = bits / 32;
        std::uint32_t rest = bits % 32;
        MX_ASSERT(size_ + words + 1 <= N);
        if (rest == 0) {
            for (std::size_t i = size_; i-- > 0;) limbs_[i + words] = limbs_[i];
        } else {
            // Top down, so every limb is read before its slot is written.
            for (std::size_t i = size_ + 1; i-- > 0;) {
                std::uint32_t hi = i < size_ ? limbs_[i] << rest : 0;
                std::uint32_t lo = i > 0 ? limbs_[i - 1] >> (32 - rest) : 0;
                limbs_[i + words] = hi | lo;
            }
            ++size_;
        }
        for (std::size_t i = 0; i < words; ++i) limbs_[i] = 0;
        size_ += words;
        trim();
    }

    void shift_right(std::uint32_t bits) {
        std::size_t words = bits / 32;
        std::uint32_t rest = bits % 32;
        if (words >= size_) {
            size_ = 0;
            return;
        }
        std::size_t n = size_ - words;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t lo = limbs_[i + words] >> rest;
            std::uint32_t hi = rest != 0 && i + words + 1 < size_ ? limbs_[i + words + 1] << (32 - rest) : 0;
            limbs_[i] = lo | hi;
        }
        size_ = n;
        trim();
    }

    bool bit(std::uint32_t index) const {
        std::size_t word = index / 32;
        return word < size_ && ((limbs_[word] >> (index % 32)) & 1) != 0;
    }
    // Whether any bit below `index` is set.
    bool any_below(std::uint32_t index) const {
        std::size_t word = index / 32;
        for (std::size_t i = 0; i < word && i < size_; ++i)
            if (limbs_[i] != 0) return true;
        if (word < size_ && index % 32 != 0) return (limbs_[word] & ((1u << (index % 32)) - 1)) != 0;
        return false;
    }

    void mul_small(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint64_t t = static_cast<std::uint64_t>(limbs_[i]) * m + carry;
            limbs_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) {
            MX_ASSERT(size_ < N);
            limbs_[size_++] = static_cast<std::uint32_t>(carry);
        }
    }

    void mul_pow10(std::uint32_t p) {
        constexpr std::uint32_t POW10[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};
        while (p >= 9) {
            mul_small(POW10[9]);
            p -= 9;
        }
        if (p != 0) mul_small(POW10[p]);
    }

    void add(const BigInt& o) {
        std::size_t n = size_ > o.size_ ? size_ : o.size_;
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t t = carry;
            if (i < size_) t += limbs_[i];
            if (i < o.size_) t += o.limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        size_ = n;
        if (carry != 0) {
            MX_ASSERT(size_ < N);
            limbs_[size_++] = static_cast<std::uint32_t>(carry);
        }
    }

    void add_one() {
        for (std::size_t i = 0; i < size_; ++i) {
            if (++limbs_[i] != 0) return;
        }
        MX_ASSERT(size_ < N);
        limbs_[size_++] = 1;
    }

    // Requires *this >= o.
    void sub(const BigInt& o) {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint64_t sub = borrow + (i < o.size_ ? o.limbs_[i] : 0);
            std::uint64_t cur = limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(cur - sub);
            borrow = cur < sub ? 1 : 0;
        }
        trim();
    }

    // Divides in place; returns the remainder.
    std::uint32_t div_small(std::uint32_t d) {
        std::uint64_t rem = 0;
        for (std::size_t i = size_; i-- > 0;) {
            std::uint64_t cur = (rem << 32) | limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(cur / d);
            rem = cur % d;
        }
        trim();
        return static_cast<std::uint32_t>(rem);
    }

    friend int compare(const BigInt& a, const BigInt& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (std::size_t i = a.size_; i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    void trim() {
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    std::uint32_t limbs_[N];
    std::size_t size_ = 0;
};

// Compares a + b with c.
template <std::size_t N>
int compare_sum(const BigInt<N>& a, const BigInt<N>& b, const BigInt<N>& c) {
    BigInt<N> sum = a;
    sum.add(b);
    return compare(sum, c);
}

int bit_length(std::uint64_t v) { return 64 - std::countl_zero(v); }

// floor(b x log10(2)) for |b| well beyond any exponent used here.
int floor_log10_pow2(int b) {
    return static_cast<int>((static_cast<std::int64_t>(b) * 1292913986) >> 32);
}

// Free-format shortest digit generation over exact integers: v = f x 2^e is
// scaled to r / s, the gaps to the halfway points of its neighbours to
// m_plus / s and m_minus / s; digits are produced until the rest falls
// inside the gap, so the digits read back as v and no shorter ones do.
// lower_closer: the lower neighbour is half as far (f is a power of two at
// the bottom of its binade). When f is even, a reader rounding ties to even
// takes the halfway points themselves to v, so the bounds are inclusive.
ShortestDigits shortest_digits(std::uint64_t f, int e, bool lower_closer) {
    // 2^1076 x 10^17 bounds every quantity for doubles: 40 limbs are plenty.
    using Big = BigInt<40>;
    Big r, s, m_plus, m_minus;
    r.set(f);
    s.set(1);
    m_plus.set(1);
    m_minus.set(1);
    int shift = lower_closer ? 2 : 1;
    if (e >= 0) {
        r.shift_left(static_cast<std::uint32_t>(e + shift));
        s.shift_left(static_cast<std::uint32_t>(shift));
        m_plus.shift_left(static_cast<std::uint32_t>(e + shift - 1));
        m_minus.shift_left(static_cast<std::uint32_t>(e));
    } else {
        r.shift_left(static_cast<std::uint32_t>(shift));
        s.shift_left(static_cast<std::uint32_t>(shift - e));
        m_plus.shift_left(static_cast<std::uint32_t>(shift - 1));
    }
    const bool inclusive = (f & 1) == 0;

    // An estimate never above the true decimal exponent, then fixed up.
    int k = floor_log10_pow2(e + bit_length(f) - 1) - 1;
    if (k >= 0) {
        s.mul_pow10(static_cast<std::uint32_t>(k));
    } else {
        r.mul_pow10(static_cast<std::uint32_t>(-k));
        m_plus.mul_pow10(static_cast<std::uint32_t>(-k));
        m_minus.mul_pow10(static_cast<std::uint32_t>(-k));
    }
    for (;;) {
        int c = compare_sum(r, m_plus, s);
        if (inclusive ? c < 0 : c <= 0) break;
        s.mul_small(10);
        ++k;
    }

    ShortestDigits out{};
    out.point = static_cast<std::int16_t>(k);
    std::uint8_t digits[sizeof(out.digits)];
    std::size_t n = 0;
    for (;;) {
        r.mul_small(10);
        m_plus.mul_small(10);
        m_minus.mul_small(10);
        std::uint8_t d = 0;
        while (compare(r, s) >= 0) {
            r.sub(s);
            ++d;
        }
        int lc = compare(r, m_minus);
        bool low = inclusive ? lc <= 0 : lc < 0;
        int hc = compare_sum(r, m_plus, s);
        bool high = inclusive ? hc >= 0 : hc > 0;
        bool last = low || high || n + 1 == sizeof(out.digits);
        if (!last) {
            digits[n++] = d;
            continue;
        }
        if (low && !high) {
            // truncation stays inside the gap
        } else if (high && !low) {
            ++d;
        } else {
            // Both ends qualify (or the digit budget ran out): the closer one,
            // ties to the even digit.
            Big twice = r;
            twice.shift_left(1);
            int t = compare(twice, s);
            if (t > 0 || (t == 0 && (d & 1) != 0)) ++d;
        }
        digits[n++] = d;
        break;
    }
    // Rounding up never makes a 10 once a digit stopped inside the gap; only
    // the digit budget could force one, so the carry is kept for safety.
    for (std::size_t i = n - 1; i > 0 && digits[i] == 10; --i) {
        digits[i] = 0;
        ++digits[i - 1];
    }
    if (digits[0] == 10) {
        digits[0] = 1;
        for (std::size_t i = 1; i < n; ++i) digits[i] = 0;
        ++out.point;
    }
    while (n > 1 && digits[n - 1] == 0) --n;
    for (std::size_t i = 0; i < n; ++i) out.digits[i] = static_cast<char>('0' + digits[i]);
    out.count = static_cast<std::uint8_t>(n);
    return out;
}

// Writes the decimal digits of v to out; returns their count.
std::size_t write_u64(char* out, std::uint64_t v) {
    char tmp[20];
    std::size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// Writes the decimal digits of b (destroyed) to out; returns their count.
template <std::size_t N>
std::size_t write_big(char* out, BigInt<N>& b) {
    // Nine digits at a time from the low end, filled in from the back of out.
    char* const end = out + FIXED_DIGITS_MAX;
    char* p = end;
    while (!b.is_zero()) {
        MX_ASSERT(p - out >= 9);
        std::uint32_t chunk = b.div_small(1000000000);
        for (int i = 0; i < 9; ++i) {
            *--p = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    while (p < end && *p == '0') ++p;
    if (p == end) {
        out[0] = '0';
        return 1;
    }
    std::size_t n = static_cast<std::size_t>(end - p);
    for (std::size_t i = 0; i < n; ++i) out[i] = p[i];
    return n;
}

}  // namespace

ShortestDigits shortest(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    std::uint32_t exp = (bits >> 23) & 0xFF;
    std::uint64_t frac = bits & 0x7FFFFF;
    if (exp == 0) return shortest_digits(frac, -149, false);
    return shortest_digits(frac | (1u << 23), static_cast<int>(exp) - 150, frac == 0 && exp > 1);
}

ShortestDigits shortest(double v) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    std::uint32_t exp = static_cast<std::uint32_t>((bits >> 52) & 0x7FF);
    std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    if (exp == 0) return shortest_digits(frac, -1074, false);
    return shortest_digits(frac | (std::uint64_t{1} << 52), static_cast<int>(exp) - 1075,
                           frac == 0 && exp > 1);
}

FixedDigits fixed(double v, std::uint32_t precision, char* out) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    std::uint32_t exp = static_cast<std::uint32_t>((bits >> 52) & 0x7FF);
    std::uint64_t f = bits & ((std::uint64_t{1} << 52) - 1);
    int e = -1074;
    if (exp != 0) {
        f |= std::uint64_t{1} << 52;
        e = static_cast<int>(exp) - 1075;
    }
    if (f == 0) {
        out[0] = '0';
        return {1, 0};
    }
    int zeros = std::countr_zero(f);
    f >>= zeros;
    e += zeros;

    if (e >= 0) {
        // An integer: exact, nothing to round.
        if (bit_length(f) + e <= 64) return {write_u64(out, f << e), 0};
        BigInt<40> big;
        big.set(f);
        big.shift_left(static_cast<std::uint32_t>(e));
        return {write_big(out, big), 0};
    }

    // v = f / 2^k with f odd: exactly k fraction digits. The result is
    // round(f x 10^p / 2^k) for p = min(precision, k).
    const std::uint32_t k = static_cast<std::uint32_t>(-e);
    const std::uint32_t p = precision < k ? precision : k;

    if (p <= 19) {
        // f < 2^53 and 10^p < 2^64, so the product fits in 117 bits.
        std::uint64_t pow10 = 1;
        for (std::uint32_t i = 0; i < p; ++i) pow10 *= 10;
        unsigned __int128 prod = static_cast<unsigned __int128>(f) * pow10;
        if (k > 117) {
            // Less than half a unit of the last place.
            out[0] = '0';
            return {1, p};
        }
        unsigned __int128 q = prod >> k;
        if ((q >> 64) == 0 && static_cast<std::uint64_t>(q) != ~std::uint64_t{0}) {
            std::uint64_t digits = static_cast<std::uint64_t>(q);
            bool half = ((prod >> (k - 1)) & 1) != 0;
            unsigned __int128 below = (static_cast<unsigned __int128>(1) << (k - 1)) - 1;
            bool sticky = (prod & below) != 0;
            if (half && (sticky || (digits & 1) != 0)) ++digits;
            return {write_u64(out, digits), p};
        }
    }

    // f x 10^1074 < 2^3621: 116 limbs hold every product.
    BigInt<116> big;
    big.set(f);
    big.mul_pow10(p);
    bool half = big.bit(k - 1);
    bool sticky = big.any_below(k - 1);
    big.shift_right(k);
    if (half && (sticky || big.is_odd())) big.add_one();
    return {write_big(out, big), p};
}

}  // namespace mx::decimal
