// The [native] keys in the game's input mapper, as scripted slow steps with
// edits of marlinox.ini between them: one key per action (with an F13..F24
// second key), axis halves, what is bound, bound again, put back, and the
// KEYBIND lines that report it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "controls/config/grammar.h"
#include "controls/native/native_bindings.h"
#include "controls/tests/harness_mapper.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::EntryTriples;
using testing::FakeInputMapper;
using testing::FakeMapperRecords;
using testing::NativeGame;
using testing::triples;

// The second value of an entry once a key has been bound into it; in the axis test the game's own
// entries hold 7 there before the step.
constexpr std::uint32_t F000 = 0xF000;
const std::string SUMMARY_TAIL = " bound again after the game rebuilt them; routing marked for rebuild";

// Both counts are of actions, not mappings, and bound counts only what this step bound for the
// first time. A step that merely puts bindings back still writes the line, with 0 and 0.
std::string summary(int bound, int again) {
    return "KEYBIND " + std::to_string(bound) + " actions bound to keys, " + std::to_string(again) + SUMMARY_TAIL;
}

// The members are built in this order because the mapper takes the harness's image and the records
// take both; moving one up would hand over an object not yet constructed.
struct NativeBindingsTest : ::testing::Test {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};

    // ASSERT_TRUE needs a function that returns void, which is why this helper doesn't pass the
    // result on.
    void start(const std::string& native) { ASSERT_TRUE(records.start_with("[native]\n" + native)); }
    void edit(const std::string& native) { records.edit_ini("[native]\n" + native); }
    // Returns only the lines written since the last call, so a step whose result is dropped still
    // clears its lines for the next expectation.
    std::vector<std::string> step() {
        records.slow_step();
        return records.new_lines();
    }
    config::ActionIndex action(const char* name) { return records.action(name); }
    // Follows the mapping to whatever binding it holds now, so the same m shows the game's entries
    // before a step and the runtime's after it.
    EntryTriples entries_in(std::uint64_t m) { return triples(FakeMapperRecords::entries(records.binding_in(m))); }
};

TEST_F(NativeBindingsTest, one_key_per_action_keeps_the_first_and_says_so_once) {
    start("E = ENTER\nF = ENTER\n");
    // The game lists two entries and only E is kept, so both entries get 0x45, while the third
    // value still differs by position (0x100, 0x101).
    std::uint64_t m = records.map_action_to_codes(action("ENTER"), {0x1045, 0x1046});
    EXPECT_EQ(step(), (std::vector<std::string>{
                          "KEYBIND ENTER: one key per action (E kept, F ignored); use a key: alias for more",
                          summary(1, 0), "KEYBIND E = ENTER"}));
    EXPECT_EQ(entries_in(m), (EntryTriples{{0x45, F000, 0x100}, {0x45, F000, 0x101}}));

    // An added remark makes the file new without changing a key: the reload must neither warn a
    // second time nor bind anew.
    edit("E = ENTER\nF = ENTER\n# saved again\n");
    EXPECT_EQ(step(), std::vector<std::string>{});
}

TEST_F(NativeBindingsTest, an_ignored_key_is_named_by_its_line_once_per_action_across_reloads) {
    // ID_32 is ENTER by its index, 0x32. The warning quotes the name used on the ignored line, and
    // G, a third key for the same action, gets no warning of its own.
    start("E = ENTER\nF = ID_32\nG = ENTER\n");
    records.map_action_to_codes(action("ENTER"), {0x1045});
    records.map_action_to_codes(action("JUMP"), {0x1020});
    EXPECT_EQ(step(), (std::vector<std::string>{
                          "KEYBIND ID_32: one key per action (E kept, F ignored); use a key: alias for more",
                          summary(1, 0), "KEYBIND E = ENTER"}));

    // The reloaded file's own lines are named, ENTER's not again.
    edit("E = ENTER\nG = ENTER\nJ = JUMP\nK = JUMP\nL = JUMP\n");
    // Only JUMP is new, so the summary counts 1, yet the key lines name ENTER too: a step that
    // binds an action lists what is held, not just what was added. L, the second key left out for
    // JUMP, stays silent.
    EXPECT_EQ(step(), (std::vector<std::string>{
                          "KEYBIND JUMP: one key per action (J kept, K ignored); use a key: alias for more",
                          summary(1, 0), "KEYBIND E = ENTER", "KEYBIND J = JUMP"}));
    EXPECT_EQ(step(), std::vector<std::string>{});
}

