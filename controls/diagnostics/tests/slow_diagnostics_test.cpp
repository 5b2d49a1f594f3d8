// READS, BINDDUMP and SCAN over a started controls state on the engine
// harness, the game's mapper records laid out by the fake input mapper.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/diagnostics/slow_diagnostics.h"
#include "controls/diagnostics/tests/diagnostics_rig.h"
#include "controls/game/mapper_records.h"
#include "controls/tests/harness_mapper.h"

namespace mx::controls {
namespace {

using testing::DiagnosticsRig;
using testing::EngineHarness;
using Lines = std::vector<std::string>;

// The index and the mapper id of an action are different numbers: the SCAN line below prints id
// 0x31 for JUMP's index, while its binding word 00010009 carries JUMP_ID, 9, in the low half. The
// index also gives the action's row in the dump, after one header row.
constexpr config::ActionIndex JUMP = 0x31, LOOT = 0x257, SPRINT = 0x15;
constexpr std::uint16_t JUMP_ID = 9, LOOT_ID = 12;

// The tests call the diagnostics directly with a chosen time and tick, so an interval or an age
// can be hit to the exact unit. The one controls state fills several parameters of each call, and
// the lines gather in its run log until take() reads them.
struct SlowDiagnostics : ::testing::Test, DiagnosticsRig {
    Lines lines() { return EngineHarness::messages(h.state().run_log); }
    // Returns the lines that start with `word`, then empties the whole log, lines of other words
    // included. A following take() therefore sees only what was written in between. An empty word
    // matches every line.
    Lines take(const std::string& word) {
        Lines out;
        for (const std::string& l : lines())
            if (l.rfind(word, 0) == 0) out.push_back(l);
        h.state().run_log.buffer.clear();
        return out;
    }
    // Sets the stamp that record_reads compares with the frame tick, without a game read. The tick
    // and the stamp must be set before the recording that is to see them.
    static void read_at(config::ActionIndex action, std::uint32_t tick) {
        ACTION_READ_WATCH.last_read_tick[action].store(tick, std::memory_order_relaxed);
    }
    static void set_tick(std::uint32_t tick) { FRAME_DRIVER.tick.store(tick, std::memory_order_relaxed); }
};

// ---- READS ---------------------------------------------------------------------

TEST_F(SlowDiagnostics, the_first_recording_lists_every_recent_read_and_later_ones_only_changes) {
    start("[options]\nlog_reads = on\n[foot]\n");
    ControlsState& s = h.state();
    set_tick(100);
    record_reads(SlowStep{.now_ms = 1000}, s, s, s, s.run_log);
    EXPECT_NE(ACTION_READ_WATCH.flags.load() & READ_WATCH_ALL, 0u);
    EXPECT_EQ(take("READS"), Lines{"READS in foot: "});  // even when none is read
    read_at(JUMP, 100);
    read_at(LOOT, 95);
    // 499 ms after the first recording, one short of the 500 ms interval. The reads of JUMP and
    // LOOT are already stamped, and the skipped call must not use them up: the call at 1500 still
    // reports both as started.
    record_reads(SlowStep{.now_ms = 1499}, s, s, s, s.run_log);  // not yet due
    EXPECT_TRUE(take("READS").empty());
    record_reads(SlowStep{.now_ms = 1500}, s, s, s, s.run_log);
    EXPECT_EQ(take("READS"), Lines{"READS in foot: started JUMP LOOT | stopped -"});
    record_reads(SlowStep{.now_ms = 2000}, s, s, s, s.run_log);
    EXPECT_TRUE(take("READS").empty());
    // LOOT is now 21 ticks old and drops out, while JUMP, stamped at 100, is 16 old and stays.
    // Only the action that changed is named.
    set_tick(116);  // LOOT at 95 + 21
    record_reads(SlowStep{.now_ms = 2500}, s, s, s, s.run_log);
    EXPECT_EQ(take("READS"), Lines{"READS in foot: started - | stopped LOOT"});
}

TEST_F(SlowDiagnostics, a_read_at_t_counts_through_t_plus_20) {
    start("[options]\nlog_reads = on\n[foot]\n");
    struct Case {
        std::uint32_t tick;
        bool read;
    } cases[] = {{500, true}, {510, true}, {520, true}, {521, false}};
    for (const Case& c : cases) {
        ControlsState& s = h.state();
        // Each case has to be a first recording, since the expected line is the full list and not
        // started/stopped. Clearing the previous list does that, and the zero due time lets the
        // same 1000 ms count as due again.
        s.reads_previous.clear();
        s.next_reads_ms = 0;
        read_at(JUMP, 500);
        set_tick(c.tick);
        record_reads(SlowStep{.now_ms = 1000}, s, s, s, s.run_log);
        EXPECT_EQ(take("READS"), Lines{c.read ? "READS in foot: JUMP" : "READS in foot: "}) << c.tick;
    }
}

TEST_F(SlowDiagnostics, switching_log_reads_off_clears_the_bit_and_keeps_the_last_list) {
    start("[options]\nlog_reads = on\n[foot]\n");
    ControlsState& s = h.state();
    set_tick(10);
    read_at(JUMP, 10);
    record_reads(SlowStep{.now_ms = 1000}, s, s, s, s.run_log);
    take("READS");
    // The option goes off while JUMP is in the stored list. By tick 100 the read is 90 ticks old,
    // but the call made while off only clears the watch bit and writes nothing. Once on again, the
    // recording compares with the list from before the pause, so it says "stopped JUMP" and does
    // not start over with a full list.
    s.config.options.log_reads = false;
    set_tick(100);
    record_reads(SlowStep{.now_ms = 2000}, s, s, s, s.run_log);
    EXPECT_EQ(ACTION_READ_WATCH.flags.load() & READ_WATCH_ALL, 0u);
    EXPECT_TRUE(take("READS").empty());
    s.config.options.log_reads = true;
    record_reads(SlowStep{.now_ms = 3000}, s, s, s, s.run_log);
    EXPECT_EQ(take("READS"), Lines{"READS in foot: started - | stopped JUMP"});
}

// ---- BINDDUMP --------------------------------------------------------------------

struct DumpRig : SlowDiagnostics {
    // Keeps the fake records alive for the whole test. When the outer vector grows, the inner
    // vectors are moved and their heap buffers stay put, so addresses already handed out by
    // record() remain valid.
    std::vector<std::vector<std::uint8_t>> records;
    std::uint64_t target_word = 0;

