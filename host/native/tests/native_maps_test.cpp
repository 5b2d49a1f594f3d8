/*
 * Checks how the process memory map is read, from single hex fields and lines up to the buffered
 * scan and the lookup by address. The parser tests pass strings straight in. The scan tests put a
 * whole map in place with MapsFixture and let scan_maps hand each parsed line to collect, which
 * gathers the paths in a Seen. The last test looks up addresses in the real map of the running
 * process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/native/maps.h"
#include "host/native/tests/native_fixtures.h"

namespace mx::native {
namespace {

using testing::MapsFixture;

TEST(NativeMaps, hex_fields_are_bare_digits_of_either_case) {
    // The refused forms include some that strtoull in base 16 would take: a 0x prefix, a plus
    // sign, and digits followed by something else. Sixteen f digits still fit in 64 bits; a
    // seventeenth digit does not.
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"7f3a", 0x7f3a},
        {"7F3A", 0x7f3a},
        {"00000000001b4000", 0x1b4000},
        {"ffffffffffffffff", ~std::uint64_t{0}},
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"+10", std::nullopt},
        {"12g", std::nullopt},
        {"1 ", std::nullopt},
        {"10000000000000000", std::nullopt},  // beyond 64 bits: no wrapped value
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hex(c.text), c.value) << '"' << c.text << '"';
}

TEST(NativeMaps, line_fields_and_rights_by_position) {
    // A right counts only in its own place: in "xwr-" the x and r stand in each other's places, so
    // PERM_W alone remains. The fourth letter, p or s, adds nothing to perms. Tabs separate fields
    // as blanks do, blanks inside a path are kept, and trailing blanks leave the path empty.
    struct Case {
        const char* line;
        std::uint64_t start, end, offset;
        std::uint8_t perms;
        const char* path;
    } cases[] = {
        {"7f0000001000-7f0000002000 r-xp 00028000 fe:00 332371    /usr/lib/x86_64-linux-gnu/libc.so.6",
         0x7f0000001000, 0x7f0000002000, 0x28000, PERM_R | PERM_X, "/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"1000-2000 rw-p 00000000 00:00 0", 0x1000, 0x2000, 0, PERM_R | PERM_W, ""},
        {"1000-2000 ---p 00000000 00:00 0                  [anon]", 0x1000, 0x2000, 0, 0, "[anon]"},
        {"1000-2000 -wx- 0 00:00 0 /a b", 0x1000, 0x2000, 0, PERM_W | PERM_X, "/a b"},
        {"1000-2000 xwr- 0 00:00 0 /swapped", 0x1000, 0x2000, 0, PERM_W, "/swapped"},  // rights by place only
        {"1000-2000\tr--s\t10\t00:05\t7\t/dev/shm/x", 0x1000, 0x2000, 0x10, PERM_R, "/dev/shm/x"},
        {"1000-2000 rw-p 0 00:00 0   ", 0x1000, 0x2000, 0, PERM_R | PERM_W, ""},
    };
    for (const Case& c : cases) {
        std::optional<MapsLine> line = parse_maps_line(c.line);
        ASSERT_TRUE(line.has_value()) << c.line;
        EXPECT_EQ(line->start, c.start) << c.line;
        EXPECT_EQ(line->end, c.end) << c.line;
        EXPECT_EQ(line->offset, c.offset) << c.line;
        EXPECT_EQ(line->perms, c.perms) << c.line;
        EXPECT_EQ(line->path, c.path) << c.line;
    }
}

TEST(NativeMaps, malformed_lines_give_none) {
    // The fields up to the inode are required, while the path may be absent, so a line that ends
    // after the device is refused.
    for (const char* line : {
             "",
             " 1000-2000 r--p 0 00:00 0 /leading/blank",
             "1000-2000 r--p 0 00:00",  // no inode
             "1000-2000 r--p 0",
             "1000-2000",
             "1000 r--p 0 00:00 0 /no/dash",
             "-2000 r--p 0 00:00 0 /no/start",
             "1000- r--p 0 00:00 0 /no/end",
             "1000-2000-3000 r--p 0 00:00 0 /two/dashes",
             "10z0-2000 r--p 0 00:00 0 /bad/start",
             "1000-2000 r--p 0x0 00:00 0 /bad/offset",
             "1000-2000 r--p -1 00:00 0 /bad/offset",
         })
        EXPECT_FALSE(parse_maps_line(line).has_value()) << '"' << line << '"';
}

struct Seen {
    // Owned strings, so the paths stay valid after the scan has moved on to other lines.
    std::vector<std::string> paths;
    // The largest size by default, which the list can't reach, so the scan runs to the end of the
    // map.
    std::size_t stop_after = ~std::size_t{0};
};

// Returning true stops the scan. The path is stored before the count is tested, so the line that
// stops the scan is recorded too.
bool collect(const MapsLine& line, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->paths.emplace_back(line.path);
    return seen->paths.size() >= seen->stop_after;
}

std::string line_for(const std::string& path) { return "1000-2000 r--p 00000000 00:00 0 " + path + "\n"; }

TEST(NativeMaps, lines_across_buffer_ends_are_completed_and_the_last_needs_no_line_feed) {
    // Lines of ~100 bytes: many of them cross an 8192-byte buffer end.
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Path lengths change from line to line, so the buffer ends fall at different places
        // within a line. Lines have at least 99 bytes, so 300 of them make at least 29,700 bytes
        // and outrun three buffers. The index makes each path distinct, which would show a line
        // lost or given twice.
        std::string path = "/lib/" + std::string(60 + i % 37, 'a' + i % 26) + std::to_string(i);
        expected.push_back(path);
        text += line_for(path);
    }
    // A line that does not parse is passed over without ending the scan, since the line after it
    // is still expected.
    text += "this line is not a mapping\n";
    text += "1000-2000 r--p 00000000 00:00 0 /unterminated";
    expected.push_back("/unterminated");
    MapsFixture maps(text);
    Seen seen;
    EXPECT_TRUE(scan_maps(&collect, &seen));
    EXPECT_EQ(seen.paths, expected);
}

TEST(NativeMaps, a_line_longer_than_the_buffer_is_dropped_whole) {
    // The long line's tail, read after the buffer was dropped, reads like a
    // mapping of its own; it must not be taken for one.
    // The first 8192 bytes of the long line fill the buffer exactly.
    std::string head = "7000-8000 r--p 00000000 00:00 0 /";
    // The head has 33 bytes, so 8159 x's bring it to 8192, and the part that would parse begins
    // exactly where the second buffer does.
    std::string long_line = head + std::string(8192 - head.size(), 'x') + "5000-6000 r--p 00000000 00:00 0 /fake";
    std::string text = line_for("/first") + long_line + "\n" + line_for("/after");
    MapsFixture maps(text);
    Seen seen;
    EXPECT_TRUE(scan_maps(&collect, &seen));
    // Finding /after shows that the dropping ends at the long line's own line feed.
    EXPECT_EQ(seen.paths, (std::vector<std::string>{"/first", "/after"}));
}

TEST(NativeMaps, the_visitor_stops_the_scan_and_an_unopenable_map_reports_false) {
    {
        MapsFixture maps(line_for("/a") + line_for("/b") + line_for("/c"));
        Seen seen;
        seen.stop_after = 2;
        // A scan stopped by its visitor still counts as a success; false is kept for a map that
        // can't be opened.
        EXPECT_TRUE(scan_maps(&collect, &seen));
        EXPECT_EQ(seen.paths, (std::vector<std::string>{"/a", "/b"}));
    }
    MapsFixture missing = MapsFixture::missing();
    Seen seen;
    EXPECT_FALSE(scan_maps(&collect, &seen));
    EXPECT_TRUE(seen.paths.empty());
    // An empty result can therefore mean an unopenable map as well as nothing at or above the
    // address.
    EXPECT_FALSE(find_mapping(0x1000).has_value());
}

TEST(NativeMaps, find_mapping_gives_the_holder_else_the_next_one_above) {
    // There is a hole from 0x3000 to 0x5000, while the last two mappings touch. Ends are
    // exclusive, so 0x3000 already belongs to the hole and 0x6000 to the third mapping.
    MapsFixture maps(
        "1000-3000 r--p 00000000 00:00 0 /one\n"
        "5000-6000 rw-p 00000000 00:00 0\n"
        "6000-7000 r-xp 00000000 00:00 0 /three\n");
    struct Case {
        std::uint64_t address;
        std::optional<std::uint64_t> start;
        std::uint8_t perms;
    } cases[] = {
        {0x0, 0x1000, PERM_R},  // below everything: the first mapping above it
        {0x1000, 0x1000, PERM_R},
        {0x2fff, 0x1000, PERM_R},
        {0x3000, 0x5000, PERM_R | PERM_W},  // in the hole: the next one
        {0x5fff, 0x5000, PERM_R | PERM_W},
        {0x6000, 0x6000, PERM_R | PERM_X},
        {0x7000, std::nullopt, 0},  // above everything
    };
    for (const Case& c : cases) {
        std::optional<Mapping> m = find_mapping(c.address);
        ASSERT_EQ(m.has_value(), c.start.has_value()) << std::hex << c.address;
        // The address above everything has no mapping, so there are no fields to compare.
        if (!m) continue;
        EXPECT_EQ(m->start, *c.start) << std::hex << c.address;
        EXPECT_EQ(m->perms, c.perms) << std::hex << c.address;
    }
}

TEST(NativeMaps, the_real_map_holds_our_own_code_and_stack) {
    int local = 0;
    auto stack = reinterpret_cast<std::uint64_t>(&local);
    std::optional<Mapping> m = find_mapping(stack);
    ASSERT_TRUE(m.has_value());
    // Both bounds are needed: for an address in a hole find_mapping returns the next mapping,
    // whose start would lie above it.
    EXPECT_LE(m->start, stack);
    EXPECT_GT(m->end, stack);
    // Masked, so the test does not depend on whether the stack is executable as well.
    EXPECT_EQ(m->perms & (PERM_R | PERM_W), PERM_R | PERM_W);

    auto code = reinterpret_cast<std::uint64_t>(&find_mapping);
    m = find_mapping(code);
    ASSERT_TRUE(m.has_value());
    EXPECT_LE(m->start, code);
    EXPECT_NE(m->perms & PERM_X, 0);
}

}  // namespace
}  // namespace mx::native
