// The C memory and string helpers that the compiler and the header-only
// standard facilities call: the DLL has no C runtime to take them from.
// memcpy and memset use the string instructions, memmove moves overlapping
// blocks by words (base/mem_move.h), memcmp and memchr step by words; the
// loops are ones the optimiser cannot turn back into calls of these same
// functions.

#include <cstddef>
#include <cstdint>

#include "base/mem_move.h"

// These are the functions such loops would be turned into.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t n) {
    void* d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) { return mx::move_memory(dst, src, n); }

void* memset(void* dst, int value, std::size_t n) {
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return dst;
}

// memcmp and memchr go eight bytes a step up to the word that differs or
// holds the byte, then byte by byte: the bindings parser finds every line
// end and separator of a 1 MiB file through them.
int memcmp(const void* a, const void* b, std::size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (; n >= 8; x += 8, y += 8, n -= 8) {
        std::uint64_t u, v;
        __builtin_memcpy(&u, x, 8);
        __builtin_memcpy(&v, y, 8);
        if (u != v) break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void* memchr(const void* p, int value, std::size_t n) {
    auto* s = static_cast<const unsigned char*>(p);
    auto c = static_cast<unsigned char>(value);
    constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    const std::uint64_t pattern = ONES * c;
    for (; n >= 8; s += 8, n -= 8) {
        std::uint64_t w;
        __builtin_memcpy(&w, s, 8);
        const std::uint64_t x = w ^ pattern;  // a zero byte where the word holds c
        if (((x - ONES) & ~x & HIGHS) != 0) break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] == c) return const_cast<unsigned char*>(s + i);
    }
    return nullptr;
}

std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// std::char_traits<wchar_t> (wide string views) calls wcslen; the wmem*
// functions it also calls are inline in the mingw-w64 headers (on top of
// memcpy, memmove and memcmp here), so they must not be defined again.
std::size_t wcslen(const wchar_t* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // extern "C"
