// The DLL's memmove against a copy through a scratch buffer, over every size
// up to 64 bytes and some large ones, every alignment of the source within a
// word, and destinations on both sides of it: apart, touching and overlapping.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mem_move.h"

namespace mx {
namespace {

// What memmove means: the source as it was before the move lands at the
// destination, and nothing else changes.
void reference_move(unsigned char* dst, const unsigned char* src, std::size_t n) {
    std::vector<unsigned char> scratch(src, src + n);
    for (std::size_t i = 0; i < n; ++i) dst[i] = scratch[i];
}

TEST(MoveMemory, matches_a_copy_through_scratch_for_every_size_alignment_and_overlap) {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 64; ++n) sizes.push_back(n);
    for (std::size_t n : {65, 100, 127, 128, 129, 255, 1000, 4096, 4099}) sizes.push_back(n);

    const std::size_t margin = 4200;  // room for a destination a whole block and more away
    std::vector<unsigned char> buffer(3 * margin + 64);
    std::vector<unsigned char> expected(buffer.size());
    auto* aligned = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(buffer.data()) + margin + 7) & ~std::uintptr_t{7});
    std::size_t failures = 0;
    for (std::size_t n : sizes) {
        const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(n);
        // Destination minus source: below and above, apart, adjacent, overlapping
        // by one byte, by part of a word, by whole words and by all but one byte.
        const std::ptrdiff_t shifts[] = {-len - 9, -len, -len + 1, -9, -8, -7, -3, -1, 0,
                                         1,        3,    7,        8,  9,  16, len - 1, len, len + 9};
        for (std::size_t align = 0; align < 8; ++align) {
            for (std::ptrdiff_t shift : shifts) {
                for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);
                expected = buffer;
                unsigned char* src = aligned + align;
                unsigned char* dst = src + shift;
                const std::size_t dst_at = static_cast<std::size_t>(dst - buffer.data());
                const std::size_t src_at = static_cast<std::size_t>(src - buffer.data());
                reference_move(expected.data() + dst_at, expected.data() + src_at, n);
                EXPECT_EQ(move_memory(dst, src, n), dst);
                if (buffer != expected && ++failures <= 10)
                    ADD_FAILURE() << "size " << n << ", source at +" << align << ", destination " << shift
                                  << " away";
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace mx