TEST_F(NativeBindingsTest, an_f13_key_is_the_second_key_of_an_action) {
    start("E = ENTER\nF13 = ENTER\n");
    // Three entries for two keys: entry 0 takes E (0x45), entry 1 takes F13 (0x7C), and entry 2,
    // past the last key, repeats F13.
    std::uint64_t m = records.map_action_to_codes(action("ENTER"), {0x1045, 0x1046, 0x1047});
    // The key lines show the first key alone; F13 is bound but not listed.
    EXPECT_EQ(step(), (std::vector<std::string>{summary(1, 0), "KEYBIND E = ENTER"}));
    EXPECT_EQ(entries_in(m), (EntryTriples{{0x45, F000, 0x100}, {0x7C, F000, 0x101}, {0x7C, F000, 0x102}}));
}

TEST_F(NativeBindingsTest, axis_halves_bind_a_two_entry_list_and_name_a_mismatch_once) {
    start("W = MOVE_UD-\nS = MOVE_UD+\n");
    // One list has an entry for each half, the other only one entry for two halves, so a single
    // step shows both the binding and the refusal.
    std::uint64_t two = records.mapping(0x20042, records.binding({{0x3200, 7, 0x501}, {0x3201, 7, 0x500}}));
    std::uint64_t one = records.mapping(0x20043, records.binding_of_codes({0x3200}));
    std::uint64_t games_one = records.binding_in(one);
    records.map_action(action("MOVE_UD"), {two, one});
    // The refusal comes before the summary. The action still counts as bound, since one of its
    // mappings took the halves, and halves get no key line.
    EXPECT_EQ(step(), (std::vector<std::string>{
                          "KEYBIND MOVE_UD: 2 axis halves but the game's list has 1 entry; skipped", summary(1, 0)}));
    // W is the - half (1), S the + half (0), over entry 0's detail.
    EXPECT_EQ(entries_in(two), (EntryTriples{{0x57, F000, 0x501}, {0x53, F000, 0x500}}));
    // The refused mapping must hold the very same binding as before, not an equal copy.
    EXPECT_EQ(records.binding_in(one), games_one);
    // The mismatch is still there on the second step, but it has been named already.
    EXPECT_EQ(step(), std::vector<std::string>{});
}

TEST_F(NativeBindingsTest, an_action_without_a_mapping_is_named_once_across_reloads) {
    // No mapping is registered for JUMP, so its lookup comes back with nothing to bind.
    start("J = JUMP\n");
    EXPECT_EQ(step(), std::vector<std::string>{"KEYBIND JUMP: no mapping (not bound in this control scheme); skipped"});
    edit("J = JUMP\n# saved again\n");
    EXPECT_EQ(step(), std::vector<std::string>{});
    EXPECT_TRUE(records.allocations.empty());
}

TEST_F(NativeBindingsTest, a_removed_line_puts_the_games_binding_back) {
    start("E = ENTER\nR = RELOAD\n");
    std::uint64_t enter = records.map_action_to_codes(action("ENTER"), {0x1045});
    std::uint64_t reload = records.map_action_to_codes(action("RELOAD"), {0x1052});
    std::uint64_t games_reload = records.binding_in(reload);
    // Binds both actions and clears their lines, so the next step shows nothing but the effect of
    // the removed line.
    step();
    std::uint64_t ours_enter = records.binding_in(enter);
    // Without this check the later comparison with games_reload would also pass if RELOAD had
    // never been bound.
    ASSERT_NE(records.binding_in(reload), games_reload);

    edit("E = ENTER\n");
    EXPECT_EQ(step(), (std::vector<std::string>{"KEYBIND RELOAD back to its controller binding", summary(0, 0)}));
    EXPECT_EQ(records.binding_in(reload), games_reload);
    // ENTER's line did not change, so its binding must stay the same object rather than be put
    // back and made again.
    EXPECT_EQ(records.binding_in(enter), ours_enter);
    // One rebuild request for the step that bound and one for the step that restored, both for the
    // same mapper object.
    EXPECT_EQ(records.rebuilds, (std::vector<std::uint64_t>{records.mapper_object(), records.mapper_object()}));
    EXPECT_FALSE(h.state().native_bound.contains(action("RELOAD")));
}

