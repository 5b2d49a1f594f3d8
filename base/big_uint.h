#pragma once
// A fixed-capacity unsigned big integer for exact conversions between decimal
// and binary: little-endian 32-bit limbs on the stack, no allocation. The
// caller sizes it from its own bounds; outgrowing the capacity is a bug and
// panics. Limbs at and above `size_` are always zero.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/panic.h"

namespace mx {

template <std::size_t LIMBS>
class BigUint {
    static_assert(LIMBS >= 2);

public:
    BigUint() = default;
    explicit BigUint(std::uint64_t value) {
        limbs_[0] = static_cast<std::uint32_t>(value);
        limbs_[1] = static_cast<std::uint32_t>(value >> 32);
        size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
    }

    bool is_zero() const { return size_ == 0; }

    std::size_t bit_length() const {
        if (size_ == 0) return 0;
        return size_ * 32 - static_cast<std::size_t>(std::countl_zero(limbs_[size_ - 1]));
    }

    // this = this * factor + addend
    void mul_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint64_t t = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) push(static_cast<std::uint32_t>(carry));
    }

    void mul_pow5(std::uint64_t exponent) {
        constexpr std::uint32_t POW5[] = {1,      5,       25,       125,       625,
                                          3125,   15625,   78125,    390625,    1953125,
                                          9765625, 48828125, 244140625, 1220703125};
        while (exponent >= 13) {
            mul_add(POW5[13], 0);
            exponent -= 13;
        }
        if (exponent != 0) mul_add(POW5[exponent], 0);
    }

    void shl(std::size_t bits) {
        if (size_ == 0 || bits == 0) return;
        const std::size_t whole = bits / 32;
        const unsigned part = static_cast<unsigned>(bits % 32);
        const std::size_t new_size = size_ + whole + (part != 0 ? 1 : 0);
        MX_ASSERT(new_size <= LIMBS);
        if (part == 0) {
            for (std::size_t i = size_; i-- > 0;) limbs_[i + whole] = limbs_[i];
        } else {
            limbs_[size_ + whole] = limbs_[size_ - 1] >> (32 - part);
            for (std::size_t i = size_ - 1; i > 0; --i)
                limbs_[i + whole] = (limbs_[i] << part) | (limbs_[i - 1] >> (32 - part));
            limbs_[whole] = limbs_[0] << part;
        }
        for (std::size_t i = 0; i < whole; ++i) limbs_[i] = 0;
        size_ = new_size;
        trim();
    }

    void shr1() {
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint32_t high = i + 1 < size_ ? limbs_[i + 1] << 31 : 0;
            limbs_[i] = (limbs_[i] >> 1) | high;
        }
        trim();
    }

    // this -= other; requires this >= other.
    void sub(const BigUint& other) {
        MX_ASSERT(other.size_ <= size_);
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint64_t t = std::uint64_t{limbs_[i]} - other.limbs_[i] - borrow;
            limbs_[i] = static_cast<std::uint32_t>(t);
            borrow = (t >> 32) & 1;
        }
        MX_ASSERT(borrow == 0);
        trim();
    }

    // Replaces this by the remainder of this / divisor and returns the
    // quotient, which must fit 64 bits. Restoring division: the quotients
    // this is for have a few dozen bits.
    std::uint64_t div_rem_small_quotient(const BigUint& divisor) {
        MX_ASSERT(!divisor.is_zero());
        if (compare(*this, divisor) < 0) return 0;
        const std::size_t k = bit_length() - divisor.bit_length();
        MX_ASSERT(k < 64);
        BigUint d = divisor;
        d.shl(k);
        std::uint64_t q = 0;
        for (std::size_t i = k + 1; i-- > 0;) {
            if (compare(*this, d) >= 0) {
                sub(d);
                q |= std::uint64_t{1} << i;
            }
            d.shr1();
        }
        return q;
    }

    friend int compare(const BigUint& a, const BigUint& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (std::size_t i = a.size_; i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    void push(std::uint32_t limb) {
        MX_ASSERT(size_ < LIMBS);
        limbs_[size_++] = limb;
    }
    void trim() {
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    std::array<std::uint32_t, LIMBS> limbs_{};
    std::size_t size_ = 0;
};

}  // namespace mx
