/*
 * Tests the switch that turns the Enabled mode off in bindings.ini and the undo that reverses it.
 * The switch writes the old line behind a marker comment on the new one, and the undo works from
 * that marker, so the file itself carries all the state between the two calls. Both return nullopt
 * on success or an error text, and report what they did through the vector they are given. The
 * tests put exact bytes in a temporary folder, call one or both, and compare bytes and reports.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/quarn_switch.h"
#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;

// Both lines are expected, in this order, after a switch that wrote the file, whether it existed
// before or was created.
const std::string SWITCHED_REPORT[] = {
    "QUARN: switched its own keyboard mode off (bindings.ini: Enabled = 0)",
    "QUARN: if its launcher uses another bindings file, marlinox switches the mode off there at the first start "
    "and asks for one restart",
};
const std::string RESTORED_REPORT = "QUARN: its keyboard mode setting is back as it was (bindings.ini)";
// Expected when the mode line already holds an off value; the file is then left unwritten.
const std::string OFF_ALREADY_REPORT = "QUARN: its own keyboard mode is off already (bindings.ini)";

// Binary mode keeps CR and LF apart, which the byte comparisons rely on.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string fixture(std::string_view name) {
    return read_bytes(fs::path(MX_SOURCE_DIR) / "standin" / "quarn" / name);
}

// A fresh game folder per test, of this run's own (a test may run in two
// processes at once).
class QuarnSwitch : public ::testing::Test {
protected:
    // Only the paths are set here. bindings.ini does not exist until a test calls put, and the
    // test of a missing file depends on that.
    void SetUp() override {
        folder = temp.path();
        file = folder / "bindings.ini";
    }
    void put(std::string_view bytes) { write_bytes(file, bytes); }
    std::string bytes() const { return read_bytes(file); }

    testing::TempFolder temp;
    fs::path folder;
    fs::path file;
    // Tests clear this between two calls when they compare the second report on its own.
    std::vector<std::string> lines;
};

// A mode line needs the whole key Enabled, in any letter case, and an equals sign before any #.
// The value comes back trimmed and without its comment, but in its own case. With Enabled = 0 at
// index 0 and Enabled = yes at index 2 the result is {2, "yes"}. An empty value still counts as a
// mode line.
TEST(QuarnMode, the_last_enabled_line_is_the_mode_line) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::pair<std::size_t, std::string>> mode;
    };
    using M = std::pair<std::size_t, std::string>;
    const Case cases[] = {
        {{"Enabled = 1"}, M{0, "1"}},
        {{"x = 1", "enabled=TRUE"}, M{1, "TRUE"}},
        {{"  ENABLED =  off   # by hand"}, M{0, "off"}},
        {{"Enabled = 0", "x = 1", "Enabled = yes", "y = 2"}, M{2, "yes"}},
        {{"Enabled ="}, M{0, ""}},
        {{"# Enabled = 0"}, std::nullopt},
        {{"Enabled # = 0"}, std::nullopt},
        {{"Enabled"}, std::nullopt},
        {{"Enabledx = 0", "Mode.Enabled = 0"}, std::nullopt},
        {{}, std::nullopt},
    };
    // The empty list has no first line to print, so the message must check for it before indexing.
    for (const Case& c : cases) EXPECT_EQ(find_enabled(c.lines), c.mode) << (c.lines.empty() ? "" : c.lines[0]);
}

TEST(QuarnMode, only_the_four_off_words_mean_off) {
    for (const char* off : {"0", "no", "off", "false", "OFF", "No", "False"}) EXPECT_TRUE(is_mode_off_value(off)) << off;
    // The whole value is compared, not a prefix or a number: "offf" and "00" both leave the mode
    // on, and so does an empty value.
    for (const char* on : {"1", "2", "yes", "on", "true", "", "00", "offf", "nope"}) {
        EXPECT_FALSE(is_mode_off_value(on)) << on;
    }
}

// One CRLF anywhere decides for CRLF, even when the first line ends in a bare LF, as in the first
// text. A lone CR is no line end and stays in the body. The body loses only the mark; its own line
// ends are untouched.
TEST(QuarnMode, split_bom_newline_finds_the_mark_and_the_line_end) {
    const BomNewline a = split_bom_newline("\xEF\xBB\xBFx\ny\r\n");
    EXPECT_EQ(a.mark, UTF8_BOM);
    EXPECT_EQ(a.newline, "\r\n");
    EXPECT_EQ(a.body, "x\ny\r\n");
    const BomNewline b = split_bom_newline("x\ry\n");
    EXPECT_EQ(b.mark, "");
    EXPECT_EQ(b.newline, "\n");
    EXPECT_EQ(b.body, "x\ry\n");
}

TEST_F(QuarnSwitch, a_crlf_file_is_switched_and_the_undo_gives_it_back_byte_for_byte) {
    const std::string before = fixture("mode_on_crlf.ini");
    put(before);
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(),
              "# keyboard and mouse as a pad\r\nEnabled = 0  # marlinox; before: Enabled = 1\r\n"
              "StickCurve = 1.5\r\nMouseSpeed = 40\r\n");
    EXPECT_EQ(lines, std::vector<std::string>(std::begin(SWITCHED_REPORT), std::end(SWITCHED_REPORT)));
    // The write goes through a temporary file beside the target, which must be gone after a
    // success.
    EXPECT_FALSE(fs::exists(ini_temp_path(file)));

    lines.clear();
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(lines, std::vector<std::string>{RESTORED_REPORT});
}

TEST_F(QuarnSwitch, a_byte_order_mark_and_lf_ends_survive_switch_and_undo) {
    const std::string before = fixture("bom_lf.ini");
    put(before);
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF# saved by the launcher\nEnabled = 0  # marlinox; before: Enabled = true\n"
                       "MouseSpeed = 40\n");
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), before);
}

TEST_F(QuarnSwitch, a_mode_already_off_is_reported_and_not_written) {
    for (const char* name : {"mode_off_caps.ini", "off_without_marker.ini"}) {
        const std::string before = fixture(name);
        put(before);
        lines.clear();
        ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt) << name;
        EXPECT_EQ(lines, std::vector<std::string>{OFF_ALREADY_REPORT}) << name;
        // A rewrite could add a marker, and a later undo would then act on a setting that was off
        // from the start.
        EXPECT_EQ(bytes(), before) << name;
    }
}

// The switched line reads as off, so the second call stops there. Writing again would put the
// switched line behind the marker in place of Enabled = 1, the text the undo needs.
TEST_F(QuarnSwitch, switching_twice_writes_once) {
    put(fixture("mode_on_crlf.ini"));
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    const std::string once = bytes();
    lines.clear();
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{OFF_ALREADY_REPORT});
    EXPECT_EQ(bytes(), once);
}

// This follows find_enabled, where the last line wins. The earlier Enabled = 0 does not make the
// mode off, and the marker keeps ENABLED in its own letter case.
TEST_F(QuarnSwitch, with_two_mode_lines_only_the_last_is_replaced) {
    put(fixture("two_mode_lines.ini"));
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "Enabled = 0\nMouseSpeed = 40\nEnabled = 0  # marlinox; before: ENABLED = yes\nStickCurve = 1.5\n");
}

// With no mode line to replace, the new one goes to the top and its marker says "not set". The
// undo takes that as an order to drop the line, not to write text back.
TEST_F(QuarnSwitch, a_commented_mode_line_does_not_count_so_a_not_set_line_goes_first) {
    put(fixture("commented_mode.ini"));
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "Enabled = 0  # marlinox; before: not set\n# Enabled = 0\nMouseSpeed = 40\n");
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), fixture("commented_mode.ini"));
}

// A file is written with a single kind of line end, the one split_bom_newline picks. An undo would
// bring back the old line but not the mix of ends.
TEST_F(QuarnSwitch, a_mixed_file_is_written_with_crlf_after_every_line) {
    put(fixture("mixed_ends.ini"));
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "# saved by the launcher\r\nEnabled = 0  # marlinox; before: Enabled = 1\r\n"
                       "MouseSpeed = 40\r\nStickCurve = 1.5\r\n");
}

// Only the replaced line loses its trailing blanks, before it goes behind the marker; the blanks
// after x = 1 stay. The undo therefore returns Enabled = 1 without its space and tab.
TEST_F(QuarnSwitch, trailing_blanks_of_the_old_line_are_not_kept) {
    put("Enabled = 1 \t\nx = 1  \n");
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "Enabled = 0  # marlinox; before: Enabled = 1\nx = 1  \n");
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "Enabled = 1\nx = 1  \n");
}

// Dropping the "not set" line leaves nothing, so the undo removes the file instead of leaving an
// empty one. A further undo finds no file, which is neither an error nor worth a report line.
TEST_F(QuarnSwitch, no_file_is_created_by_the_switch_and_deleted_by_the_undo) {
    ASSERT_EQ(switch_quarn_off(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "Enabled = 0  # marlinox; before: not set\n");
    EXPECT_EQ(lines, std::vector<std::string>(std::begin(SWITCHED_REPORT), std::end(SWITCHED_REPORT)));
    lines.clear();
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(lines, std::vector<std::string>{RESTORED_REPORT});
    lines.clear();
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_TRUE(lines.empty());
}

TEST_F(QuarnSwitch, the_undo_leaves_a_file_without_the_marker_alone) {
    const std::string before = fixture("off_without_marker.ini");
    put(before);
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(bytes(), before);
}

TEST_F(QuarnSwitch, the_undo_drops_a_not_set_line_with_blanks_and_restores_every_marked_line) {
    put(fixture("not_set_marker.ini"));
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "MouseSpeed = 40\n");

    // The undo goes by the marker, not by the key, so the x line is restored too. One blank after
    // "before:" belongs to the marker; the second is part of the old line and comes back with it.
    // The single CRLF makes both lines end in CRLF.
    put("\xEF\xBB\xBFx = 1  # marlinox; before: x = 2\r\nEnabled = 0  # marlinox; before:  Enabled = 1 # c\n");
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_EQ(bytes(), "\xEF\xBB\xBFx = 2\r\n Enabled = 1 # c\r\n");
}

TEST_F(QuarnSwitch, an_undo_that_leaves_only_a_byte_order_mark_deletes_the_file) {
    // The literal is split because the E of Enabled is a hex digit and would be read into the \xBF
    // escape. After the undo no more than marks and a blank line could remain, which counts as
    // empty.
    put("\xEF\xBB\xBF\xEF\xBB\xBF" "Enabled = 0  # marlinox; before: not set\r\n\r\n");
    ASSERT_EQ(restore_quarn(folder, lines), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(QuarnSwitch, unreadable_files_are_reported_before_anything_is_written) {
    // The byte FF never occurs in UTF-8, so both directions refuse the whole text, although the
    // mode line itself could be found.
    put("Enabled = 1 \xFF\n");
    const std::string bad_utf8 = "reading " + file.string() + ": not valid UTF-8";
    EXPECT_EQ(switch_quarn_off(folder, lines), bad_utf8);
    EXPECT_EQ(restore_quarn(folder, lines), bad_utf8);
    EXPECT_EQ(bytes(), "Enabled = 1 \xFF\n");

    fs::remove(file);
    // A directory under the file's name makes the read fail with an error other than "not found",
    // which must not be taken for a missing file.
    fs::create_directory(file);
    const std::string is_dir = std::make_error_code(std::errc::is_a_directory).message();
    EXPECT_EQ(switch_quarn_off(folder, lines), "reading " + file.string() + ": " + is_dir);
    EXPECT_TRUE(lines.empty());
}

TEST_F(QuarnSwitch, a_failed_write_asks_for_the_edit_by_hand_and_leaves_the_file) {
    const std::string before = fixture("mode_on_crlf.ini");
    put(before);
    fs::create_directory(ini_temp_path(file));  // the temporary file cannot be created
    const std::string is_dir = std::make_error_code(std::errc::is_a_directory).message();
    // Only the switch adds the advice to edit by hand; the failed undo below returns the bare
    // write error. The real file is untouched because the temporary one is written first.
    EXPECT_EQ(switch_quarn_off(folder, lines),
              "writing " + file.string() + ": " + is_dir + "; put Enabled = 0 in it by hand");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(bytes(), before);

    // put writes straight to the file, so the directory still blocking the temporary name does not
    // hinder it.
    put("Enabled = 0  # marlinox; before: Enabled = 1\n");
    EXPECT_EQ(restore_quarn(folder, lines), "writing " + file.string() + ": " + is_dir);
    EXPECT_TRUE(lines.empty());
}

TEST_F(QuarnSwitch, a_failed_delete_is_reported_and_the_file_stays) {
    put("Enabled = 0  # marlinox; before: not set\n");
    // QuarnDisk holds the write and the remove function that restore_quarn uses. The write here is
    // the real one and only the remove fails, which the "not set" line leads to because nothing
    // else is in the file.
    const QuarnDisk refusing{
        write_ini_atomic,
        [](const fs::path&) { return std::make_error_code(std::errc::permission_denied); },
    };
    EXPECT_EQ(restore_quarn(folder, lines, refusing),
              "removing " + file.string() + ": " + std::make_error_code(std::errc::permission_denied).message());
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(QuarnSwitch, write_ini_atomic_replaces_the_target_through_its_temporary_name) {
    EXPECT_EQ(ini_temp_path(file).filename(), "bindings.ini.marlinox-tmp");
    put("old\n");
    // A false error code means success.
    ASSERT_FALSE(write_ini_atomic(file, "new\r\n"));
    EXPECT_EQ(bytes(), "new\r\n");
    EXPECT_FALSE(fs::exists(ini_temp_path(file)));

    // The parent folder is not created; its absence comes back as the error code.
    const std::error_code error = write_ini_atomic(folder / "missing" / "bindings.ini", "x");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace mx::installer