TEST_F(NativeBindingsTest, a_changed_key_is_put_back_and_bound_anew_in_the_same_step) {
    start("E = ENTER\n");
    std::uint64_t m = records.map_action_to_codes(action("ENTER"), {0x1045});
    step();
    edit("R = ENTER\n");
    // The restore is reported before the new binding, and ENTER counts as newly bound (1, 0), not
    // as bound again.
    EXPECT_EQ(step(), (std::vector<std::string>{"KEYBIND ENTER back to its controller binding", summary(1, 0),
                                                "KEYBIND R = ENTER"}));
    EXPECT_EQ(entries_in(m), (EntryTriples{{0x52, F000, 0x100}}));
    // The new key gets a binding of its own; the one made for E is not reused.
    EXPECT_EQ(records.allocations.size(), 2u);
}

TEST_F(NativeBindingsTest, a_binding_the_game_rebuilt_is_bound_again) {
    start("E = ENTER\n");
    std::uint64_t m = records.map_action_to_codes(action("ENTER"), {0x1045});
    step();
    // The game's new list has two entries where the old one had one, so the result shows whether
    // the binding is made from the new list or from a remembered one.
    std::uint64_t rebuilt = records.binding_of_codes({0x1045, 0x1046});
    records.put_binding(m, rebuilt);
    // Bound again counts separately from newly bound, and such a step writes no key lines.
    EXPECT_EQ(step(), std::vector<std::string>{summary(0, 1)});
    EXPECT_EQ(entries_in(m), (EntryTriples{{0x45, F000, 0x100}, {0x45, F000, 0x101}}));
    // Only the binding now in the mapping is kept, in both lists.
    const auto& replacements = h.state().native_bound.find(action("ENTER"))->replacements;
    ASSERT_EQ(replacements.size(), 1u);
    EXPECT_EQ(replacements[0].runtime_binding, records.binding_in(m));
    // The remembered game binding has to move on to the rebuilt one; a later restore would
    // otherwise write back the list the game had already replaced.
    EXPECT_EQ(replacements[0].game_binding, rebuilt);
    ASSERT_EQ(h.state().binding_swaps.size(), 1u);
    EXPECT_EQ(h.state().binding_swaps[0].binding, records.binding_in(m));
}

TEST_F(NativeBindingsTest, while_the_game_holds_its_mapper_nothing_is_bound_but_restores_run) {
    start("E = ENTER\n");
    std::uint64_t m = records.map_action_to_codes(action("ENTER"), {0x1045});
    std::uint64_t games = records.binding_in(m);
    // The hold is set before the first step, so the keys are loaded but nothing may be bound yet.
    records.set_hold(1);
    EXPECT_EQ(step(), std::vector<std::string>{});
    EXPECT_EQ(records.binding_in(m), games);

    // No edit is needed: the key left waiting is bound by the first step that finds the hold at 0.
    records.set_hold(0);
    EXPECT_EQ(step(), (std::vector<std::string>{summary(1, 0), "KEYBIND E = ENTER"}));

    // The hold is back while ENTER is bound, and removing its line must still give the game its
    // binding in this very step.
    records.set_hold(1);
    edit("");
    EXPECT_EQ(step(), (std::vector<std::string>{"KEYBIND ENTER back to its controller binding", summary(0, 0)}));
    EXPECT_EQ(records.binding_in(m), games);
}

