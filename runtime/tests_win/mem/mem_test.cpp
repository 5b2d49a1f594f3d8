// The DLL's own C memory helpers, linked into this test in place of the C
// runtime's and called through pointers so the compiler cannot substitute
// its built-in forms.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include <gtest/gtest.h>

namespace {

void* (*volatile mem_copy)(void*, const void*, std::size_t) = memcpy;
void* (*volatile mem_move)(void*, const void*, std::size_t) = memmove;
void* (*volatile mem_set)(void*, int, std::size_t) = memset;
int (*volatile mem_cmp)(const void*, const void*, std::size_t) = memcmp;
void* (*volatile mem_chr)(const void*, int, std::size_t) = memchr;
std::size_t (*volatile str_len)(const char*) = strlen;
std::size_t (*volatile wcs_len)(const wchar_t*) = wcslen;

TEST(MemHelpers, memmove_handles_overlap_in_both_directions) {
    struct Case {
        std::size_t dst, src, n;
        const char* expected;
    };
    const Case cases[] = {
        {2, 0, 6, "ababcdefijkl"},  // destination above the source: copied from the top down
        {0, 2, 6, "cdefghghijkl"},  // destination below the source
        {3, 3, 5, "abcdefghijkl"},  // same place
        {0, 6, 0, "abcdefghijkl"},  // nothing
        {6, 0, 6, "abcdefabcdef"},  // adjacent, no overlap
    };
    for (const Case& c : cases) {
        char buffer[] = "abcdefghijkl";
        EXPECT_EQ(mem_move(buffer + c.dst, buffer + c.src, c.n), buffer + c.dst);
        EXPECT_STREQ(buffer, c.expected) << c.dst << " " << c.src << " " << c.n;
    }
    // The backward copy leaves the direction flag clear: a forward copy right after works.
    char buffer[] = "0123456789";
    mem_move(buffer + 1, buffer, 8);
    char out[4] = {};
    mem_copy(out, "xyz", 3);
    EXPECT_STREQ(out, "xyz");
    EXPECT_STREQ(buffer, "0012345679");
}

TEST(MemHelpers, memmove_moves_long_overlapping_blocks_in_both_directions) {
    // Past the few bytes of the table above, the moves go by words.
    for (std::size_t n : {17u, 100u, 4099u}) {
        for (int shift : {-9, -1, 1, 9}) {
            unsigned char buffer[4200];
            for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);
            unsigned char expected[sizeof buffer];
            std::memcpy(expected, buffer, sizeof buffer);
            unsigned char* src = buffer + 43;
            unsigned char moved[4099];
            for (std::size_t i = 0; i < n; ++i) moved[i] = src[i];
            for (std::size_t i = 0; i < n; ++i) expected[43 + shift + static_cast<int>(i)] = moved[i];
            EXPECT_EQ(mem_move(src + shift, src, n), src + shift);
            EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << n << " " << shift;
        }
    }
}

TEST(MemHelpers, memset_uses_the_low_byte_and_memcpy_returns_the_destination) {
    unsigned char buffer[8] = {};
    EXPECT_EQ(mem_set(buffer + 1, 0x141, 6), buffer + 1);
    const unsigned char expected[8] = {0, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    char dst[6] = {};
    EXPECT_EQ(mem_copy(dst, "hello", 6), dst);
    EXPECT_STREQ(dst, "hello");
}

TEST(MemHelpers, memcmp_and_memchr_compare_bytes_as_unsigned_within_the_length) {
    EXPECT_EQ(mem_cmp("abc", "abc", 3), 0);
    EXPECT_GT(mem_cmp("\x80", "\x01", 1), 0);
    EXPECT_LT(mem_cmp("abc", "abd", 3), 0);
    EXPECT_EQ(mem_cmp("abc", "abd", 2), 0);
    const char text[] = "a\xff" "ba\xff";
    EXPECT_EQ(mem_chr(text, 0xff, 5), text + 1);
    EXPECT_EQ(mem_chr(text, 'b' + 0x100, 5), text + 2);
    EXPECT_EQ(mem_chr(text, 'b', 2), nullptr);
}

// Every length, start and place of the byte or the difference, across the
// eight-byte steps and the bytes after them.
TEST(MemHelpers, memcmp_and_memchr_find_the_first_difference_and_byte_at_any_place) {
    unsigned char a[48], b[48];
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t n = 0; n <= 32; ++n) {
            for (std::size_t i = 0; i < sizeof a; ++i) a[i] = b[i] = static_cast<unsigned char>(0x41 + i % 7);
            EXPECT_EQ(mem_cmp(a + start, b + start, n), 0) << start << " " << n;
            EXPECT_EQ(mem_chr(a + start, 0x80, n), nullptr) << start << " " << n;
            for (std::size_t at = 0; at < n; ++at) {
                b[start + at] = 0x80;  // above every byte of a, so a is smaller
                if (at + 1 < n) b[start + at + 1] = 0x01;  // a later, larger difference the other way
                EXPECT_LT(mem_cmp(a + start, b + start, n), 0) << start << " " << n << " " << at;
                EXPECT_GT(mem_cmp(b + start, a + start, n), 0) << start << " " << n << " " << at;
                EXPECT_EQ(mem_chr(b + start, 0x80, n), b + start + at) << start << " " << n << " " << at;
                EXPECT_EQ(mem_cmp(a + start, b + start, at), 0);
                b[start + at] = a[start + at];
                if (at + 1 < n) b[start + at + 1] = a[start + at + 1];
            }
            // A byte just past the length is not found.
            b[start + n] = 0x80;
            EXPECT_EQ(mem_chr(b + start, 0x80, n), nullptr) << start << " " << n;
        }
}

TEST(MemHelpers, string_lengths) {
    EXPECT_EQ(str_len(""), 0u);
    EXPECT_EQ(str_len("marlinox"), 8u);
    EXPECT_EQ(wcs_len(L""), 0u);
    EXPECT_EQ(wcs_len(L"marlinox.log"), 12u);
}

}  // namespace