    // Returns a zeroed block aligned to 8 bytes. Rounding up skips at most 7 bytes, which the 8
    // extra ones cover: a buffer at an address ending in 4 yields the one ending in 8.
    std::uint64_t record(std::size_t bytes) {
        auto& r = records.emplace_back(bytes + 8);
        return (reinterpret_cast<std::uint64_t>(r.data()) + 7) & ~7ull;
    }
    // A binding whose entries (code, tag, detail) follow its head.
    std::uint64_t binding(std::vector<GameSourceEntry> entries) {
        // One allocation holds the 16-byte head and then 12 bytes an entry, so two entries take
        // 40. The head stores the entry count twice and the address just behind itself. With no
        // entries that address is still set, but nothing is copied.
        std::uint64_t b = record(16 + 12 * entries.size());
        GameBinding head{static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(entries.size()), b + 16};
        std::memcpy(reinterpret_cast<void*>(b), &head, 16);
        if (!entries.empty()) std::memcpy(reinterpret_cast<void*>(b + 16), entries.data(), 12 * entries.size());
        return b;
    }
    // Overwrites the target pointer, binding and id of a fresh mapping. With `target` false the
    // pointer is 0x1234, which cannot be read, and the dump then prints 0 for the target.
    // Otherwise it prints target_word less the game base.
    std::uint64_t mapping(std::uint64_t binding_address, std::uint32_t id, bool target = true) {
        std::uint64_t m = mapper.add_mapping(0);
        std::uint64_t t = target ? reinterpret_cast<std::uint64_t>(&target_word) : 0x1234;
        std::memcpy(mapper.mapping_bytes(m) + 8, &t, 8);
        std::memcpy(mapper.mapping_bytes(m) + MAPPING_BINDING_OFFSET, &binding_address, 8);
        std::memcpy(mapper.mapping_bytes(m) + MAPPING_ID_OFFSET, &id, 4);
        return m;
    }
    // Splits the dump at its newlines, dropping them. The last row must end in a newline too, as
    // the loop moves on from the position of the one it found.
    std::vector<std::string> dump_lines() {
        Lines out;
        std::string all = h.file(std::string(BINDINGS_DUMP_NAME));
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            out.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
};

TEST_F(DumpRig, the_dump_has_a_row_per_action_with_the_games_own_bindings) {
    start("[foot]\n");
    target_word = h.image->base() + 0x1234560;
    const std::uint64_t replaced = binding({{0x41, SOURCE_TAG_KEY, 0}});
    const std::uint64_t game_own = binding({{0x3001, 0x20, 0}, {0x3002, SOURCE_TAG_KEY, 7}});
    // One mapping for each form of the row: two readable entries, an unreadable target with an
    // empty binding ("0:20076="), and an unreadable binding ("?"). A key tag and a zero detail are
    // left out of the text, so the first entry is just "20" and the second "1001+13/2".
    mapper.set_mappings(JUMP, JUMP_ID,
                        {mapping(binding({{0x20, SOURCE_TAG_KEY, 0}, {0x1001, 0x13, 0x2}}), 0x20075),
                         mapping(binding({}), 0x20076, false), mapping(0x1234, 0x20077)});
    mapper.set_mappings(LOOT, LOOT_ID, {mapping(replaced, 0x30001)});
    // Each swap names the action, the binding now in place and the game's own. LOOT's mapping
    // holds `replaced`, so its row shows the entries of `game_own`. The JUMP swap names a binding
    // that no JUMP mapping holds and must leave that row alone.
    const ReplacedBinding swaps[] = {{LOOT, replaced, game_own}, {JUMP, game_own, replaced}};
    dump_bindings(SlowStep{.game_base = h.image->base()}, swaps, h.state(), h.state().run_log);

    Lines rows = dump_lines();
    ASSERT_EQ(rows.size(), 859u);
    EXPECT_EQ(rows[0], "id\tname\tmappings");
    EXPECT_EQ(rows[1 + SPRINT], "0x015\t" + name(SPRINT) + "\t");
    EXPECT_EQ(rows[1 + JUMP], "0x031\tJUMP\t1234560:20075=20,1001+13/2 | 0:20076= | 1234560:20077=?");
    EXPECT_EQ(rows[1 + LOOT], "0x257\tLOOT\t1234560:30001=3001+20,3002/7");
    EXPECT_EQ(take("BINDDUMP"),
              Lines{"BINDDUMP 2 of 858 actions have bindings -> marlinox-bindings-dump.tsv (written)"});

    // Once per controls start: a reload does not repeat it.
    h.remove_file(std::string(BINDINGS_DUMP_NAME));
    h.put_file("marlinox.ini", "[foot]\nE = JUMP\n");
    step({}, 1200);
    dump_bindings(SlowStep{.game_base = h.image->base()}, std::span<const ReplacedBinding>(), h.state(),
                  h.state().run_log);
    EXPECT_FALSE(h.has_file(std::string(BINDINGS_DUMP_NAME)));
    EXPECT_TRUE(take("BINDDUMP").empty());
}

TEST_F(DumpRig, the_dump_waits_while_the_game_rebinds_and_reports_a_failed_write) {
    start("[foot]\n");
    // While this byte is 1 the call returns without marking the dump as done, so a later call can
    // still make it. Once it is 0 the dump runs, and even a refused file create counts as the one
    // attempt: bindings_dumped becomes 1.
    h.image->place<std::uint8_t>(0xAB7A318, 1);
    dump_bindings(SlowStep{.game_base = h.image->base()}, std::span<const ReplacedBinding>(), h.state(),
                  h.state().run_log);
    EXPECT_EQ(h.state().bindings_dumped, 0);
    h.image->place<std::uint8_t>(0xAB7A318, 0);
    h.win.refuse_create = true;
    dump_bindings(SlowStep{.game_base = h.image->base()}, std::span<const ReplacedBinding>(), h.state(),
                  h.state().run_log);
    EXPECT_EQ(take("BINDDUMP"), Lines{"BINDDUMP 0 of 858 actions have bindings -> marlinox-bindings-dump.tsv (FAILED)"});
    EXPECT_EQ(h.state().bindings_dumped, 1);
}

// A whole slow step with native bindings in force: the dump comes right
// after they are stored and shows, for their mappings, the game's own
// bindings they replaced; a mapping the runtime did not touch shows its own.
TEST(DumpInTheSlowStep, the_mappings_of_native_keys_and_axes_show_the_games_bindings) {
    EngineHarness h;
    testing::FakeInputMapper mapper{*h.image};
    testing::FakeMapperRecords records{h, mapper};
    ASSERT_TRUE(records.start_with("[native]\nE = ENTER\nW = MOVE_UD-\nS = MOVE_UD+\n"));
    const config::ActionIndex enter = records.action("ENTER"), move = records.action("MOVE_UD");
    const std::uint64_t key = records.map_action_to_codes(enter, {0x1045, 0x1046});
    const std::uint64_t axis = records.mapping(0x20042, records.binding({{0x3200, 7, 0x501}, {0x3201, 7, 0x500}}));
    records.map_action_to_codes(JUMP, {0x1020});  // no native key: its own binding
    // The game's bindings are noted before the slow step swaps them. The two assertions after it
    // prove that a swap took place; without one the expected rows would appear even if the dump
    // ignored replaced bindings.
    const std::uint64_t games_key = records.binding_in(key), games_axis = records.binding_in(axis);
    records.map_action(move, {axis});

    records.slow_step();
    ASSERT_NE(records.binding_in(key), games_key) << "E is bound natively";
    ASSERT_NE(records.binding_in(axis), games_axis) << "W and S are bound natively";
    std::vector<std::string> rows;
    const std::string all = h.file(std::string(BINDINGS_DUMP_NAME));
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at);
        rows.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 859u);
    EXPECT_EQ(rows[1 + enter], "0x032\tENTER\t0:20032=1045+77/100,1046+77/101");
    char id[8];
    std::snprintf(id, sizeof id, "0x%03x", static_cast<unsigned>(move));
    EXPECT_EQ(rows[1 + move], std::string(id) + "\tMOVE_UD\t0:20042=3200+7/501,3201+7/500");
    EXPECT_EQ(rows[1 + JUMP], "0x031\tJUMP\t0:20031=1020+77/100");
    const Lines log = h.log_messages(1);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "BINDDUMP 3 of 858 actions have bindings -> marlinox-bindings-dump.tsv (written)"),
              1);
}

