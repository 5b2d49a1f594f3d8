// The journal of the runtime's bindings: which game entries a new binding
// replaces (those first recorded for the binding it replaces, when that one
// is the runtime's too), controller mode writing them into it, and the
// records (with the native bindings' replacements) going once their mapping
// holds another binding, however often the game rebuilds it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/exchange/pad_overrides.h"
#include "controls/native/mapper_writes.h"
#include "controls/tests/harness_devices.h"
#include "controls/tests/harness_mapper.h"
#include "host/win/win_cells.h"
#include "standin/host/fake_reads.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::EntryTriples;
using testing::FakeInputMapper;
using testing::FakeMapperRecords;
using testing::triples;

struct alignas(16) FakeBinding {
    GameBinding header{};
    GameSourceEntry entries[4]{};
    std::uint64_t address() const { return reinterpret_cast<std::uintptr_t>(this); }
};

TEST(BindingJournal, a_binding_replacing_a_journaled_one_keeps_the_games_first_entries) {
    const std::vector<GameSourceEntry> keys = {{0x45, 0xF000, 1}, {0x45, 0xF000, 2}};
    const std::vector<GameSourceEntry> game = {{0x3000, 7, 1}, {0x3000, 7, 2}};
    const std::vector<GameSourceEntry> ours = {{0x52, 0xF000, 1}, {0x52, 0xF000, 2}};
    FakeBinding first, second, third;
    BindingSwaps journal;

    journal_binding_entries(journal, false, first.address(), 0x9000, keys, game, 0x7000);
    // The next binding replaces the first (the runtime's): the game's entries
    // come from the first record, not from the entries it replaced.
    journal_binding_entries(journal, false, second.address(), first.address(), ours, keys, 0x7000);
    // A record with another count is no match.
    journal_binding_entries(journal, false, third.address(), first.address(), {ours.data(), 1}, {keys.data(), 1},
                            0x7008);

    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(triples(journal[0].controller_entries), triples(game));
    EXPECT_EQ(triples(journal[1].key_entries), triples(ours));
    EXPECT_EQ(triples(journal[1].controller_entries), triples(game));
    EXPECT_EQ(triples(journal[2].controller_entries), (EntryTriples{{0x45, 0xF000, 1}}));
    EXPECT_EQ(journal[2].binding, third.address());
    EXPECT_EQ(journal[2].mapping, 0x7008u);
    // Without restore the bindings' own entries are not touched.
    EXPECT_EQ(second.entries[0].code, 0u);
}

TEST(BindingJournal, in_controller_mode_the_games_entries_go_into_the_new_binding) {
    // The binding's entries are read before they are written.
    standin::bind_fake_reads(standin::FakeRead::KernelCopy);
    const std::vector<GameSourceEntry> keys = {{0x45, 0xF000, 1}};
    const std::vector<GameSourceEntry> game = {{0x3000, 7, 1}};
    FakeBinding fresh;
    fresh.entries[0] = keys[0];
    BindingSwaps journal;
    journal_binding_entries(journal, true, fresh.address(), 0x9000, keys, game, 0x7000);
    EXPECT_EQ(triples(std::vector<GameSourceEntry>{fresh.entries[0]}), triples(game));
    EXPECT_EQ(triples(journal[0].key_entries), triples(keys));
    reset_wrapper_cells_for_test();
}

// The replacements the native bindings keep for the action, none when it has no entry.
std::size_t replacements_of(const ControlsState& state, config::ActionIndex action) {
    if (const NativeKeyBinding* key = state.native_bound.find(action)) return key->replacements.size();
    if (const NativeAxisBinding* axis = state.native_axes_bound.find(action)) return axis->replacements.size();
    return 0;
}

