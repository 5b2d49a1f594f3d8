// The slow step's hidden-mapping rebinds over the fake input mapper: which
// label and key a caught mapping gets, the binding the runtime gives it, the
// journal record and the rebuild, what is examined again, and what is left
// alone when the game's records are gone or change under the step.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/native/hidden_rebinds.h"
#include "controls/tests/harness_mapper.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeInputMapper;
using testing::FakeMapperRecords;
using testing::triples;

// The mapping's address is the only number in a log line with a 0x prefix; the id and the sources
// after it are bare hex digits.
std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}

// The controls started with a [native] section, over a mapper of their own.
struct World {
    // The order of these members matters: the mapper is built on the harness's image, and the
    // records on both of them.
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};

    // An empty string still writes the section header, so the default is a [native] section
    // without lines. EXPECT is used because gtest's ASSERT macros return from the function, which
    // a constructor does not allow.
    explicit World(const std::string& native = "") { EXPECT_TRUE(records.start_with("[native]\n" + native)); }
    ControlsState& state() { return h.state(); }
    // A caught mapping of this id over a game binding of these codes.
    std::uint64_t caught(std::uint32_t id, const std::vector<std::uint32_t>& codes) {
        // Being caught puts the mapping into one of the hidden-mapping slots, which is where the
        // next slow step finds it; a mapping that was only created is not examined.
        std::uint64_t m = records.mapping(id, records.binding_of_codes(codes));
        FakeMapperRecords::catch_mapping(m);
        return m;
    }
    // The hidden-mapping lines since the last call (the native bindings' KEYBIND lines aside).
    std::vector<std::string> lines() {
        // Each call takes the lines it reads, so a test can also call it just to drop what came
        // before. DEVICE lines are not filtered out.
        std::vector<std::string> out;
        for (std::string& l : records.new_lines())
            if (!l.starts_with("KEYBIND ")) out.push_back(l);
        return out;
    }
    // The number after "binding" is the mapping's id, not the address of its binding, so `rest`
    // starts with values such as "20103".
    std::string line(const char* label, std::uint64_t m, const std::string& rest) {
        return std::string(label) + " mapping " + hex(m) + " binding " + rest;
    }
};

// One caught mapping and what a single slow step makes of it. `label` and `key` are independent: a
// mapping can be recognised and still be left alone, as the wheel is when no key opens it.
struct Row {
    const char* name;
    std::uint32_t id;
    std::vector<std::uint32_t> codes;  // the game binding's sources (details 0x100 + i)
    const char* native;                // [native] lines
    bool usable_binding;               // false: the mapping holds an unaligned binding pointer
    const char* label;
    std::string rest;  // the line after "binding "
    int key;           // the code of every new entry; -1: left alone
};

