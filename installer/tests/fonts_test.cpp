/*
 * Checks how a font set is put together from the first proportional face found, a symbol face and
 * the first monospace face found. Each face is asked of a mapper function first and then looked
 * for as a file in a fonts folder, so the tests pass in a mapper with chosen faces and a temporary
 * folder with chosen files. The bytes begin with "system" or "file" and so tell which source was
 * used. The last tests cover where the fonts folder lies and when two face names count as the
 * same.
 */
#include "installer/fonts.h"

#include <set>

#include <gtest/gtest.h>

#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

using testing::TempFolder;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A mapper that knows the given faces; its bytes say where they came from.
FaceBytes mapper_with(std::set<std::string> faces) {
    // The set is captured by copy, since the parameter is gone by the time the mapper is called.
    // nullopt means the face isn't there.
    return [faces](std::string_view face) -> std::optional<std::vector<std::uint8_t>> {
        if (!faces.count(std::string(face))) return std::nullopt;
        return bytes_of("system " + std::string(face));
    };
}

// Has no answer for any face, which leaves the fonts folder as the only source.
const FaceBytes NO_MAPPER = [](std::string_view) { return std::optional<std::vector<std::uint8_t>>(); };

TEST(SystemFonts, families_follow_the_faces_that_are_there) {
    struct Case {
        const char* what;
        std::set<std::string> faces;
        std::vector<std::string> proportional;
        std::vector<std::string> monospace;
    };
    // The monospace list is the monospace face, if there is one, followed by the whole
    // proportional list. The order comes from the candidate lists, not from the set: std::set
    // sorts Arial first, yet Segoe UI wins in the first case.
    const Case cases[] = {
        {"every candidate",
         {"Segoe UI", "Tahoma", "Arial", "Verdana", "Segoe UI Symbol", "Consolas", "Courier New", "Lucida Console"},
         {"Segoe UI", "Segoe UI Symbol"},
         {"Consolas", "Segoe UI", "Segoe UI Symbol"}},
        {"no Segoe UI, Tahoma there",
         {"Tahoma", "Verdana", "Segoe UI Symbol", "Consolas"},
         {"Tahoma", "Segoe UI Symbol"},
         {"Consolas", "Tahoma", "Segoe UI Symbol"}},
        {"no symbol face", {"Segoe UI", "Consolas"}, {"Segoe UI"}, {"Consolas", "Segoe UI"}},
        {"no monospace face", {"Arial", "Segoe UI Symbol"}, {"Arial", "Segoe UI Symbol"}, {"Arial", "Segoe UI Symbol"}},
        {"last of each list", {"Verdana", "Lucida Console"}, {"Verdana"}, {"Lucida Console", "Verdana"}},
    };
    // Stays empty, so that a face the mapper lacks can't come from a file.
    TempFolder empty_fonts;
    for (const Case& c : cases) {
        auto set = load_fonts_from(mapper_with(c.faces), empty_fonts.path());
        ASSERT_TRUE(set.has_value()) << c.what;
        EXPECT_EQ(set->proportional, c.proportional) << c.what;
        EXPECT_EQ(set->monospace, c.monospace) << c.what;
        // A face in both lists is stored once, and candidates that lost aren't stored. With every
        // candidate there, the monospace list names three faces, so three fonts are expected out
        // of eight.
        EXPECT_EQ(set->fonts.size(), std::set<std::string>(c.monospace.begin(), c.monospace.end()).size()) << c.what;
    }
}

TEST(SystemFonts, mapper_that_answers_nothing_falls_back_to_the_fonts_folder) {
    TempFolder fonts;
    fonts.write("tahoma.ttf", "file tahoma");
    fonts.write("cour.ttf", "file courier");
    auto set = load_fonts_from(NO_MAPPER, fonts.path());
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->proportional, std::vector<std::string>{"Tahoma"});
    EXPECT_EQ(set->monospace, (std::vector<std::string>{"Courier New", "Tahoma"}));
    EXPECT_EQ(set->fonts.at("Tahoma").bytes, bytes_of("file tahoma"));
    EXPECT_EQ(set->fonts.at("Courier New").bytes, bytes_of("file courier"));
}

TEST(SystemFonts, system_bytes_come_before_the_fonts_folder_file) {
    TempFolder fonts;
    fonts.write("segoeui.ttf", "file segoe");
    FontSet set;
    // Both sources have Segoe UI here. The call returns the chosen name and puts its data into the
    // set.
    auto name = load_first_font(fonts.path(), set, PROPORTIONAL_FONTS, mapper_with({"Segoe UI"}));
    ASSERT_EQ(name, std::optional<std::string>("Segoe UI"));
    const FontData& data = set.fonts.at("Segoe UI");
    EXPECT_EQ(data.bytes, bytes_of("system Segoe UI"));
    EXPECT_EQ(data.face_index, 0);
    EXPECT_EQ(data.scale, 1.0f);
    EXPECT_EQ(data.offset_x, 0.0f);
    EXPECT_EQ(data.offset_y, 0.0f);
}

TEST(SystemFonts, unreadable_font_file_passes_on_to_the_next_candidate) {
    TempFolder fonts;
    fonts.make_folder("segoeui.ttf");  // a folder under the file's name cannot be read
    fonts.write("arial.ttf", "file arial");
    FontSet set;
    EXPECT_EQ(load_first_font(fonts.path(), set, PROPORTIONAL_FONTS, NO_MAPPER), std::optional<std::string>("Arial"));
    // A candidate that failed must leave no entry behind.
    EXPECT_EQ(set.fonts.count("Segoe UI"), 0u);
}

TEST(SystemFonts, no_proportional_face_is_an_error_even_with_a_monospace_face) {
    TempFolder fonts;
    fonts.write("consola.ttf", "file consolas");
    // Three faces can be found, Consolas as a file and two through the mapper, but neither a
    // monospace nor a symbol face may stand in for a proportional one.
    auto set = load_fonts_from(mapper_with({"Courier New", "Segoe UI Symbol"}), fonts.path());
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), "no usable font (looked for Segoe UI, Tahoma, Arial, Verdana)");
}

TEST(SystemFonts, fonts_folder_is_windir_then_systemroot_then_the_default) {
    using P = std::optional<std::filesystem::path>;
    EXPECT_EQ(fonts_folder_for(P("D:\\Win"), P("E:\\Root")), std::filesystem::path("D:\\Win") / "Fonts");
    EXPECT_EQ(fonts_folder_for(std::nullopt, P("E:\\Root")), std::filesystem::path("E:\\Root") / "Fonts");
    EXPECT_EQ(fonts_folder_for(std::nullopt, std::nullopt), std::filesystem::path("C:\\Windows") / "Fonts");
}

TEST(SystemFonts, selected_face_counts_only_under_the_same_name_in_any_ascii_case) {
    // The last literals are split because a \x escape takes every hex digit that follows, and the
    // 'c' of "cole" is one.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"Segoe UI", "Segoe UI", true},
        {"SEGOE ui", "Segoe UI", true},
        {"Segoe UI Symbol", "Segoe UI", false},  // a substitute whose name only begins the same
        {"Segoe U", "Segoe UI", false},
        {"Tahoma", "Segoe UI", false},
        {"\xc3\x89" "cole", "\xc3\xa9" "cole", false},  // only ASCII letters fold
    };
    for (auto [selected, wanted, same] : cases) EXPECT_EQ(same_face_name(selected, wanted), same) << selected;
}


}  // namespace
}  // namespace mx::installer
