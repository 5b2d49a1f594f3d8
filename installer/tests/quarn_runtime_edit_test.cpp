// The runtime's launcher check edits bindings.ini in the same form as the
// installer: the installer's undo puts back what the runtime switched off.
// The files below are the runtime's output for the shared fixtures,
// byte for byte (its own tests hold the same bytes).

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

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) {
    return read_bytes(fs::path(MX_SOURCE_DIR) / "standin" / "quarn" / name);
}

TEST(QuarnRuntimeEdit, the_installers_undo_puts_back_what_the_runtime_switched_off) {
    const std::string mark = "# marlinox; before: ";
    struct Row {
        std::string fixture;
        std::string runtime_edit;
    };
    const Row rows[] = {
        {"mode_on_crlf.ini",
         "# keyboard and mouse as a pad\r\nEnabled = 0  " + mark + "Enabled = 1\r\nStickCurve = 1.5\r\nMouseSpeed = 40\r\n"},
        {"bom_lf.ini", "\xEF\xBB\xBF# saved by the launcher\nEnabled = 0  " + mark + "Enabled = true\nMouseSpeed = 40\n"},
        {"two_mode_lines.ini",
         "Enabled = 0\nMouseSpeed = 40\nEnabled = 0  " + mark + "ENABLED = yes\nStickCurve = 1.5\n"},
    };
    // A folder of this run's own: the test may run in two processes at once.
    const testing::TempFolder temp;
    const fs::path folder = temp / "game";
    for (const Row& r : rows) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "bindings.ini", std::ios::binary) << r.runtime_edit;
        std::vector<std::string> lines;
        EXPECT_FALSE(restore_quarn(folder, lines).has_value()) << r.fixture;
        EXPECT_EQ(read_bytes(folder / "bindings.ini"), fixture(r.fixture)) << r.fixture;
    }
}

}  // namespace
}  // namespace mx::installer
