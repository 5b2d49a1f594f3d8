/*
 * Compares ICON_LIBRARY with the generated icon file, which is read from the build folder when the
 * test runs.
 */
#include "installer/icon_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace mx::installer {
namespace {

TEST(IconLibrary, carries_the_generated_library_byte_for_byte) {
    std::ifstream file(std::string(MX_BINARY_DIR) + "/gen/input_icons_marlinox.gfx", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string generated((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Has to be fatal: std::equal below takes no end for generated and would read past a shorter
    // one.
    ASSERT_EQ(ICON_LIBRARY.size(), generated.size());
    EXPECT_TRUE(std::equal(ICON_LIBRARY.begin(), ICON_LIBRARY.end(), generated.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

}  // namespace
}  // namespace mx::installer