TEST_F(NativeBindingsTest, an_unreadable_hold_byte_counts_as_held) {
    start("E = ENTER\n");
    records.map_action_to_codes(action("ENTER"), {0x1045});
    // The range covers the hold byte alone, so everything else the step reads still works and only
    // the hold decides the outcome.
    h.game.unreadable.push_back({h.image->base() + MAPPER_HOLD_RVA, h.image->base() + MAPPER_HOLD_RVA + 1});
    EXPECT_EQ(step(), std::vector<std::string>{});
    // The step stops before it makes a binding, rather than making one and not placing it.
    EXPECT_TRUE(records.allocations.empty());
}

TEST_F(NativeBindingsTest, a_step_with_nothing_new_writes_no_summary) {
    start("E = ENTER\n");
    records.map_action_to_codes(action("ENTER"), {0x1045});
    step();
    EXPECT_EQ(step(), std::vector<std::string>{});
    // Both counts stay at what the first step left, so an idle step costs the game no routing
    // rebuild.
    EXPECT_EQ(records.rebuilds.size(), 1u);
    EXPECT_EQ(records.allocations.size(), 1u);
}

TEST_F(NativeBindingsTest, the_bound_actions_are_listed_by_key) {
    // One line may give a key to several actions. The file names F before E and ENTER before JUMP,
    // so the expected order can't come from just following the file.
    start("F = SPRINT\nE = ENTER JUMP\n");
    for (const char* name : {"SPRINT", "ENTER", "JUMP"}) records.map_action_to_codes(action(name), {0x1000});
    // Keys ascending, each key's actions by index (JUMP 0x31 before ENTER 0x32).
    EXPECT_EQ(step(), (std::vector<std::string>{summary(3, 0), "KEYBIND E = JUMP ENTER", "KEYBIND F = SPRINT"}));
}

TEST_F(NativeBindingsTest, unusable_game_bindings_are_skipped_without_a_line) {
    start("E = ENTER\n");
    // An empty list, a list of five entries and one at the odd address 0x12345 are passed over;
    // the last mapping is an ordinary one that shows the step carries on.
    std::uint64_t none = records.mapping(0x20001, records.binding_of_codes({}));
    std::uint64_t five = records.mapping(0x20002, records.binding_of_codes({1, 2, 3, 4, 5}));
    std::uint64_t unaligned = records.mapping(0x20003, records.binding_at(1, 0x12345));
    std::uint64_t fine = records.mapping(0x20004, records.binding_of_codes({0x1045}));
    records.map_action(action("ENTER"), {none, five, unaligned, fine});
    EXPECT_EQ(step(), (std::vector<std::string>{summary(1, 0), "KEYBIND E = ENTER"}));
    // One allocation for four mappings: nothing is allocated for a list that is then refused.
    EXPECT_EQ(records.allocations.size(), 1u);
}

TEST_F(NativeBindingsTest, an_allocator_failure_skips_that_mapping_only) {
    start("E = ENTER\n");
    std::uint64_t first = records.mapping(0x20001, records.binding_of_codes({0x1045}));
    std::uint64_t second = records.mapping(0x20002, records.binding_of_codes({0x1045}));
    std::uint64_t games_first = records.binding_in(first);
    // The order matters: first is tried first and so meets the one failing allocation.
    records.map_action(action("ENTER"), {first, second});
    records.failing_allocations = 1;
    // One mapping that took the key is enough for the action to count as bound and to be listed.
    EXPECT_EQ(step(), (std::vector<std::string>{summary(1, 0), "KEYBIND E = ENTER"}));
    EXPECT_EQ(records.binding_in(first), games_first);
    EXPECT_EQ(entries_in(second), (EntryTriples{{0x45, F000, 0x100}}));
    // The next step binds the first one as bound again.
    EXPECT_EQ(step(), std::vector<std::string>{summary(0, 1)});
}

