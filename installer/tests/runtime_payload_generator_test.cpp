// The build generates the runtime's size and digest from the DLL it builds;
// this runs the generator as the build does.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "installer/hash.h"
#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

using testing::TempFolder;

// Returns the raw result of std::system, where 0 means success. Other values are not plain exit
// codes on POSIX, so the tests compare with 0 only. Error output is dropped because one test makes
// the generator fail.
int run_generator(const std::string& arguments) {
    std::string command = std::string("python3 '") + MX_SOURCE_DIR + "/tools/gen_runtime_payload.py' " +
                          arguments + " 2>/dev/null";
    return std::system(command.c_str());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RuntimePayloadGenerator, header_carries_the_size_and_digest_of_the_dll) {
    TempFolder folder;
    // The size is 2 + 3000 + 17 + 4 = 3023 bytes. The 17 are the marker marlinox_dll_main, which
    // the generator looks for before it accepts a file.
    auto dll = folder.write("marlinox.dll", "MZ" + std::string(3000, '\0') + "marlinox_dll_main" + "tail");
    auto header = folder / "gen" / "runtime_dll_identity.h";
    ASSERT_EQ(run_generator("--dll '" + dll.string() + "' --out '" + header.string() + "'"), 0);
    std::string text = read_text(header);
    // The installer's own hash_file gives the expected digest, so the generator and the installer
    // must agree on its text form.
    auto digest = hash_file(dll);
    ASSERT_TRUE(digest);
    EXPECT_NE(text.find("RUNTIME_DLL_SIZE = 3023;"), std::string::npos) << text;
    EXPECT_NE(text.find("RUNTIME_DLL_SHA256 = \"" + *digest + "\";"), std::string::npos) << text;
}

TEST(RuntimePayloadGenerator, file_without_the_marker_is_refused) {
    TempFolder folder;
    auto dll = folder.write("marlinox.dll", "MZ not the runtime");
    auto header = folder / "runtime_dll_identity.h";
    EXPECT_NE(run_generator("--dll '" + dll.string() + "' --out '" + header.string() + "'"), 0);
    // A refused file must not leave a header behind that a build could pick up.
    EXPECT_FALSE(std::filesystem::exists(header));
}

// The digest text holds a colon, so it can't equal a hex digest.
TEST(RuntimePayloadGenerator, placeholder_has_no_size_and_no_digest_text) {
    TempFolder folder;
    auto header = folder / "runtime_dll_identity.h";
    ASSERT_EQ(run_generator("--placeholder --out '" + header.string() + "'"), 0);
    std::string text = read_text(header);
    EXPECT_NE(text.find("RUNTIME_DLL_SIZE = 0;"), std::string::npos) << text;
    EXPECT_NE(text.find("RUNTIME_DLL_SHA256 = \"placeholder: "), std::string::npos) << text;
}

}  // namespace
}  // namespace mx::installer
