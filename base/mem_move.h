#pragma once
// The DLL's memmove, under a name of its own so that host tests and
// benchmarks run this same code beside the C library's.
//
// Up to 16 bytes every load comes before the first store, so the direction
// does not matter. Longer overlapping blocks go by 8-byte words away from the
// side the destination overlaps, the one word at the far end read before any
// store and written last; blocks that do not overlap take the string copy.

#include <cstddef>
#include <cstdint>

// The compiler must not turn these loops back into a call of memmove: in the
// DLL that call is this function.
#if defined(__clang__)
#define MX_MOVE_LOOPS __attribute__((no_builtin))
#else
#define MX_MOVE_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif

namespace mx {
namespace move_detail {

// A word at any address, over bytes of any type.
template <class T>
struct [[gnu::packed, gnu::may_alias]] Unaligned {
    T value;
};

template <class T>
inline T load(const unsigned char* p) {
    return reinterpret_cast<const Unaligned<T>*>(p)->value;
}

template <class T>
inline void store(unsigned char* p, T v) {
    reinterpret_cast<Unaligned<T>*>(p)->value = v;
}

// Both ends of a block of at least sizeof(T) and at most twice that.
template <class T>
inline void move_ends(unsigned char* d, const unsigned char* s, std::size_t n) {
    const T first = load<T>(s);
    const T last = load<T>(s + n - sizeof(T));
    store<T>(d, first);
    store<T>(d + n - sizeof(T), last);
}

}  // namespace move_detail

MX_MOVE_LOOPS inline void* move_memory(void* dst, const void* src, std::size_t n) {
    using namespace move_detail;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (d == s || n == 0) return dst;
    if (n <= 16) {
        if (n >= 8) {
            move_ends<std::uint64_t>(d, s, n);
        } else if (n >= 4) {
            move_ends<std::uint32_t>(d, s, n);
        } else if (n >= 2) {
            move_ends<std::uint16_t>(d, s, n);
        } else {
            *d = *s;
        }
        return dst;
    }
    const auto to = reinterpret_cast<std::uintptr_t>(d);
    const auto from = reinterpret_cast<std::uintptr_t>(s);
    if (to - from < n) {
        // The destination overlaps the source from above: from the top down.
        const auto head = load<std::uint64_t>(s);
        std::size_t i = n;
        while (i > 8) {
            i -= 8;
            store(d + i, load<std::uint64_t>(s + i));
        }
        store(d, head);
    } else if (from - to < n) {
        // From below: from the bottom up.
        const auto tail = load<std::uint64_t>(s + n - 8);
        for (std::size_t i = 0; i + 8 < n; i += 8) store(d + i, load<std::uint64_t>(s + i));
        store(d + n - 8, tail);
    } else {
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    }
    return dst;
}

}  // namespace mx