TEST(HiddenRebinds, each_caught_mapping_gets_its_label_key_binding_and_line) {
    // With P = PHONE, the mapping 20103 gets P although its sources are 3002; without that line
    // its sources decide, and 3000 gives Up. Sources pick a direction only when they agree, so
    // 3000 with 3001 stays a LOOKUP. Entry counts matter too: radio with one entry is rebound but
    // with five is left alone, and a list of nine is logged as empty. The keypad row is rebound by
    // its id alone, since its binding cannot be used.
    const Row rows[] = {
        {"named binding with its [native] key", 0x20103, {0x3002, 0x3002}, "P = PHONE\n", true, "DPADMAP",
         "20103 sources [3002, 3002]: rebound to P (native)", 0x50},
        {"named binding without one goes by its sources", 0x20103, {0x3000}, "", true, "DPADMAP",
         "20103 sources [3000]: rebound to Up (native)", 0x26},
        {"wheel without a wheel key", 0x20500, {0x3008, 0x3008}, "", true, "WHEELMAP",
         "20500 sources [3008, 3008]: left alone", -1},
        {"wheel with one", 0x20500, {0x3008, 0x3008}, "Tab = OPEN_WHEEL_MENU\n", true, "WHEELMAP",
         "20500 sources [3008, 3008]: rebound to Tab (native)", 0x09},
        {"focus pair", 0x20501, {0x300A, 0x300D, 0x300A}, "CapsLock = SPECIAL_ABILITY\n", true, "FOCUSMAP",
         "20501 sources [300a, 300d, 300a]: rebound to CapsLock (native)", 0x14},
        {"half the focus pair", 0x20501, {0x300A}, "CapsLock = SPECIAL_ABILITY\n", true, "LOOKUP",
         "20501 sources [300a]: left alone", -1},
        {"radio", 0x20502, {0x3003}, "", true, "RADIOMAP", "20502 sources [3003]: rebound to F15 (native)", 0x7E},
        {"radio of five entries", 0x20502, {0x3003, 0x3003, 0x3003, 0x3003, 0x3003}, "", true, "RADIOMAP",
         "20502 sources [3003, 3003, 3003, 3003, 3003]: left alone", -1},
        {"down", 0x20503, {0x3002}, "", true, "DPADMAP", "20503 sources [3002]: rebound to Down (native)", 0x28},
        {"right", 0x20503, {0x3001, 0x3001}, "", true, "DPADMAP",
         "20503 sources [3001, 3001]: rebound to Right (native)", 0x27},
        {"mixed sources", 0x20504, {0x3000, 0x3001}, "", true, "LOOKUP", "20504 sources [3000, 3001]: left alone", -1},
        {"nine entries print none", 0x20505, std::vector<std::uint32_t>(9, 0x3000), "", true, "LOOKUP",
         "20505 sources []: left alone", -1},
        {"keypad with an unusable binding gets an empty one", 0x201F6, {}, "", false, "KEYPADMAP",
         "201f6 sources []: rebound to W (native)", 0x57},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w(row.native);
        // The odd address cannot be a binding's, so the step has to work without the old entries
        // and gives the mapping a binding with none.
        std::uint64_t game_binding = row.usable_binding ? w.records.binding_of_codes(row.codes) : 0x123456789ull;
        std::uint64_t m = w.records.mapping(row.id, game_binding);
        FakeMapperRecords::catch_mapping(m);
        w.records.slow_step();

        EXPECT_EQ(w.lines(), std::vector<std::string>{w.line(row.label, m, row.rest)});
        std::uint64_t now = w.records.binding_in(m);
        // Left alone means that nothing was begun: no memory taken, no record made, no rebuild
        // asked for, and the game's binding still in place.
        if (row.key < 0) {
            EXPECT_EQ(now, game_binding);
            EXPECT_TRUE(w.records.allocations.empty());
            EXPECT_TRUE(w.records.rebuilds.empty());
            EXPECT_TRUE(w.state().binding_swaps.empty());
            continue;
        }
        ASSERT_NE(now, game_binding);
        // The new binding has as many entries as the game's, which lets the two lists be exchanged
        // entry by entry when the device changes.
        const auto count = static_cast<std::uint32_t>(row.codes.size());
        ASSERT_EQ(w.records.allocations.size(), 1u);
        EXPECT_EQ(w.records.allocations[0].alignment, 8u);
        // Entries start 16 bytes in and take 12 bytes each, with 4 bytes left after the last: two
        // entries make 44, an empty binding 20.
        EXPECT_EQ(w.records.allocations[0].size, 20u + 12 * count);
        GameBinding header = FakeMapperRecords::header(now);
        EXPECT_EQ(header.written_count, count);
        EXPECT_EQ(header.count, count);
        // The entry pointer leads into the same allocation, right behind the header, so a binding
        // is one block of memory.
        EXPECT_EQ(header.entries, now + 16);
        testing::EntryTriples keys;
        // Every entry gets the same key, while its third field stays the game's: 0x100, 0x101 and
        // so on. Losing those would make the entries of one binding indistinguishable.
        for (std::uint32_t i = 0; i < count; ++i) keys.push_back({static_cast<std::uint32_t>(row.key), 0xF000, 0x100 + i});
        EXPECT_EQ(triples(FakeMapperRecords::entries(now)), keys);
        ASSERT_EQ(w.state().binding_swaps.size(), 1u);
        const BindingSwap& swap = w.state().binding_swaps[0];
        EXPECT_EQ(swap.binding, now);
        EXPECT_EQ(swap.mapping, m);
        EXPECT_EQ(triples(swap.key_entries), keys);
        // The unusable pointer is skipped here because the comparison would have to read through
        // it.
        if (row.usable_binding) {
            EXPECT_EQ(triples(swap.controller_entries), triples(FakeMapperRecords::entries(game_binding)));
        }
        ASSERT_EQ(w.state().hidden_rebound.size(), 1u);
        // The game's binding pointer is remembered as it was found, even the unusable one.
        EXPECT_EQ(w.state().hidden_rebound[0].old_binding, game_binding);
        EXPECT_EQ(w.records.rebuilds, std::vector<std::uint64_t>{w.records.mapper_object()});
    }
}

