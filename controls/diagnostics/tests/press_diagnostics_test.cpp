// WRITE, native DOWN, LEARN, RING and TRACE lines over whole steps of the
// engine harness, the game's reads set in the read watch as the value
// redirect counts them; the DOWN and KEY lines of a key bound to thousands
// of targets stop at a few KiB a press, the SNAP lines of a long snap list
// at 64 a press.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/diagnostics/tests/diagnostics_rig.h"

namespace mx::controls {
namespace {

using testing::DiagnosticsRig;
using Lines = std::vector<std::string>;

constexpr config::ActionIndex JUMP = 0x31;
constexpr std::uint16_t JUMP_ID = 9;

struct PressDiagnostics : ::testing::Test, DiagnosticsRig {};

TEST_F(PressDiagnostics, a_native_only_key_gets_its_down_line_and_one_learn_line_after_its_release) {
    start("[native]\nZ = JUMP\n[foot]\n");
    step({'Z'});
    EXPECT_EQ(lines_with("DOWN"), Lines{"DOWN Z in foot: native"});
    add_reads(JUMP, 3);
    step({'Z'});
    step({});  // seen up here
    step({}, 100);
    EXPECT_TRUE(lines_with("LEARN").empty());  // exactly 100 ms after: not yet
    step({}, 1);
    // No game object for JUMP: the LEARN line without a RING line.
    Lines lines = h.new_lines();
    EXPECT_EQ(lines, Lines{"LEARN Z in foot via native: JUMP(3)"});
    step({}, 500);
    EXPECT_TRUE(h.new_lines().empty());
}

TEST_F(PressDiagnostics, only_presses_with_pad_or_key_targets_make_probes) {
    start("[foot]\nE = JUMP\nF = pad:A JUMP key:F21\n");
    for (std::uint16_t key : {'E', 'F'}) {
        step({key});
        step({});
        step({}, 200);
    }
    // "nothing read": no RING line either.
    EXPECT_EQ(lines_with("LEARN"), Lines{"LEARN F in foot via pad:A+key:F21: nothing read"});
    EXPECT_TRUE(h.state().learn_probes.empty());
}

TEST_F(PressDiagnostics, the_learn_line_leaves_out_recent_reads_and_lists_the_sixteen_largest) {
    start("[foot]\nF = pad:A\n");
    read_nonzero_now(5);  // read just before the press: left out whatever it gains
    step({'F'});
    add_reads(5, 1000);
    for (config::ActionIndex i = 0; i < 20; ++i) add_reads(100 + i, 1 + i);
    add_reads(200, 15);  // the same count as action 114: after it, by index
    step({});
    step({}, 150);
    std::string expected = "LEARN F in foot via pad:A:";
    for (config::ActionIndex i = 119; i >= 114; --i) expected += " " + name(i) + "(" + std::to_string(i - 99) + ")";
    expected += " " + name(200) + "(15)";
    for (config::ActionIndex i = 113; i >= 105; --i) expected += " " + name(i) + "(" + std::to_string(i - 99) + ")";
    EXPECT_EQ(lines_with("LEARN"), Lines{expected});
}

// A stamp of 0 is "never read": in the first four steps after the start an
// action the game never read is not a recent read.
TEST(LearnProbes, a_press_in_the_first_steps_counts_the_reads_of_actions_never_read_before) {
    DiagnosticsRig r;
    r.h.put_file("marlinox.ini", "[foot]\nF = pad:A\n");
    r.h.start();
    r.h.game.set_feed(true);
    r.h.game.set_player(true);
    r.h.game.has_control = true;
    r.step({'F'});
    ASSERT_LT(FRAME_DRIVER.tick.load(), 4u);
    DiagnosticsRig::add_reads(JUMP, 2);
    r.step({});
    r.step({}, 150);
    EXPECT_EQ(r.lines_with("LEARN"), Lines{"LEARN F in foot via pad:A: JUMP(2)"});
}

TEST_F(PressDiagnostics, two_presses_before_ripeness_are_both_reported_newest_first) {
    start("[foot]\nF = pad:A\nG = key:F21\n");
    step({'F'});
    step({});
    step({'G'}, 20);
    add_reads(JUMP, 2);
    step({}, 20);
    step({}, 150);
    EXPECT_EQ(lines_with("LEARN"), (Lines{"LEARN G in foot via key:F21: JUMP(2)", "LEARN F in foot via pad:A: JUMP(2)"}));
}

// ---- RING -------------------------------------------------------------------------

struct RingRig : DiagnosticsRig {
    std::vector<std::uint8_t> far_ring = std::vector<std::uint8_t>(16 * 12);