// ---- SCAN ----------------------------------------------------------------------

struct ScanRig : SlowDiagnostics {
    std::uint64_t object = 0;

    // The actions are added after the start, so the key tables built there do not know their
    // objects. Clearing the state name makes the next step build them again, and the final take()
    // drops whatever these steps logged.
    void begin(const std::string& ini) {
        start(ini);
        mapper.add_action(JUMP, JUMP_ID);
        mapper.add_action(LOOT, LOOT_ID);
        object = mapper.object_address(JUMP_ID);
        h.state().watch_state_name = {};  // the key tables again, with these objects
        step({});
        take("");
    }
    void place_pad(std::uint32_t offset, std::uint64_t word) { h.image->place<std::uint64_t>(0xAB778D0 + offset, word); }
    void scan() {
        scan_action(SlowStep{.game_base = h.image->base()}, h.state(), h.state(), h.state(), h.state().run_log);
    }
    void set_scan(const char* name) { h.state().config.scan_action = String(name); }
};

TEST_F(ScanRig, a_new_scan_action_name_scans_once) {
    begin("[foot]\n");
    // A scan follows a change of name, not a name's first use: the second LOOT gives nothing, the
    // return to JUMP scans again. NOSUCH gives no head line with an id.
    for (const char* name : {"JUMP", "LOOT", "LOOT", "JUMP", "NOSUCH", "NOSUCH"}) {
        set_scan(name);
        scan();
    }
    Lines heads;
    for (const std::string& l : take("SCAN"))
        if (l.find(": id ") != std::string::npos) heads.push_back(l.substr(0, l.find(':')));
    EXPECT_EQ(heads, (Lines{"SCAN JUMP", "SCAN LOOT", "SCAN JUMP"}));
    h.state().config.scan_action.reset();
    scan();
    set_scan("NOSUCH");
    scan();  // cleared and set to the same name again: no scan
    EXPECT_TRUE(take("SCAN").empty());
}