TEST(HiddenRebinds, a_mapping_caught_again_is_not_examined_again) {
    World w;
    // One mapping of each outcome: 3000 is rebound to Up, and 300a alone, half of the focus pair,
    // is left alone.
    std::uint64_t rebound = w.caught(0x20600, {0x3000});
    std::uint64_t left = w.caught(0x20601, {0x300A});
    w.records.slow_step();
    EXPECT_EQ(w.lines().size(), 2u);
    // The step empties the slots it has handled, which frees them for the next catches.
    for (const auto& slot : HIDDEN_MAPPINGS.slots) EXPECT_EQ(slot.load(), 0u);

    // With the runtime's binding still in place, and with the game's left as it was.
    FakeMapperRecords::catch_mapping(rebound);
    FakeMapperRecords::catch_mapping(left);
    w.records.slow_step();
    EXPECT_EQ(w.lines(), std::vector<std::string>{});
    // The one allocation is from the first step. A runtime binding found in a caught mapping must
    // not be taken for the game's and bound over once more.
    EXPECT_EQ(w.records.allocations.size(), 1u);
}

// What is remembered is a mapping together with its binding, up to 512 pairs. All mappings here
// have the lone source 300a, so they are left alone and the test needs no allocations.
TEST(HiddenRebinds, the_pairs_past_512_are_not_kept_and_are_examined_again) {
    World w;
    std::vector<std::uint64_t> mappings;
    for (int i = 0; i < 513; ++i) mappings.push_back(w.records.mapping(0x21000 + i, w.records.binding_of_codes({0x300A})));
    // 256 slots a step.
    for (int step = 0; step < 3; ++step) {
        // The steps catch 256, 256 and 1 mapping; the minimum stops the last round at index 512.
        for (int i = step * 256; i < std::min(513, (step + 1) * 256); ++i) FakeMapperRecords::catch_mapping(mappings[i]);
        w.records.slow_step();
    }
    EXPECT_EQ(w.lines().size(), 513u);
    EXPECT_EQ(w.state().hidden_seen.size(), 512u);

    // Indices 0 and 511 are the first and last pairs kept, so they stay silent. Index 512, with id
    // 21000 + 200 = 21200 in hex, found no room and is logged at each catch.
    FakeMapperRecords::catch_mapping(mappings[0]);
    FakeMapperRecords::catch_mapping(mappings[511]);
    FakeMapperRecords::catch_mapping(mappings[512]);
    w.records.slow_step();
    EXPECT_EQ(w.lines(),
              std::vector<std::string>{w.line("LOOKUP", mappings[512], "21200 sources [300a]: left alone")});
}

TEST(HiddenRebinds, a_binding_the_game_replaced_is_rebound_and_the_first_old_binding_kept) {
    World w;
    std::uint64_t first_game = w.records.binding_of_codes({0x3000});
    std::uint64_t m = w.records.mapping(0x20700, first_game);
    FakeMapperRecords::catch_mapping(m);
    w.records.slow_step();
    std::uint64_t first_ours = w.records.binding_in(m);

    // The same mapping with another binding makes a new pair, so it is examined again and its key
    // follows the new sources, from Up to Down.
    std::uint64_t second_game = w.records.binding_of_codes({0x3002});
    w.records.put_binding(m, second_game);
    FakeMapperRecords::catch_mapping(m);
    w.records.slow_step();
    // Only the last line is compared, since the line of the first step has not been taken yet.
    EXPECT_EQ(w.lines().back(), w.line("DPADMAP", m, "20700 sources [3002]: rebound to Down (native)"));
    std::uint64_t second_ours = w.records.binding_in(m);
    EXPECT_NE(second_ours, first_ours);
    EXPECT_NE(second_ours, second_game);
    ASSERT_EQ(w.state().hidden_rebound.size(), 1u);
    // The entry for the mapping is updated rather than added to: the new binding moves on, while
    // the old one stays the first that the game had there.
    EXPECT_EQ(w.state().hidden_rebound[0].new_binding, second_ours);
    EXPECT_EQ(w.state().hidden_rebound[0].old_binding, first_game);
    // The first binding of ours is out of the mapping: its record went.
    ASSERT_EQ(w.state().binding_swaps.size(), 1u);
    EXPECT_EQ(w.state().binding_swaps[0].binding, second_ours);
    EXPECT_EQ(w.records.rebuilds.size(), 2u);
}

TEST(HiddenRebinds, an_allocator_failure_leaves_that_mapping_alone_and_the_next_is_rebound) {
    World w;
    std::uint64_t game_binding = w.records.binding_of_codes({0x3000});
    std::uint64_t first = w.records.mapping(0x20800, game_binding);
    FakeMapperRecords::catch_mapping(first);
    std::uint64_t second = w.caught(0x20801, {0x3000});
    // Only the next allocation fails. The mappings are handled in the order they were caught, so
    // it hits the first.
    w.records.failing_allocations = 1;
    w.records.slow_step();
    // The failed mapping is still logged with its label; only the outcome differs. The one rebuild
    // and the one record belong to the second mapping.
    EXPECT_EQ(w.lines(),
              (std::vector<std::string>{w.line("DPADMAP", first, "20800 sources [3000]: left alone"),
                                        w.line("DPADMAP", second, "20801 sources [3000]: rebound to Up (native)")}));
    EXPECT_EQ(w.records.binding_in(first), game_binding);
    EXPECT_EQ(w.state().binding_swaps.size(), 1u);
    EXPECT_EQ(w.records.rebuilds.size(), 1u);
}