// Two [native] entries over one mapping: two actions the game binds in one
// mapping, or one action written as a key and as axis halves. The first in
// order (keys before halves, actions ascending) binds it and keeps it, also
// after the game rebuilt it; the other is named once and binds nothing, so
// the steps after the first allocate nothing and ask for no rebuild. With
// the lines gone the mapping holds the game's own binding again.
TEST(NativeBindingsShared, two_entries_over_one_mapping_bind_it_once_and_put_the_games_back) {
    // Each row is played from a fresh start through idle steps, a rebuild by the game and the
    // removal of its lines.
    struct Row {
        const char* name;
        const char* native;
        std::vector<const char*> actions;  // the actions whose lookup lists the mapping
        std::string skipped_line;          // with {} for the mapping
        std::vector<std::string> key_lines;
        // Expected both after the first step and after the game's rebuild: N is 0x4E, in both
        // entries.
        EntryTriples bound;
        // In the first row both actions are reported as back, although only JUMP's binding was in
        // the mapping.
        std::vector<std::string> restore_lines;
    } rows[] = {
        {"two actions",
         "N = JUMP\nK = ENTER\n",
         {"JUMP", "ENTER"},
         "KEYBIND ENTER: mapping {} holds the binding of JUMP already (one [native] binding a mapping); skipped",
         {"KEYBIND N = JUMP"},
         {{0x4E, F000, 0x100}, {0x4E, F000, 0x101}},
         {"KEYBIND JUMP back to its controller binding", "KEYBIND ENTER back to its controller binding"}},
        {"a key and axis halves of one action",
         "N = MOVE_UD\nW = MOVE_UD-\nS = MOVE_UD+\n",
         {"MOVE_UD"},
         "KEYBIND MOVE_UD halves: mapping {} holds the binding of MOVE_UD already (one [native] binding a mapping); "
         "skipped",
         {"KEYBIND N = MOVE_UD"},
         {{0x4E, F000, 0x100}, {0x4E, F000, 0x101}},
         {"KEYBIND MOVE_UD back to its controller binding"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new game for each row, so the counts of allocations and rebuilds start at zero.
        NativeGame game(row.native);
        ASSERT_TRUE(game.started);
        FakeMapperRecords& records = game.records;
        const std::uint64_t m = records.mapping(0x20042, records.binding_of_codes({0x3200, 0x3201}));
        for (const char* name : row.actions) records.map_action(records.action(name), {m});
        char address[32];
        // The mapping's address is known only at run time, so it is printed in the form the line
        // uses, 0x and lower-case digits, and put in place of the two characters {}.
        std::snprintf(address, sizeof address, "%#llx", static_cast<unsigned long long>(m));
        std::string skipped = row.skipped_line;
        skipped.replace(skipped.find("{}"), 2, address);

        auto step = [&] {
            records.slow_step();
            return records.new_lines();
        };
        // The skipped entry is named before the summary, and the key lines follow last.
        std::vector<std::string> first = {skipped, summary(1, 0)};
        first.insert(first.end(), row.key_lines.begin(), row.key_lines.end());
        EXPECT_EQ(step(), first);
        EXPECT_EQ(triples(FakeMapperRecords::entries(records.binding_in(m))), row.bound);
        // The two entries still clash on each of these steps; a second try would show as a line,
        // an allocation or a rebuild.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), std::vector<std::string>{});
        EXPECT_EQ(records.allocations.size(), 1u);
        EXPECT_EQ(records.rebuilds.size(), 1u);

        // The game rebuilt the mapping: the same entry binds it again, once.
        const std::uint64_t rebuilt = records.binding_of_codes({0x3200, 0x3201});
        records.put_binding(m, rebuilt);
        EXPECT_EQ(step(), std::vector<std::string>{summary(0, 1)});
        EXPECT_EQ(triples(FakeMapperRecords::entries(records.binding_in(m))), row.bound);
        EXPECT_EQ(step(), std::vector<std::string>{});
        // One for the first binding and one for the rebuilt mapping; the list the game made itself
        // is not counted.
        EXPECT_EQ(records.allocations.size(), 2u);
        EXPECT_EQ(records.rebuilds.size(), 2u);

        records.edit_ini("[native]\n");
        std::vector<std::string> restored = row.restore_lines;
        restored.push_back(summary(0, 0));
        EXPECT_EQ(step(), restored);
        // The binding that comes back is the one the game put in last, not the one the mapping
        // started with.
        EXPECT_EQ(records.binding_in(m), rebuilt);
        EXPECT_EQ(step(), std::vector<std::string>{});
        EXPECT_EQ(records.allocations.size(), 2u);
        EXPECT_TRUE(game.h.state().binding_swaps.empty());
    }
}

// The entry that was left out takes the mapping once the keeper's line goes.
TEST_F(NativeBindingsTest, the_entry_left_out_binds_the_mapping_once_its_keeper_goes) {
    start("N = JUMP\nK = ENTER\n");
    const std::uint64_t m = records.mapping(0x20042, records.binding_of_codes({0x1045}));
    const std::uint64_t games = records.binding_in(m);
    // Both lookups list the same mapping, and JUMP, with the lower index, gets it in the first
    // step.
    records.map_action(action("JUMP"), {m});
    records.map_action(action("ENTER"), {m});
    step();
    ASSERT_EQ(entries_in(m), (EntryTriples{{0x4E, F000, 0x100}}));

    edit("K = ENTER\n");
    // The restore and ENTER's binding happen in one step, so the mapping doesn't wait for another
    // step to get its new key.
    EXPECT_EQ(step(), (std::vector<std::string>{"KEYBIND JUMP back to its controller binding", summary(1, 0),
                                                "KEYBIND K = ENTER"}));
    EXPECT_EQ(entries_in(m), (EntryTriples{{0x4B, F000, 0x100}}));
    EXPECT_EQ(step(), std::vector<std::string>{});

    edit("");
    EXPECT_EQ(step(), (std::vector<std::string>{"KEYBIND ENTER back to its controller binding", summary(0, 0)}));
    // Two entries have held the mapping in turn, and the game's own binding still returns: ENTER
    // must have remembered that one, not JUMP's.
    EXPECT_EQ(records.binding_in(m), games);
    EXPECT_EQ(records.allocations.size(), 2u);
}

// The table a load makes of the native lines: names the action table lacks
// left out, one key per action with an F13..F24 second key, each action's
// halves once each in the order of the file, and per action the first line
// whose key was left out.
TEST(NativeKeyTable, a_load_resolves_the_native_lines_per_action) {
    // The table is made from the parsed file and the action table alone, so no game image is
    // needed.
    EngineHarness h({.with_image = false});
    const ControlsState state = h.fresh_state();
    // The span only points into the state's action table, so the state has to outlive it.
    const std::span<const config::ActionHash> table = state.action_table.span();
    const config::Config file = config::parse_config(
                                    "[native]\n"
                                    "E = ENTER\nF13 = ENTER\nF14 = ENTER\nF = ENTER\nE = ENTER\n"
                                    "W = MOVE_UD-\nS = MOVE_UD+\nW = MOVE_UD-\nUp = MOVE_UD-\n"
                                    "J = NOT_AN_ACTION\nK = NOT_AN_ACTION+\nF15 = JUMP\n")
                                    .config;
    // ENTER's lines run E, F13, F14, F, E: the first fills the key, the second the extra key, and
    // the rest are left out. For MOVE_UD the repeated W- is dropped, but Up stays as another key
    // for the same half.
    const NativeKeyTable made = make_native_key_table(file, table);
    const config::ActionIndex enter = *config::find_action(table, "ENTER");
    const config::ActionIndex jump = *config::find_action(table, "JUMP");
    const config::ActionIndex move_ud = *config::find_action(table, "MOVE_UD");

    std::vector<std::pair<config::ActionIndex, config::KeyCode>> keys, extra;
    for (const auto& [a, k] : made.native_keys) keys.emplace_back(a, k);
    for (const auto& [a, k] : made.native_extra_keys) extra.emplace_back(a, k);
    // In order of action, so JUMP comes first though its line is last. F15 is JUMP's only key and
    // therefore its first key, not an extra one.
    EXPECT_EQ(keys, (std::vector<std::pair<config::ActionIndex, config::KeyCode>>{{jump, 0x7E}, {enter, 0x45}}));
    EXPECT_EQ(extra, (std::vector<std::pair<config::ActionIndex, config::KeyCode>>{{enter, 0x7C}}));

    std::vector<std::tuple<config::ActionIndex, config::KeyCode, int>> halves;
    // The last value tells the halves apart: 1 for -, 0 for +.
    for (const ActionAxisHalf& a : made.native_axis_keys) halves.emplace_back(a.action, a.half.key, a.half.half);
    EXPECT_EQ(halves, (std::vector<std::tuple<config::ActionIndex, config::KeyCode, int>>{
                          {move_ud, 0x57, 1}, {move_ud, 0x53, 0}, {move_ud, 0x26, 1}}));

    // Three ENTER lines are left out but only one is recorded, which is what limits the warning to
    // one per action.
    ASSERT_EQ(made.ignored_keys.size(), 1u);
    EXPECT_EQ(made.ignored_keys[0].action, enter);
    EXPECT_EQ(made.ignored_keys[0].binding, 2u);  // F14, the first line left out
    EXPECT_EQ(made.ignored_keys[0].kept, 0x45);
    EXPECT_EQ(made.ignored_keys[0].ignored, 0x7D);
}

// What the restores put back: each mapping that still holds the runtime's
// binding, by the replacement's own mapping, also after the game switched
// its control scheme (where the action's lookup finds no mapping).
TEST(NativeBindingsRestore, every_mapping_still_holding_the_runtimes_binding_gets_the_games_back) {
    // The rows vary the kind of binding and what the game does between the binding and the removal
    // of its line.
    struct Row {
        const char* name;
        const char* native;
        const char* action;
        // Used for both mappings and for the rebuilt binding. The axis row has two codes because
        // two halves need a list of two entries.
        std::vector<std::uint32_t> codes;
        bool switch_scheme;
        bool game_rebuilt_one;  // the game put a binding of its own into the first mapping meanwhile
    } rows[] = {
        {"key", "E = ENTER\n", "ENTER", {0x1045}, false, false},
        {"key after a scheme switch", "E = ENTER\n", "ENTER", {0x1045}, true, false},
        {"axis after a scheme switch", "W = MOVE_UD-\nS = MOVE_UD+\n", "MOVE_UD", {0x3200, 0x3201}, true, false},
        {"key whose first mapping the game rebuilt", "E = ENTER\n", "ENTER", {0x1045}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NativeGame game(row.native);
        ASSERT_TRUE(game.started);
        FakeMapperRecords& records = game.records;
        const ControlsState& state = game.h.state();
        const config::ActionIndex action = records.action(row.action);
        // Each mapping gets a binding of its own, so a restore that mixed the two up would show.
        std::uint64_t a = records.mapping(0x20001, records.binding_of_codes(row.codes));
        std::uint64_t b = records.mapping(0x20002, records.binding_of_codes(row.codes));
        const std::uint64_t games_a = records.binding_in(a), games_b = records.binding_in(b);
        records.map_action(action, {a, b});
        records.slow_step();
        // Both must have been replaced first, or the comparisons after the restore would prove
        // nothing.
        ASSERT_NE(records.binding_in(a), games_a);
        ASSERT_NE(records.binding_in(b), games_b);

        // The switch comes after the binding and before the edit, so the restore can't look the
        // mappings up by action any more.
        if (row.switch_scheme) records.set_scheme(0);
        std::uint64_t rebuilt = records.binding_of_codes(row.codes);
        if (row.game_rebuilt_one) records.put_binding(a, rebuilt);
        records.edit_ini("[native]\n");
        records.slow_step();
        // A mapping the game has rebuilt is left alone: writing games_a there would throw away the
        // newer binding.
        EXPECT_EQ(records.binding_in(a), row.game_rebuilt_one ? rebuilt : games_a);
        EXPECT_EQ(records.binding_in(b), games_b);
        EXPECT_TRUE(state.native_bound.empty());
        EXPECT_TRUE(state.native_axes_bound.empty());
        EXPECT_TRUE(state.binding_swaps.empty());
        // One request for the step that bound and one for the step that restored, however many
        // mappings each of them changed.
        EXPECT_EQ(records.rebuilds.size(), 2u);
    }
}

}  // namespace
}  // namespace mx::controls