TEST_F(ScanRig, the_first_line_labels_words_of_the_pad_region_and_the_action_block) {
    begin("[foot]\n");
    ACTION_READ_WATCH.last_game_source[JUMP].store(0x1203, std::memory_order_relaxed);
    // Three kinds of match: the object's address, the address of the key at +0xD0, and the source
    // code. The word at 0x24 is not 8-byte aligned, so the search has to step by 4. The last word
    // matches by its low 32 bits alone, 00001203, whatever the upper half holds.
    place_pad(0x10, object);
    place_pad(0x24, object + 0xD0);
    place_pad(0x30, 0xFFFF'FFFF'0000'1203);
    // LOOT's object holds a pointer to JUMP's key.
    const std::uint64_t key = object + 0xD0;
    std::memcpy(mapper.object_bytes(LOOT_ID) + 0x40, &key, 8);
    set_scan("JUMP");
    scan();
    Lines scan = take("SCAN");
    ASSERT_FALSE(scan.empty());
    // The block runs from the lower object to the end of the higher one, 352 bytes past its start.
    // Either action may lie lower, hence min and max, and block offsets count from `lo`: the word
    // in LOOT is at +0x40 if LOOT comes first.
    const std::uint64_t lo = std::min(object, mapper.object_address(LOOT_ID));
    const std::uint64_t hi = std::max(object, mapper.object_address(LOOT_ID)) + 352;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "SCAN JUMP: id 0x31 action %#llx state %#llx source 0x1203 | binding u32 00010009 | pad+0x10=action | "
                  "pad+0x24=state | pad+0x30=source | actions %#llx..%#llx | block+%#llx=state",
                  static_cast<unsigned long long>(object), static_cast<unsigned long long>(key),
                  static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi),
                  static_cast<unsigned long long>(mapper.object_address(LOOT_ID) + 0x40 - lo));
    EXPECT_EQ(scan[0], expected);
    EXPECT_EQ(scan[1].rfind("SCAN JUMP object: ", 0), 0u);
}