TEST(BindingJournal, ten_thousand_rebuilds_of_one_binding_leave_one_record) {
    struct Row {
        const char* name;
        const char* native;
        const char* action;  // null: a hidden mapping the catch records each time
        std::vector<std::uint32_t> codes;
        std::size_t replacements;
    } rows[] = {
        {"a [native] key", "E = ENTER\n", "ENTER", {0x1045}, 1},
        {"a [native] axis", "W = MOVE_UD-\nS = MOVE_UD+\n", "MOVE_UD", {0x3200, 0x3201}, 1},
        {"a hidden mapping", "", nullptr, {0x3000}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::NativeGame game(row.native);
        ASSERT_TRUE(game.started);
        FakeMapperRecords& records = game.records;
        const std::uint64_t m = records.mapping(0x20600, records.binding_of_codes(row.codes));
        if (row.action != nullptr) records.map_action(records.action(row.action), {m});
        std::uint64_t games = 0;
        for (int i = 0; i < 10000; ++i) {
            games = records.binding_of_codes(row.codes);
            records.put_binding(m, games);
            if (row.action == nullptr) FakeMapperRecords::catch_mapping(m);
            records.slow_step();
        }
        const ControlsState& state = game.h.state();
        ASSERT_EQ(state.binding_swaps.size(), 1u);
        EXPECT_EQ(state.binding_swaps[0].binding, records.binding_in(m));
        EXPECT_NE(records.binding_in(m), games);
        EXPECT_EQ(triples(state.binding_swaps[0].controller_entries), triples(FakeMapperRecords::entries(games)));
        if (row.action != nullptr) { EXPECT_EQ(replacements_of(state, records.action(row.action)), row.replacements); }
    }
}

TEST(BindingJournal, a_mapping_gone_from_the_game_takes_its_records_along) {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    ASSERT_TRUE(records.start_with("[native]\nE = ENTER\n"));
    const config::ActionIndex enter = records.action("ENTER");
    const std::uint64_t gone = records.mapping(0x20001, records.binding_of_codes({0x1045}));
    const std::uint64_t kept = records.mapping(0x20002, records.binding_of_codes({0x1045}));
    records.map_action(enter, {gone, kept});
    records.slow_step();
    ASSERT_EQ(h.state().binding_swaps.size(), 2u);

    // The game let one mapping go and rebuilt the other's binding.
    h.game.unreadable.push_back({gone, gone + 0x48});
    records.map_action(enter, {kept});
    records.put_binding(kept, records.binding_of_codes({0x1045}));
    records.slow_step();
    ASSERT_EQ(h.state().binding_swaps.size(), 1u);
    EXPECT_EQ(h.state().binding_swaps[0].mapping, kept);
    EXPECT_EQ(replacements_of(h.state(), enter), 1u);
}

// A caught hidden mapping that is also PHONE's: the slow step rebinds it to a
// binding of the runtime's, and `[native] N = PHONE` then binds over that one.
// When the line goes, the rebound binding comes back into the mapping; with
// the pad taken up before or after, or the line written again, the mapping
// holds the game's own entry once the pad is in use.
TEST(BindingJournal, a_native_line_over_a_rebound_hidden_mapping_leaves_the_games_entry_for_the_pad) {
    const std::string with_line = "[foot]\nW = JUMP\n[native]\nN = PHONE\n";
    const std::string without_line = "[foot]\nW = JUMP\n[native]\n";
    enum Event { Remove, WriteAgain, Pad };
    struct Row {
        const char* name;
        std::vector<Event> events;
    } rows[] = {
        {"the line removed, then the pad", {Remove, Pad}},
        {"the pad, then the line removed", {Pad, Remove}},
        {"the line removed and written again, then the pad", {Remove, WriteAgain, Pad}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::DeviceGame game;
        FakeMapperRecords& records = game.records;
        ASSERT_TRUE(records.start_with(with_line));
        const std::uint64_t games = records.binding_of_codes({0x3000});
        const std::uint64_t m = records.mapping(0x20600, games);
        records.map_action(records.action("PHONE"), {m});
        FakeMapperRecords::catch_mapping(m);
        records.slow_step();
        ASSERT_EQ(triples(FakeMapperRecords::entries(records.binding_in(m))), (EntryTriples{{0x4E, 0xF000, 0x100}}))
            << "N";
        for (Event event : row.events) {
            if (event == Pad) {
                // Pad input 400 ms after the last key.
                game.h.game.hold_game_keys({'W'});
                game.h.advance_ms(16);
                game.h.frame();
                game.h.game.hold_game_keys({});
                PAD_OVERRIDES.pad_seen.store(1);
                game.h.advance_ms(400);
                game.h.frame();
                ASSERT_EQ(game.state().device_mode, DeviceMode::Controller);
            } else {
                records.edit_ini(event == Remove ? without_line : with_line);
            }
            records.slow_step();
        }
        EXPECT_NE(records.binding_in(m), games);
        EXPECT_EQ(triples(FakeMapperRecords::entries(records.binding_in(m))), triples(FakeMapperRecords::entries(games)))
            << "the mapping holds the game's controller entry";
    }
}

// The bound against the shape the kept records allow: the game rebuilds the
// binding of a hidden mapping that a native line binds over, 10,000 times.
// Each rebuild leaves the two records of the bindings in the mapping now.
TEST(BindingJournal, ten_thousand_rebuilds_under_a_native_line_over_a_hidden_mapping_leave_two_records) {
    testing::DeviceGame game;
    FakeMapperRecords& records = game.records;
    ASSERT_TRUE(records.start_with("[native]\nN = PHONE\n"));
    const config::ActionIndex phone = records.action("PHONE");
    const std::uint64_t m = records.mapping(0x20600, records.binding_of_codes({0x3000}));
    records.map_action(phone, {m});
    std::uint64_t games = 0;
    for (int i = 0; i < 10000; ++i) {
        games = records.binding_of_codes({0x3000});
        records.put_binding(m, games);
        FakeMapperRecords::catch_mapping(m);
        records.slow_step();
    }
    const ControlsState& state = game.state();
    ASSERT_EQ(state.binding_swaps.size(), 2u);
    EXPECT_EQ(state.binding_swaps[1].binding, records.binding_in(m));
    for (const BindingSwap& swap : state.binding_swaps)
        EXPECT_EQ(triples(swap.controller_entries), triples(FakeMapperRecords::entries(games)));
    EXPECT_EQ(replacements_of(state, phone), 1u);
}

}  // namespace
}  // namespace mx::controls
