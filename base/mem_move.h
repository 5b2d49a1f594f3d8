#pragma once
// The DLL's memmove, under a name of its own so that host tests and
// benchmarks run this same code beside the C library's.

#include <cstddef>

namespace mx {

inline void* move_memory(void* dst, const void* src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (d == s || n == 0) return dst;
    if (d < s || d >= s + n) {
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    } else {
        // Overlap with the destination above the source: copy from the top down.
        d += n - 1;
        s += n - 1;
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    }
    return dst;
}

}  // namespace mx
