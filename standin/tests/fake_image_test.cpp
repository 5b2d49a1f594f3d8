/*
 * Checks the in-memory image that stands in for the loaded game executable: its size and zero
 * fill, raw data and functions placed at RVAs, mapping at a chosen address, and the PE headers.
 * Each test maps its own image and asserts that the mapping succeeded before using it. Values
 * written through the image are read back through it and, in places, through base plus RVA, the
 * way code running against a real module would reach them.
 */
#include "standin/host/fake_image.h"

#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

namespace mx::standin {
namespace {

// Gives each argument its own decimal digit, so 1, 2, 3, 4, 5 yields 12345 and a lost or swapped
// argument shows in the result.
std::uint64_t __attribute__((ms_abi)) mix(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                                          std::uint64_t e) {
    return a * 10000 + b * 1000 + c * 100 + d * 10 + e;
}
using MixFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint64_t,
                                                       std::uint64_t, std::uint64_t);

std::uint32_t u32_at(const FakeImage& image, std::uint32_t rva) { return image.read<std::uint32_t>(rva); }

TEST(FakeImage, spans_the_supported_image_size_and_reads_zero_everywhere) {
    auto image = FakeImage::map();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), GAME_SIZE_OF_IMAGE);
    // The last RVA is the highest at which an eight-byte read still fits.
    for (std::uint32_t rva : {0u, 0x1D67C0u, 0xABBEF40u, GAME_SIZE_OF_IMAGE - 8}) {
        EXPECT_EQ(image->read<std::uint64_t>(rva), 0u) << std::hex << rva;
    }
}

TEST(FakeImage, data_placed_at_an_rva_reads_back_there) {
    auto image = FakeImage::map();
    ASSERT_TRUE(image.has_value());
    image->place<std::uint32_t>(0xA95835C, 0x12345678);
    const std::uint8_t bytes[] = {1, 2, 3};
    // The three bytes end exactly at the image's end, so the upper bound is tested as inclusive of
    // the last byte.
    image->place_bytes(GAME_SIZE_OF_IMAGE - 3, bytes);
    EXPECT_EQ(u32_at(*image, 0xA95835C), 0x12345678u);
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(image->base() + 0xA95835C), 0x12345678u);
    EXPECT_EQ(image->read<std::uint8_t>(GAME_SIZE_OF_IMAGE - 1), 3);
}

TEST(FakeImage, placed_function_is_an_absolute_jump_that_runs_the_test_function) {
    auto image = FakeImage::map();
    ASSERT_TRUE(image.has_value());
    image->place_function(0x1B4E7C0, mix);
    const std::uint8_t* code = image->at(0x1B4E7C0);
    // FF 25 with a zero displacement jumps through the eight bytes right after the six-byte
    // instruction, hence the target address at +6.
    EXPECT_EQ(code[0], 0xFF);
    EXPECT_EQ(code[1], 0x25);
    EXPECT_EQ(u32_at(*image, 0x1B4E7C2), 0u);
    EXPECT_EQ(image->read<std::uint64_t>(0x1B4E7C6), reinterpret_cast<std::uint64_t>(&mix));
    // Five arguments: the fifth goes on the stack under the Windows convention.
    EXPECT_EQ(reinterpret_cast<MixFn>(image->base() + 0x1B4E7C0)(1, 2, 3, 4, 5), 12345u);
}

TEST(FakeImage, low_image_lies_at_its_address_beyond_rel32_reach_of_test_code) {
    auto image = FakeImage::map(LOW_IMAGE_ADDRESS);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->base(), LOW_IMAGE_ADDRESS);
    const auto code = reinterpret_cast<std::uintptr_t>(&mix);
    // A rel32 jump spans about 2 GiB, so only a jump holding the full 64-bit address gets from
    // here to mix.
    EXPECT_GT(code - image->base(), std::uintptr_t{1} << 31);
    image->place_function(0x1000, mix);
    EXPECT_EQ(reinterpret_cast<MixFn>(image->base() + 0x1000)(0, 0, 0, 4, 2), 42u);
}

TEST(FakeImage, an_address_already_taken_fails_until_its_image_is_gone) {
    {
        auto first = FakeImage::map(LOW_IMAGE_ADDRESS);
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(FakeImage::map(LOW_IMAGE_ADDRESS).has_value());
        // The move hands over the mapping; the optional still holds an image, now with base 0.
        FakeImage moved = std::move(*first);
        EXPECT_EQ(moved.base(), LOW_IMAGE_ADDRESS);
        EXPECT_EQ(first->base(), 0u);
    }
    EXPECT_TRUE(FakeImage::map(LOW_IMAGE_ADDRESS).has_value());
}

TEST(FakeImageDeathTest, placing_outside_the_image_is_a_broken_test) {
    auto image = FakeImage::map(0, 0x10000);
    ASSERT_TRUE(image.has_value());
    // 0xFFFC + 8 is 0x10004, four bytes past the end, although the start lies inside.
    EXPECT_DEATH(image->place<std::uint64_t>(0xFFFC, 1), "RVA 0xfffc \\(\\+8 bytes\\) lies outside the fake image");
    EXPECT_DEATH(static_cast<void>(image->read<std::uint8_t>(0x10000)), "outside the fake image");
}

TEST(FakeImage, pe_headers_carry_the_build_fields_and_section_names) {
    auto image = FakeImage::map();
    ASSERT_TRUE(image.has_value());
    PeHeaderSpec spec;
    spec.time_date_stamp = 0x11223344;
    spec.section_names.assign(97, ".text");
    // Eight characters fill the name field with no terminator, so names are compared as eight raw
    // bytes.
    spec.section_names[96] = ".mlnoxAB";
    image->place_pe_headers(spec);

    EXPECT_EQ(image->read<std::uint16_t>(0), 0x5A4D);  // "MZ"
    const std::uint32_t nt = u32_at(*image, 0x3C);
    EXPECT_EQ(u32_at(*image, nt), 0x00004550u);  // "PE\0\0"
    EXPECT_EQ(image->read<std::uint16_t>(nt + 6), 97);
    EXPECT_EQ(u32_at(*image, nt + 8), 0x11223344u);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const std::uint32_t opt = nt + 24;
    EXPECT_EQ(image->read<std::uint16_t>(opt), 0x20B);
    EXPECT_EQ(u32_at(*image, opt + 56), GAME_SIZE_OF_IMAGE);
    // Data directories start at 112 in a PE32+ optional header, eight bytes each; imports are
    // entry 1.
    EXPECT_EQ(u32_at(*image, opt + 112 + 8), GAME_IMPORT_DIR_RVA);
    EXPECT_EQ(u32_at(*image, opt + 112 + 12), GAME_IMPORT_DIR_SIZE);
    const std::uint32_t table = opt + image->read<std::uint16_t>(nt + 20);
    EXPECT_EQ(std::memcmp(image->at(table), ".text\0\0\0", 8), 0);
    // Section headers are 40 bytes each, so this is the last of the 97.
    EXPECT_EQ(std::memcmp(image->at(table + 40 * 96), ".mlnoxAB", 8), 0);
}

}  // namespace
}  // namespace mx::standin
