/*
 * Checks read_link on the running test's own /proc/self/exe, with std::filesystem giving the
 * expected target, then on paths that hold no link.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/native/files.h"

namespace mx::native {
namespace {

TEST(NativeFiles, read_link_gives_the_whole_target_or_nothing) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char> buffer(exe.size() + 100);
    std::optional<std::size_t> n = read_link("/proc/self/exe", buffer);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(std::string(buffer.data(), *n), exe);

    // A target that fills the buffer may have been cut: it counts as unread.
    struct Case {
        std::size_t size;
        bool read;
    } cases[] = {{exe.size() - 1, false}, {exe.size(), false}, {exe.size() + 1, true}};
    // The readlink call cuts silently and returns the bytes it wrote: a 20-byte target gives 20
    // for a buffer of 20 and for a longer one, so only a spare byte, as at 21, proves that the end
    // was reached.
    for (const Case& c : cases) {
        std::vector<char> exact(c.size);
        std::optional<std::size_t> got = read_link("/proc/self/exe", exact);
        EXPECT_EQ(got.has_value(), c.read) << c.size;
        if (got) {
            EXPECT_EQ(std::string(exact.data(), *got), exe);
        }
    }

    EXPECT_FALSE(read_link("/nonexistent/mx/link", buffer).has_value());
    EXPECT_FALSE(read_link("/proc/self/maps", buffer).has_value()) << "not a link";
}

}  // namespace
}  // namespace mx::native
