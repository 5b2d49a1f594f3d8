// The GDI font mapper under Wine, whose mapper answers a face it lacks with
// a substitute of another name.
#include <windows.h>

#include <gtest/gtest.h>

#include "installer/fonts.h"

namespace mx::installer {
namespace {

TEST(GdiFontMapper, substitute_for_a_missing_face_does_not_count) {
    // Wine has no Segoe UI of its own; the files in the Fonts folder are not its faces' names.
    EXPECT_FALSE(system_face_bytes("Segoe UI").has_value());
    EXPECT_FALSE(system_face_bytes("No Such Face At All").has_value());
}

TEST(GdiFontMapper, installed_face_gives_its_whole_font_file_in_any_letter_case) {
    // Wine takes the host's fonts; Liberation Sans stands in for Arial there.
    if (GetFileAttributesW(L"Z:\\usr\\share\\fonts\\truetype\\liberation\\LiberationSans-Regular.ttf") ==
        INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Liberation Sans on this host";
    for (const char* name : {"Liberation Sans", "LIBERATION sans"}) {
        auto bytes = system_face_bytes(name);
        ASSERT_TRUE(bytes.has_value()) << name;
        ASSERT_GE(bytes->size(), 12u);
        // A TrueType file begins with version 1.0 of the sfnt header.
        EXPECT_EQ((*bytes)[0], 0x00);
        EXPECT_EQ((*bytes)[1], 0x01);
        EXPECT_EQ((*bytes)[2], 0x00);
        EXPECT_EQ((*bytes)[3], 0x00);
    }
}

TEST(GdiFontMapper, fonts_folder_is_the_windows_folder_of_the_environment) {
    wchar_t windir[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"WINDIR", windir, MAX_PATH), 0u);
    EXPECT_EQ(system_fonts_folder(), std::filesystem::path(windir) / "Fonts");
}

}  // namespace
}  // namespace mx::installer
