// Key records and KEY lines, SNAP lines, and the recording's timeline text
// over whole steps of the engine harness; the recording file is a file of
// the fake Windows, whose writes and flushes it records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/diagnostics/tests/diagnostics_rig.h"
#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/timeline.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/weapon_game.h"

namespace mx::controls {
namespace {

using testing::DiagnosticsRig;
using Lines = std::vector<std::string>;

constexpr config::ActionIndex JUMP = 0x31, LOOT = 0x257;
constexpr std::uint16_t JUMP_ID = 9, LOOT_ID = 12;

void hit(HitTable table, config::ActionIndex action, std::uint32_t n) {
    ACTION_OVERRIDES.hits[static_cast<unsigned>(table)][action].fetch_add(n, std::memory_order_relaxed);
}

struct KeySummaries : ::testing::Test, DiagnosticsRig {};

TEST_F(KeySummaries, a_released_key_gets_its_key_line_with_the_hits_served_meanwhile) {
    start("[foot]\nK = JUMP LOOT*0.5 pad:A\n");
    mapper.add_action(JUMP, JUMP_ID);
    mapper.add_action(LOOT, LOOT_ID);
    hit(HitTable::ActionValue, JUMP, 7);  // before the press: not counted
    step({'K'});
    hit(HitTable::ActionValue, JUMP, 3);
    hit(HitTable::ActionValueC, JUMP, 2);
    hit(HitTable::PressedBit, JUMP, 1);
    hit(HitTable::ActionValueB, LOOT, 4);
    step({'K'}, 1000);
    step({}, 250);
    EXPECT_EQ(lines_with("KEY"), Lines{"KEY K 1.25s in foot: JUMP 3/2/1/0 LOOT*0.5 0/0/0/4 | 1 pad input(s)"});
    EXPECT_TRUE(h.state().key_records.empty());
}

TEST_F(KeySummaries, names_the_game_could_not_be_told_about_are_listed_as_not_bound) {
    start("[foot]\nK = JUMP NOSUCH_ACTION LOOT\n");
    mapper.add_action(LOOT, LOOT_ID);  // JUMP has no object: no key to serve it by
    step({'K'});
    step({}, 500);
    EXPECT_EQ(lines_with("KEY"), Lines{"KEY K 0.50s in foot: LOOT 0/0/0/0 | not bound now: JUMP NOSUCH_ACTION?"});
}

// A key line names an action as the file last wrote it: a later target of
// the same action replaces the name, and each load names them anew.
TEST_F(KeySummaries, a_key_line_names_the_action_as_the_last_target_of_the_loaded_file_wrote_it) {
    start("[foot]\nK = JUMP\n[aim]\nL = ID_031\n");  // JUMP by its index
    mapper.add_action(JUMP, JUMP_ID);
    step({'K'});
    step({}, 100);
    EXPECT_EQ(lines_with("KEY"), Lines{"KEY K 0.10s in foot: ID_031 0/0/0/0"});
    h.put_file("marlinox.ini", "[foot]\nK = JUMP\n");
    ms += 1000;  // the reload's next look
    h.set_ms(ms);
    h.slow_step();
    // The slow step hands its lines to the run log's file.
    const Lines file = h.log_messages(1);
    EXPECT_NE(std::find(file.begin(), file.end(),
                        "CONFIG loaded: 0 problem line(s); aim key none; pressure key LAlt (0 pressure action(s)); "
                        "[foot : common] 1 keys"),
              file.end()) << ::testing::PrintToString(file);
    step({'K'});
    step({}, 100);
    EXPECT_EQ(lines_with("KEY"), Lines{"KEY K 0.10s in foot: JUMP 0/0/0/0"});
}

TEST_F(KeySummaries, snapshots_come_80_ms_after_a_press_only_with_a_snap_list) {
    {
        start("[foot]\nK = JUMP\n");
        mapper.add_action(JUMP, JUMP_ID);
        step({'K'});
        step({'K'}, 100);
        EXPECT_TRUE(lines_with("SNAP").empty());
        EXPECT_TRUE(h.state().snap_requests.empty());
    }
}

TEST(Snapshots, a_snap_line_holds_the_objects_words_and_its_value_row) {
    struct Case {
        const char* what;
        bool row_readable;
    } cases[] = {{"readable row", true}, {"unreadable row", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiagnosticsRig r;
        r.start("[options]\nsnap_action = LOOT JUMP\n[foot]\nK = JUMP\n");
        r.mapper.add_action(JUMP, JUMP_ID);  // LOOT has no object: no line
        r.mapper.set_game_frame(0x2A);
        std::uint8_t* o = r.mapper.object_bytes(JUMP_ID);
        for (std::uint32_t i = 0; i < 88; ++i)
            if (i < 52 || i > 55) std::memcpy(o + 4 * i, &i, 4);  // words 52 to 55: the block fields
        auto& block = r.mapper.block(JUMP_ID);
        block.source = 0xF000FF;
        if (!c.row_readable) {
            auto at = reinterpret_cast<std::uint64_t>(&block);
            r.h.game.unreadable.push_back({at, at + 48});
        }
        r.step({'K'});
        r.step({'K'}, 79);
        EXPECT_TRUE(r.lines_with("SNAP").empty());
        r.step({}, 1);
        Lines snaps = r.lines_with("SNAP");
        ASSERT_EQ(snaps.size(), 1u);
        const std::string& s = snaps[0];
        EXPECT_EQ(s.rfind("SNAP JUMP via K held=false frame=0x2a: |000 00000000 00000001 00000002", 0), 0u) << s;
        EXPECT_NE(s.find(" |020 00000008 "), std::string::npos);
        EXPECT_NE(s.find(" |140 00000050 "), std::string::npos);
        EXPECT_EQ(s.find(" |160"), std::string::npos);
        EXPECT_EQ(s.find(" || row0: 00f000ff ") != std::string::npos, c.row_readable) << s;
        EXPECT_TRUE(r.h.state().snap_requests.empty());
    }
}

// ---- the timeline ---------------------------------------------------------------

struct TimelineRig : DiagnosticsRig {
    static constexpr const char16_t* PATH = u"C:\\game\\marlinox-timeline-1.txt";

    TimelineRig() { TIMELINE_COUNT.store(0); }
    // F8 pressed and held: the recording starts in that step, its lines
    // from the next.
    void record() { step({F8_KEY}); }
    std::string text() { return h.win.files[PATH]; }
    std::size_t flushes() { return static_cast<std::size_t>(std::count(h.win.flushed.begin(), h.win.flushed.end(), PATH)); }
    // The recording's lines after its header (the state line and the
    // column line).
    Lines file_lines() {
        Lines out;
        std::string all = text();
        bool header = true;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at);
            if (!header) out.push_back(line);
            header = header && !line.starts_with("recording 1: ");
            at = end + 1;
        }
        return out;
    }
};

struct Timelines : ::testing::Test, TimelineRig {};

TEST_F(Timelines, a_picture_line_is_written_when_the_picture_changes_or_the_mouse_moves) {
    // The camera off: the motion is the routing's to take, and the picture's.
    start("[mouse]\ncamera = off\n[foot]\nK = JUMP*0.5\n");
    mapper.add_action(JUMP, JUMP_ID);
    record();
    step({});
    step({});  // same picture, no motion: nothing
    add_motion(MOUSE_EXCHANGE.motion, 3, -2);
    step({});  // same picture with motion: a line
    step({'K'});
    step({'K'});
    Lines lines = file_lines();
    ASSERT_EQ(lines.size(), 3u) << text();
    EXPECT_EQ(lines[0].substr(7), " foot  | |");
    EXPECT_EQ(lines[1].substr(7), " foot  | | | mouse +3,-2");
    EXPECT_EQ(lines[2].substr(7), " foot  | K | JUMP=0.50");
    EXPECT_EQ(h.state().timeline->line_count, 3u);
}

// The picture's motion is what the mouse routing took from the exchange in
// that step: none while the camera's own look takes it from the word later.
TEST(TimelineMotion, the_motion_the_routing_takes_shows_in_the_picture) {
    struct Case {
        const char* what;
        std::string ini;
        bool shown;
    } cases[] = {
        {"the pointer path takes it", "[mouse]\ncamera = off\n", true},
        {"the camera's own look leaves it in the word", "[mouse]\ncamera = native\n", false},
    };
    for (const Case& c : cases) {
        TimelineRig r;
        r.start(c.ini);
        r.record();
        r.step({});
        r.step({});  // the same picture, still: nothing
        add_motion(MOUSE_EXCHANGE.motion, 5, -3);
        const StepTrace moved = r.step({});
        r.step({});  // still: the picture differs from the last line again
        Lines pictures;
        for (const std::string& line : r.file_lines()) pictures.push_back(line.substr(7));
        EXPECT_EQ(moved.route->dx.get(), c.shown ? 5 : 0) << c.what;
        EXPECT_EQ(moved.route->dy.get(), c.shown ? -3 : 0) << c.what;
        EXPECT_EQ(pictures, c.shown ? (Lines{" foot  | |", " foot  | | | mouse +5,-3", " foot  | |"})
                                    : Lines{" foot  | |"})
            << c.what;
    }
}

TEST_F(Timelines, contexts_lines_come_when_the_active_set_changes) {
    start("[foot]\n");
    // Two context entries, the game's action objects' layout: count, mappings.
    std::vector<std::uint8_t> entries(352 * 2);
    std::vector<std::uint64_t> mappings_a, mappings_b;
    std::vector<std::vector<std::uint8_t>> maps;
    auto mapping = [&](std::uint64_t context, std::uint8_t active) {
        auto& m = maps.emplace_back(72);
        std::memcpy(m.data() + 8, &context, 8);
        m[65] = active;
        return reinterpret_cast<std::uint64_t>(m.data());
    };
    maps.reserve(8);
    mappings_a = {mapping(0x30, 1), mapping(0x10, 1), mapping(0x20, 0)};
    mappings_b = {mapping(0x10, 1)};
    auto place_entry = [&](std::size_t i, std::vector<std::uint64_t>& list, std::uint32_t hash) {
        std::uint32_t n = static_cast<std::uint32_t>(list.size());
        std::uint64_t p = reinterpret_cast<std::uint64_t>(list.data());
        std::memcpy(entries.data() + 352 * i + 4, &n, 4);
        std::memcpy(entries.data() + 352 * i + 8, &p, 8);
        std::memcpy(entries.data() + 352 * i + 296, &hash, 4);
    };
    place_entry(0, mappings_a, *config::lookup_action_hash(JUMP));
    place_entry(1, mappings_b, 0xDEADBEEF);
    h.image->place<std::uint32_t>(0xAB77BD4, 2);
    h.image->place<std::uint64_t>(0xAB77BD8, reinterpret_cast<std::uint64_t>(entries.data()));
    record();
    step({});
    step({}, 300);  // same set: nothing
    std::uint8_t off = 0;
    for (auto& m : maps) m[65] = off;  // all go
    step({}, 100);  // within 250 ms of the last check: not looked at
    step({}, 200);
    Lines lines;
    for (const std::string& l : file_lines())
        if (l.find("CONTEXTS") != std::string::npos) lines.push_back(l.substr(7));
    EXPECT_EQ(lines, (Lines{" CONTEXTS 0x10[JUMP,0xdeadbeef] 0x30[JUMP]", " CONTEXTS "}));
}

TEST_F(Timelines, equipped_lines_show_the_changed_words_but_not_the_first_read) {
    start("[foot]\n");
    // The player's equipped-weapons component, as the game lays it out.
    testing::WeaponGame weapons{*h.image};
    weapons.build({});
    const std::uint64_t block = weapons.equipped_component;
    record();
    step({});
    step({});
    const std::uint64_t word1 = 0x55, word57 = 0xAB;
    std::memcpy(reinterpret_cast<void*>(block + 8), &word1, 8);
    std::memcpy(reinterpret_cast<void*>(block + 57 * 8), &word57, 8);
    step({});
    Lines lines;
    for (const std::string& l : file_lines())
        if (l.find("EQUIPPED") != std::string::npos) lines.push_back(l.substr(7));
    EXPECT_EQ(lines, Lines{" EQUIPPED +0x8 0x0->0x55 +0x1c8 0x0->0xab"});
}

TEST_F(Timelines, a_failed_write_drops_the_rest_and_the_recording_goes_on) {
    start("[foot]\nK = JUMP\n");
    record();
    step({});
    const std::size_t before = text().size();
    h.win.disk_room = 3;
    step({'K'});
    EXPECT_EQ(text().size(), before + 3);
    h.win.disk_room.reset();
    step({});
    EXPECT_TRUE(h.state().timeline.has_value());
    // The next step's line follows the cut one.
    EXPECT_TRUE(text().ends_with(" foot  | |\n")) << text();
    EXPECT_EQ(h.state().timeline->line_count, 3u);
}

TEST(TimelineText, the_file_is_flushed_when_a_frames_lines_reach_a_multiple_of_64) {
    struct Case {
        std::uint32_t count_before;
        std::uint32_t lines;
        bool flushed;
    } cases[] = {{0, 0, false}, {62, 1, false}, {63, 1, true}, {62, 3, true}, {64, 0, false}, {64, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count_before * 100 + c.lines);
        TimelineRig r;
        r.start("[foot]\n");
        Timeline t;
        t.file = reinterpret_cast<std::uintptr_t>(
            mx::testing::FakeWindows::create_file(TimelineRig::PATH, 0, 0, nullptr, 2, 0, nullptr));
        t.line_count = c.count_before;
        std::string text;
        for (std::uint32_t i = 0; i < c.lines; ++i) text += "      1 x\n";
        append_timeline_text(t, text);
        EXPECT_EQ(r.text(), text);
        EXPECT_EQ(t.line_count, c.count_before + c.lines);
        EXPECT_EQ(r.flushes(), c.flushed ? 1u : 0u);
    }
}

}  // namespace
}  // namespace mx::controls