// At most forty labels a region; a page of the block that cannot be read
// gives no label.
void check_labels(ScanRig& r, bool readable) {
    {
        // Sets up by hand what begin() does, because SPRINT with its distant id 100 must exist
        // before the tables are rebuilt. Fifty pad words match and forty are labelled. The one
        // pointer placed in the block sits in SPRINT's object, so hiding that page takes away the
        // block label without touching JUMP's own object.
        r.start("[foot]\n");
        r.mapper.add_action(JUMP, JUMP_ID);
        r.mapper.add_action(SPRINT, 100);  // far from JUMP's object: a page of its own
        r.object = r.mapper.object_address(JUMP_ID);
        r.h.state().watch_state_name = {};
        r.step({});
        for (std::uint32_t i = 0; i < 50; ++i) r.place_pad(8 * i, r.object);
        std::memcpy(r.mapper.object_bytes(100) + 0x40, &r.object, 8);
        const std::uint64_t page = (r.mapper.object_address(100) + 0x40) & ~0xFFFull;
        if (!readable) r.h.game.unreadable.push_back({page, page + 4096});
        r.set_scan("JUMP");
        r.scan();
        Lines scan = r.take("SCAN");
        ASSERT_FALSE(scan.empty());
        std::size_t pad = 0;
        for (std::size_t at = 0; (at = scan[0].find("| pad+", at)) != std::string::npos; ++at) ++pad;
        EXPECT_EQ(pad, 40u);
        EXPECT_EQ(scan[0].find("=action | block+") == std::string::npos && scan[0].find("| block+") == std::string::npos,
                  !readable)
            << scan[0];
    }
}

TEST_F(ScanRig, at_most_forty_labels_a_region) { check_labels(*this, true); }
TEST_F(ScanRig, an_unreadable_page_of_the_block_gives_no_labels) { check_labels(*this, false); }

TEST_F(ScanRig, pointers_into_an_unmapped_page_give_lines_without_words) {
    begin("[foot]\n");
    const long page = 4096;
    auto* pages = static_cast<std::uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    std::memset(pages, 0x11, page);
    // The second page is really unmapped, unlike the ranges other tests list as unreadable in the
    // harness. A scan that read it without a check would crash the test.
    munmap(pages + page, page);
    const std::uint64_t readable = reinterpret_cast<std::uint64_t>(pages);
    const std::uint64_t gone = readable + page;
    std::uint8_t* o = mapper.object_bytes(JUMP_ID);
    // The object's pointer at +8 leads to the filled page, those at +16 and +32 to the missing
    // one. The last is where the scan looks for the mapping M.
    std::memcpy(o + 8, &readable, 8);
    std::memcpy(o + 16, &gone, 8);
    std::memcpy(o + 32, &gone, 8);
    set_scan("JUMP");
    scan();
    Lines scan = take("SCAN");
    ASSERT_GE(scan.size(), 6u);
    char line[200];
    std::snprintf(line, sizeof line, "SCAN JUMP +0x8 -> %#llx (action+%#llx): 11111111",
                  static_cast<unsigned long long>(readable), static_cast<unsigned long long>(readable - object));
    // Only the start is compared here, since more words of the readable page follow the first
    // 11111111. The +0x10 line is compared whole: it must end at the colon, with no words.
    EXPECT_EQ(scan[2].rfind(line, 0), 0u) << scan[2];
    std::snprintf(line, sizeof line, "SCAN JUMP +0x10 -> %#llx (action+%#llx):",
                  static_cast<unsigned long long>(gone), static_cast<unsigned long long>(gone - object));
    EXPECT_EQ(scan[3], line);
    // The mapping line: M itself is unreadable, so no words and no records behind it.
    std::snprintf(line, sizeof line, "SCAN JUMP mapping (game vtable rva 0x0) || M %#llx: || M+8-> 0x0: || M+0x10-> 0x0:",
                  static_cast<unsigned long long>(gone));
    EXPECT_EQ(scan[5], line);
    munmap(pages, page);
}

}  // namespace
}  // namespace mx::controls
