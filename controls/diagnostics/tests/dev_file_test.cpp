// The developer file writer over the harness's fake files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/diagnostics/dev_file.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

// Runs write_dev_file against the harness's fake file system, with its lines given as plain
// strings, and compares the bytes that end up under the name.
struct DevFile : ::testing::Test {
    EngineHarness h;
    DevFile() {
        h.put_file("marlinox.ini", "[foot]\n");
        h.start();
    }
    static bool write(const char* name, const std::vector<std::string>& lines) {
        Vec<String> list;
        for (const std::string& l : lines) list.push_back(String(l));
        return write_dev_file(name, {list.data(), list.size()});
    }
};

TEST_F(DevFile, lines_are_joined_each_ending_in_a_line_end_and_a_second_write_replaces_the_file) {
    struct Case {
        std::vector<std::string> lines;
        std::string file;
    };
    // An empty list still gives one line end, the same bytes as a list of one empty line.
    const Case cases[] = {
        {{}, "\n"},
        {{""}, "\n"},
        {{"one", "\n== two", "three"}, "one\n\n== two\nthree\n"},
    };
    // The cases share one file name, so the later ones pass only if the earlier text is gone.
    for (const Case& c : cases) {
        ASSERT_TRUE(write("marlinox-dump-1.txt", c.lines));
        EXPECT_EQ(h.file("marlinox-dump-1.txt"), c.file);
    }
    // No temporary file may stay behind after a finished write.
    EXPECT_FALSE(h.has_file("marlinox-dump-1.txt.tmp"));
}

TEST_F(DevFile, a_file_that_cannot_be_created_is_reported) {
    h.win.refuse_create = true;
    EXPECT_FALSE(write("marlinox-dump-2.txt", {"x"}));
    EXPECT_FALSE(h.has_file("marlinox-dump-2.txt"));
}

}  // namespace
}  // namespace mx::controls
