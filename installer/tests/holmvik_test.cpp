/*
 * Checks that the edits marked with marlinox comments in Holmvik's config.toml are found and taken
 * back. The path comes from an environment lookup that the test passes in, the undo itself works
 * on text alone, and restore_holmvik_config applies it to the file. That call returns nullopt when
 * nothing went wrong, also when there was nothing to do, and a message on failure. Only a rewrite
 * adds a line to the list that is passed in.
 */
#include "installer/holmvik.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "installer/tests/install_fixture.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;

TEST(HolmvikConfig, is_found_under_an_absolute_xdg_folder_else_under_home) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> path;  // generic form
    };
    // "C:cfg" has a drive but no separator, so it is relative to that drive's current folder and
    // HOME is used instead. Three backslashes leave no server name after the first two, so that
    // isn't a network path either. HOME gets no such check: "/home/u" is taken as it stands.
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "C:\\cfg"}, {"HOME", "/home/u"}}, "C:\\cfg/Holmvik/config.toml"},
        {{{"XDG_CONFIG_HOME", "d:/cfg"}}, "d:/cfg/Holmvik/config.toml"},
        {{{"XDG_CONFIG_HOME", "\\\\server\\share"}}, "\\\\server\\share/Holmvik/config.toml"},
        // Without a drive or network prefix the value is no absolute Windows path.
        {{{"XDG_CONFIG_HOME", "/home/u/.xdg"}, {"HOME", "/home/u"}}, "/home/u/.config/Holmvik/config.toml"},
        {{{"XDG_CONFIG_HOME", "C:cfg"}, {"HOME", "H:\\"}}, "H:\\/.config/Holmvik/config.toml"},
        {{{"XDG_CONFIG_HOME", "\\\\\\x"}}, std::nullopt},
        {{{"XDG_CONFIG_HOME", "cfg"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = find_holmvik_config([&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        });
        // Compared as plain strings, because the expected paths mix separators: the parts are
        // joined with '/' even after a backslash, as in "H:\/.config".
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.path)
            << (c.env.empty() ? "" : c.env.begin()->second);
    }
}

TEST(HolmvikUndo, marked_lines_come_back_as_they_were) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string_view undone;
    };
    // What follows "before: " replaces the value, and "not set" removes the line. In the second
    // case the key goes first, then the marked header directly above it, then the blank line above
    // that, which leaves "a = 1". In the third no marked header stands above the key, so the blank
    // line stays.
    const Case cases[] = {
        {"a changed value comes back; indentation stays",
         "[input]\n  grab_keyboard = false  # marlinox; before: true\n", "[input]\n  grab_keyboard = true\n"},
        {"an added key, its added header and the blank line before it go",
         "a = 1\n\n[mx]  # added by marlinox\nkey = 2  # marlinox; before: not set\n", "a = 1\n"},
        {"an added key without the header above it: only that line goes",
         "[input]\na = 1\n\nkey = 2  # marlinox; before: not set   \n", "[input]\na = 1\n\n"},
        {"an added header without a blank line before it",
         "a = 1\n[mx] # added by marlinox\nkey = 2 # marlinox; before: not set\nb = 3\n", "a = 1\nb = 3\n"},
        {"CRLF becomes LF; a last line without a line end gains one",
         "a = 1\r\nb = 0 # marlinox; before: 1", "a = 1\nb = 1\n"},
        {"the key is read only before the marker",
         "weird # marlinox; before: x = y\n", "weird = x = y\n"},
        {"only the first marker of a line counts",
         "k = 1 # marlinox; before: 2 # marlinox; before: 3\n", "k = 2 # marlinox; before: 3\n"},
        {"a file that becomes empty", "k = 1 # marlinox; before: not set\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(undo_holmvik_edits(c.text), c.undone) << c.what;
}

class HolmvikFile : public ::testing::Test {
protected:
    fs::path put(std::string_view text) {
        home.make_folder("Holmvik");
        return home.write("Holmvik/config.toml", text);
    }
    testing::TempFolder home;
    // Uses home, so it must be declared after it: members are initialized in the order of their
    // declaration.
    fs::path config = home / "Holmvik" / "config.toml";
    std::vector<std::string> lines;
};

TEST_F(HolmvikFile, a_missing_file_or_one_without_the_marker_is_left_alone_without_a_line) {
    // Neither the file nor its folder exists yet at this point.
    EXPECT_EQ(restore_holmvik_config(config, lines), std::nullopt);
    // A marked header without a "before:" line doesn't count as an edit. The CRLF line ends would
    // become LF in a rewrite, so finding them again shows the file wasn't written.
    put("a = 1\r\n[x]  # added by marlinox\r\n");
    EXPECT_EQ(restore_holmvik_config(config, lines), std::nullopt);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(read_bytes(config), "a = 1\r\n[x]  # added by marlinox\r\n");
}

TEST_F(HolmvikFile, a_file_that_is_not_utf8_is_a_failure_and_stays) {
    // The byte 0xFF never occurs in UTF-8. The marker on the line is complete, so it is the
    // encoding that stops the undo.
    put("a = \xFF # marlinox; before: 1\n");
    EXPECT_EQ(restore_holmvik_config(config, lines), "reading " + config.string() + ": not valid UTF-8");
    EXPECT_TRUE(lines.empty());
}

TEST_F(HolmvikFile, the_file_behind_a_link_is_rewritten_and_the_link_stays) {
    const fs::path real = home.write("real.toml", "a = 0 # marlinox; before: 1\n");
    home.make_folder("Holmvik");
    fs::create_symlink(real, config);
    EXPECT_EQ(restore_holmvik_config(config, lines), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(read_bytes(real), "a = 1\n");
    // The temporary file belongs beside the real file, not beside the link, and must be gone after
    // the rewrite.
    EXPECT_FALSE(fs::exists(home / "real.toml.marlinox-tmp"));
}

// The undone file must load as TOML again (checked with Python's own reader).
TEST_F(HolmvikFile, the_undone_configuration_is_valid_toml) {
    // Covers a bare value, a quoted one that must keep its quotes, and an added table that goes
    // together with the blank line before it.
    put("title = \"holmvik\"\r\n"
        "\r\n"
        "[input]\r\n"
        "    grab_keyboard = false  # marlinox; before: true\r\n"
        "    raw_mouse = true # marlinox; before: \"auto\"\r\n"
        "\r\n"
        "[input.wayland]  # added by marlinox\r\n"
        "relative_pointer = false  # marlinox; before: not set\r\n");
    ASSERT_EQ(restore_holmvik_config(config, lines), std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{"Holmvik: its keyboard settings are back as they were (" +
                                              config.string() + ")"});
    EXPECT_EQ(read_bytes(config),
              "title = \"holmvik\"\n\n[input]\n    grab_keyboard = true\n    raw_mouse = \"auto\"\n");
    // The path is handed over as an argument, not pasted into the Python code. A parse error ends
    // Python with a nonzero status, and so does a missing python3 or tomllib, so this test needs
    // both.
    const std::string check = "python3 -c 'import sys, tomllib; tomllib.load(open(sys.argv[1], \"rb\"))' '" +
                              config.string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace mx::installer