    void shape(std::uint32_t capacity, std::uint32_t count, std::uint32_t head) {
        auto& a = mapper.add_action(JUMP, JUMP_ID, 16);
        for (std::uint32_t i = 0; i < 16; ++i) a.ring[i] = {0x100 + i, 0.5f * static_cast<float>(i), 10 * i};
        a.block.source = 0xF000FF;
        a.block.value = 1.0f;
        a.block.ring_size = capacity;
        a.block.ring_fill = count;
        a.block.ring_index = head;
        for (std::uint32_t w = 0; w < 4; ++w) {
            std::uint32_t v = 0xA0 + w;
            std::memcpy(mapper.object_bytes(JUMP_ID) + 0x118 + 4 * w, &v, 4);
        }
        mapper.set_game_time(1000);
        mapper.set_game_frame(0x4321);
        h.image->place<std::uint32_t>(0xA9B3F50, 77);
    }
    // The LEARN and RING lines of one probe whose press JUMP answered.
    Lines probe() {
        step({'F'});
        add_reads(JUMP, 1);
        step({});
        step({}, 150);
        return lines_with("RING");
    }
};

// The entries shown for a ring of this shape, by entry index.
std::string entries(std::initializer_list<std::uint32_t> indices) {
    std::string out;
    for (std::uint32_t i : indices) {
        char part[64];
        std::snprintf(part, sizeof part, " [%08x %g %u]", 0x100 + i, 0.5 * i, 10 * i);
        out += part;
    }
    return out;
}

TEST(RingLines, the_newest_entries_come_first_and_out_of_range_rings_show_none) {
    struct Case {
        const char* what;
        std::uint32_t capacity, count, head;
        std::string shown;
    } cases[] = {
        {"9 of 9, head 1", 9, 9, 1, entries({1, 0, 8, 7, 6, 5, 4, 3})},
        {"head past the capacity", 9, 9, 10, entries({1, 0, 8, 7, 6, 5, 4, 3})},
        {"three entries", 8, 3, 2, entries({2, 1, 0})},
        {"capacity 0", 0, 3, 2, ""},
        {"capacity above 4095", 4096, 3, 2, ""},
        {"no entries", 8, 0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingRig r;
        r.start("[foot]\nF = pad:A\n");
        r.shape(c.capacity, c.count, c.head);
        Lines rings = r.probe();
        ASSERT_EQ(rings.size(), 1u);
        const auto& b = r.mapper.block(JUMP_ID);
        std::uint32_t row[12];
        std::memcpy(row, &b, sizeof row);
        char text[512];
        int n = std::snprintf(text, sizeof text, "RING JUMP state+0x48: 000000a0 000000a1 000000a2 000000a3 | clk "
                                                 "c74=1000 b3f50=77 frame=17185 | row:");
        for (std::uint32_t w : row) n += std::snprintf(text + n, sizeof text - n, " %08x", w);
        std::snprintf(text + n, sizeof text - n, " | ring cap=%u n=%u head=%u:", c.capacity, c.count, c.head);
        EXPECT_EQ(rings[0], std::string(text) + c.shown);
    }
}

TEST(RingLines, unreadable_game_records_give_no_line_or_no_entries) {
    enum Fault { EntriesUnreadable, EntriesZero, BlockUnreadable, BlockImplausible, ObjectUnreadable, NoBlockFlag };
    struct Case {
        Fault fault;
        bool line;
        bool shows_entries;
    } cases[] = {{EntriesUnreadable, true, false}, {EntriesZero, true, false}, {BlockUnreadable, false, false},
                 {BlockImplausible, false, false}, {ObjectUnreadable, false, false}, {NoBlockFlag, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        RingRig r;
        r.start("[foot]\nF = pad:A\n");
        r.shape(9, 9, 1);
        auto& a = r.mapper.action(JUMP_ID);
        auto ring = reinterpret_cast<std::uint64_t>(a.ring.data());
        auto block = reinterpret_cast<std::uint64_t>(&a.block);
        switch (c.fault) {
        case EntriesUnreadable: r.h.game.unreadable.push_back({ring + 12 * 8, ring + 12 * 9}); break;
        case EntriesZero: a.block.ring = 0; break;
        case BlockUnreadable: r.h.game.unreadable.push_back({block, block + 48}); break;
        case BlockImplausible: r.mapper.set_block_pointer(JUMP_ID, 0x1234); break;
        case ObjectUnreadable: {
            std::uint64_t object = r.mapper.object_address(JUMP_ID);
            r.h.game.unreadable.push_back({object + 0x150, object + 0x151});
            break;
        }
        case NoBlockFlag: std::memset(r.mapper.object_bytes(JUMP_ID) + 0xD4, 0, 4); break;
        }
        Lines rings = r.probe();
        ASSERT_EQ(rings.size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_TRUE(rings[0].ends_with("head=1:")) << rings[0];
        }
    }
}

// ---- TRACE ------------------------------------------------------------------------

TEST_F(PressDiagnostics, a_snap_action_gets_a_trace_line_when_its_record_changes) {
    start("[options]\nsnap_action = JUMP NOPE\n[foot]\nE = LOOT\nG = LOOT\n");
    mapper.add_action(JUMP, JUMP_ID);
    mapper.set_game_frame(0x12345);
    std::uint8_t* o = mapper.object_bytes(JUMP_ID);
    for (std::uint32_t off = 0xE0; off < 0x160; off += 4) std::memcpy(o + off, &off, 4);
    step({});
    step({});
    EXPECT_EQ(lines_with("TRACE"), Lines{"TRACE JUMP f=0x345 keys= | src 000000e0 cur 000000e4 psrc 000000e8 prev "
                                         "000000ec head 264 stamp 00000114 flags 00000158 118 00000118 11c 0000011c "
                                         "10c 0000010c 110 00000110"});
    mapper.set_stamp(JUMP_ID, 0xABCD);
    step({'E', 'G'});
    Lines traces = lines_with("TRACE");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("keys=E+G | "), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("stamp 0000abcd"), std::string::npos) << traces[0];
    step({'E', 'G'});
    EXPECT_TRUE(lines_with("TRACE").empty());
}

// ---- WRITE ------------------------------------------------------------------------

TEST_F(PressDiagnostics, a_write_episode_ends_in_one_write_line) {
    start("[options]\nwrite_actions = JUMP\n[foot]\nE = JUMP\n");
    mapper.add_action(JUMP, JUMP_ID, 4);
    ACTION_READ_WATCH.last_game_source[JUMP].store(0x1203, std::memory_order_relaxed);
    for (int i = 0; i < 5; ++i) step({'E'});
    for (int i = 0; i < 4; ++i) step({});
    EXPECT_EQ(lines_with("WRITE"),
              Lines{"WRITE JUMP: the game kept the written value on 5 ticks, overwrote it on 0 (source 00001203)"});
}

// ---- the lines of a press stop at a few KiB -------------------------------------

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The line's list of `word`s ends in "; {left} more {noun}(s) not listed",
// and what it lists and what it leaves out make `total`.
void expect_capped(const std::string& line, const std::string& word, std::size_t total, const std::string& noun) {
    const std::size_t listed = count_of(line, word);
    EXPECT_GT(listed, 100u);
    EXPECT_NE(line.find("; " + std::to_string(total - listed) + " more " + noun + "(s) not listed"), std::string::npos)
        << line.substr(line.size() - 80);
}

TEST(PressLines, a_key_bound_to_thousands_of_targets_writes_a_few_kib_a_press) {
    DiagnosticsRig r;
    std::string targets;
    for (int i = 0; i < 3000; ++i) targets += i % 2 ? " NOPE_" + std::to_string(i) : " JUMP";
    r.start("[foot]\nK =" + targets + " pad:A\n");
    r.mapper.add_action(JUMP, JUMP_ID);
    r.step({'K'});
    Lines down = r.lines_with("DOWN K");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_TRUE(down[0].starts_with("DOWN K in foot: JUMP NOPE_1 JUMP NOPE_3 ")) << down[0].substr(0, 60);
    EXPECT_LE(down[0].size(), 4096u + 80u);
    // Every target is counted, listed or not: the JUMPs, the NOPEs, pad:A.
    const std::size_t listed = count_of(down[0], "JUMP") + count_of(down[0], "NOPE_");
    EXPECT_TRUE(down[0].ends_with("; " + std::to_string(3001 - listed) + " more target(s) not listed"))
        << down[0].substr(down[0].size() - 80);

    r.step({}, 500);
    Lines key = r.lines_with("KEY K");
    ASSERT_EQ(key.size(), 1u);
    EXPECT_TRUE(key[0].starts_with("KEY K 0.50s in foot: JUMP 0/0/0/0 JUMP 0/0/0/0 ")) << key[0].substr(0, 60);
    // Both lists share the line's 4 KiB: the actions take it all here.
    EXPECT_LE(key[0].size(), 4096u + 160u);
    expect_capped(key[0], "JUMP", 1500, "action");
    EXPECT_TRUE(key[0].ends_with(" | not bound now: 1500 more name(s) not listed | 1 pad input(s)"))
        << key[0].substr(key[0].size() - 80);
}

TEST(PressLines, names_the_game_lacks_are_capped_in_the_key_line_too) {
    DiagnosticsRig r;
    std::string targets;
    for (int i = 0; i < 2000; ++i) targets += " NOPE_" + std::to_string(i);
    r.start("[foot]\nK = JUMP" + targets + "\n");
    r.mapper.add_action(JUMP, JUMP_ID);
    r.step({'K'});
    r.step({}, 250);
    Lines key = r.lines_with("KEY K");
    ASSERT_EQ(key.size(), 1u);
    EXPECT_TRUE(key[0].starts_with("KEY K 0.25s in foot: JUMP 0/0/0/0 | not bound now: NOPE_0? NOPE_1? "));
    EXPECT_LE(key[0].size(), 4096u + 120u);
    expect_capped(key[0], "NOPE_", 2000, "name");
}

TEST(PressLines, an_action_the_snap_list_names_many_times_snaps_once_a_press) {
    DiagnosticsRig r;
    std::string list;
    for (int i = 0; i < 2000; ++i) list += i % 2 ? " JUMP" : " INPUT_JUMP";
    r.start("[options]\nsnap_action =" + list + "\n[foot]\nK = JUMP\n");
    r.mapper.add_action(JUMP, JUMP_ID);
    r.step({'K'});
    r.step({'K'}, 100);
    Lines snaps = r.lines_with("SNAP");
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_TRUE(snaps[0].starts_with("SNAP JUMP via K held=true ")) << snaps[0].substr(0, 60);
}

// A snap list of `listed` actions (ID_100 on), of which every `gap`-th has
// no game object and gives no line (0: every one has one). Each action with
// an object gets its line up to 64 a press; only past them one more line
// counts the rest.
TEST(PressLines, every_snap_action_with_an_object_gets_its_line_up_to_64_a_press) {
    struct Case {
        int listed;
        int gap;
        std::size_t lines;
        std::size_t left_out;
    } cases[] = {
        {4, 0, 4, 0},        // a list anyone writes: four lines, nothing counted
        {9, 3, 6, 0},        // actions without an object give no line and are not counted
        {64, 0, 64, 0},      // the most a press lists
        {65, 0, 64, 1},      // one past it: counted
        {80, 4, 60, 0},      // 80 named, 60 with an object: all of them
        {602, 2, 64, 237},   // past the cap only the actions with an object count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        DiagnosticsRig r;
        std::string list;
        for (int i = 0; i < c.listed; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, " ID_%X", 0x100 + i);
            list += name;
            if (c.gap == 0 || i % c.gap != c.gap - 1)
                r.mapper.add_action(static_cast<config::ActionIndex>(0x100 + i), static_cast<std::uint16_t>(100 + i));
        }
        r.start("[options]\nsnap_action =" + list + "\n[foot]\nK = JUMP\nL = JUMP\n");
        r.step({'K', 'L'});  // two presses due in one step: each has its own lines
        r.step({'K', 'L'}, 100);
        Lines snaps = r.lines_with("SNAP");
        for (const char* key : {"K", "L"}) {
            SCOPED_TRACE(key);
            const std::string via = std::string(" via ") + key + " held=true ";
            std::size_t lines = 0;
            for (const std::string& line : snaps) lines += line.find(via) != std::string::npos;
            EXPECT_EQ(lines, c.lines);
            const std::string count = std::string("SNAP via ") + key + ": " + std::to_string(c.left_out) +
                                      " more action(s) not listed";
            EXPECT_EQ(std::count(snaps.begin(), snaps.end(), count), c.left_out != 0 ? 1 : 0);
        }
        EXPECT_EQ(snaps.size(), 2 * c.lines + (c.left_out != 0 ? 2 : 0));
        // The first line names the list's first action with an object, in
        // list order.
        ASSERT_FALSE(snaps.empty());
        EXPECT_TRUE(snaps[0].starts_with("SNAP " + DiagnosticsRig::name(0x100) + " via K held=true ")) << snaps[0].substr(0, 60);
    }
}

}  // namespace
}  // namespace mx::controls