TEST(HiddenRebinds, in_controller_mode_the_new_binding_holds_the_games_entries) {
    World w;
    w.h.pad_comes_in();  // the controller in use
    w.records.slow_step();  // and the lists switched to it
    // Drops the line of the device switch.
    w.lines();
    std::uint64_t game_binding = w.records.binding_of_codes({0x3000, 0x3000});
    std::uint64_t m = w.records.mapping(0x20900, game_binding);
    FakeMapperRecords::catch_mapping(m);
    w.records.slow_step();
    std::uint64_t ours = w.records.binding_in(m);
    ASSERT_NE(ours, game_binding);
    // The binding starts with the controller's entries because the pad is in use, but the record
    // holds both lists, so a later switch can write the Up key into it.
    EXPECT_EQ(triples(FakeMapperRecords::entries(ours)), triples(FakeMapperRecords::entries(game_binding)));
    const BindingSwap& swap = w.state().binding_swaps[0];
    EXPECT_EQ(triples(swap.key_entries), (testing::EntryTriples{{0x26, 0xF000, 0x100}, {0x26, 0xF000, 0x101}}));
    EXPECT_EQ(triples(swap.controller_entries), (testing::EntryTriples{{0x3000, 0x77, 0x100}, {0x3000, 0x77, 0x101}}));
}

TEST(HiddenRebinds, a_mapping_that_can_no_longer_be_read_is_logged_with_binding_0_and_left_alone) {
    World w;
    // This id would give KEYPADMAP if it could be read. With the mapping unreadable the id counts
    // as 0, so the label falls back to LOOKUP and no key is chosen.
    std::uint64_t m = w.caught(0x201F6, {0x3000});
    w.h.game.unreadable.push_back({m, m + 0x20});
    w.records.slow_step();
    EXPECT_EQ(w.lines(), std::vector<std::string>{w.line("LOOKUP", m, "0 sources []: left alone")});
    EXPECT_TRUE(w.records.allocations.empty());
}

TEST(HiddenRebinds, a_binding_the_game_replaces_during_the_rebind_is_left_to_the_game) {
    World w;
    std::uint64_t m = w.caught(0x20A00, {0x3000});
    std::uint64_t games_new = w.records.binding_of_codes({0x3002});
    // Runs after the step has read the old binding and before it stores its own, the moment at
    // which a plain store would overwrite the game's newer binding. The step has to find the
    // change and give up.
    w.records.during_allocation = [&] { w.records.put_binding(m, games_new); };
    w.records.slow_step();
    // The line shows source 3000, read before the change, although the mapping holds 3002 by now.
    EXPECT_EQ(w.lines(), std::vector<std::string>{w.line("DPADMAP", m, "20a00 sources [3000]: left alone")});
    EXPECT_EQ(w.records.binding_in(m), games_new);
    EXPECT_TRUE(w.state().binding_swaps.empty());
    EXPECT_TRUE(w.state().hidden_rebound.empty());
    EXPECT_TRUE(w.records.rebuilds.empty());

    // The game's new binding is examined when the mapping is caught again.
    w.records.during_allocation = nullptr;
    FakeMapperRecords::catch_mapping(m);
    w.records.slow_step();
    EXPECT_EQ(w.lines(),
              std::vector<std::string>{w.line("DPADMAP", m, "20a00 sources [3002]: rebound to Down (native)")});
}

TEST(HiddenRebinds, the_zoom_factor_follows_the_field_of_view) {
    struct {
        float fov;
        float factor;
    } rows[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 0.05f}, {25.0f, 0.5f}, {60.0f, 1.0f}, {170.0f, 1.0f}};
    for (auto row : rows) EXPECT_FLOAT_EQ(zoom_factor_from_fov(row.fov), row.factor) << row.fov;

    World w;
    w.records.slow_step(25.0f);
    EXPECT_FLOAT_EQ(w.state().fov_zoom_factor, 0.5f);
    // A step without a usable field of view sets the factor back to 1; the 0.5 of the step before
    // is not kept.
    w.records.slow_step(0.0f);
    EXPECT_FLOAT_EQ(w.state().fov_zoom_factor, 1.0f);
}

}  // namespace
}  // namespace mx::controls
