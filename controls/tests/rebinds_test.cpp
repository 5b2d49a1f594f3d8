// The rebind and rebind_copy options over the fake input mapper: the first
// entry of an action patched in place, kept while the option stays, put back
// when it goes, written again after a rebuild; chains that are not sound are
// never written through.

#include "controls/native/rebinds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/config/grammar.h"
#include "controls/config/rebind_list.h"
#include "controls/engine/load_config.h"
#include "controls/tests/values_fixture.h"

namespace mx::controls {
namespace {

using Lines = std::vector<std::string>;
using testing::EngineHarness;
using testing::ValuesFixture;
using Mapper = testing::FakeInputMapper;

constexpr std::uint16_t JUMP_ID = 10, ENTER_ID = 11, SPRINT_ID = 12;

struct Rebinds : ::testing::Test, ValuesFixture {
    config::ActionIndex jump = index("JUMP"), enter = index("ENTER"), sprint = index("SPRINT");
    GameSourceEntry* jump_entries = nullptr;

    Rebinds() {
        mapper.add_action(jump, JUMP_ID);
        mapper.add_action(enter, ENTER_ID);
        mapper.add_action(sprint, SPRINT_ID);
        jump_entries = mapper.set_entries(JUMP_ID, {{0x20, 0, 0}, {0x21, 0, 0}});
    }
    config::ActionIndex index(const char* name) {
        return *config::find_action(state->action_table.span(), name);
    }
    // marlinox.ini with this one option line (none for no words), loaded as
    // the controls load a saved file; the load's lines are dropped.
    void rebind(std::initializer_list<std::pair<const char*, std::uint32_t>> options) {
        std::string words;
        for (auto [action, source] : options) {
            char word[64];
            std::snprintf(word, sizeof word, " %s:%#x", action, source);
            words += word;
        }
        load(words.empty() ? "" : "rebind =" + words + "\n");
    }
    void copy(std::initializer_list<std::pair<const char*, const char*>> options) {
        std::string words;
        for (auto [action, other] : options) words += std::string(" ") + action + "=" + other;
        load(words.empty() ? "" : "rebind_copy =" + words + "\n");
    }
    void load(const std::string& option) {
        h.put_file("marlinox.ini", "[foot]\n[options]\n" + option);
        load_config(*state, true);
        state->run_log.buffer.clear();
    }
    Lines rebind_step() {
        apply_source_rebinds(SlowStep{.game_base = h.image->base()}, *state, *state, state->run_log);
        return taken();
    }
    Lines copy_step() {
        apply_rebind_copies(SlowStep{.game_base = h.image->base()}, *state, *state, state->run_log);
        return taken();
    }
    Lines taken() {
        Lines lines = lines_now();
        state->run_log.buffer.clear();
        return lines;
    }
    Lines lines_now() { return ValuesFixture::lines(); }
    std::uint32_t record_word() {
        std::uint32_t v;
        std::memcpy(&v, mapper.object_bytes(JUMP_ID) + RECORD_SOURCE_OFFSET, 4);
        return v;
    }
};

TEST_F(Rebinds, a_rebind_is_written_once_kept_and_put_back_when_the_option_goes) {
    rebind({{"JUMP", 0x3008}});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP source 0x20 -> 0x3008"}));
    EXPECT_EQ(jump_entries[0].code, 0x3008u);
    EXPECT_EQ(jump_entries[1].code, 0x21u);  // only the first entry
    EXPECT_EQ(rebind_step(), Lines{});
    EXPECT_EQ(rebind_step(), Lines{});

    rebind({});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP back to 0x20"}));
    EXPECT_EQ(jump_entries[0].code, 0x20u);
    EXPECT_TRUE(state->rebinds_applied.empty());
    EXPECT_EQ(rebind_step(), Lines{});
}

TEST_F(Rebinds, an_unresolved_name_or_an_action_without_a_record_gives_nothing) {
    rebind({{"NO_SUCH_ACTION", 0x3008}});
    mapper.lookups = 0;
    EXPECT_EQ(rebind_step(), Lines{});
    EXPECT_EQ(rebind_step(), Lines{});
    EXPECT_EQ(mapper.lookups, 0u);

    rebind({{"JUMP", 0x3008}});
    mapper.answer(JUMP_ID, 0);
    EXPECT_EQ(rebind_step(), Lines{});
    EXPECT_EQ(jump_entries[0].code, 0x20u);
    mapper.answer(JUMP_ID, mapper.object_address(JUMP_ID));  // tried again at every step
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP source 0x20 -> 0x3008"}));
}

// Each link of record -> mapping -> binding -> entries: at or below 0x10000
// the game falls back on the record's + 0x28 word; above it a pointer that
// is misaligned or beyond user space is never written through.
TEST_F(Rebinds, the_chain_falls_back_at_or_below_the_bound_and_refuses_unusable_pointers) {
    struct Case {
        const char* what;
        int link;  // 0 the record's mapping, 1 the mapping's binding, 2 the binding's entries
        std::uint64_t value;
        bool fallback;  // else: nothing written
    } cases[] = {
        {"mapping 0", 0, 0, true},
        {"mapping 0x10000", 0, 0x10000, true},
        {"binding 0x10000", 1, 0x10000, true},
        {"entries 0", 2, 0, true},
        {"entries 0x10000", 2, 0x10000, true},
        {"mapping misaligned", 0, 0x10004, false},
        {"mapping beyond user space", 0, 0x7FFFFFFF0000, false},
        {"binding misaligned", 1, 0x20002, false},
        {"binding beyond user space", 1, 0xFFFF800000000000, false},
        {"entries misaligned", 2, reinterpret_cast<std::uintptr_t>(jump_entries) + 4, false},
    };
    rebind({{"JUMP", 0x3008}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameSourceEntry* entries = mapper.set_entries(JUMP_ID, {{0x20, 0, 0}});
        GameBinding* binding = mapper.binding_of(entries);
        std::uint64_t mapping = 0;
        std::memcpy(&mapping, mapper.object_bytes(JUMP_ID) + 0x10, 8);
        if (c.link == 0) mapper.put_record<std::uint64_t>(JUMP_ID, 0x10, c.value);
        if (c.link == 1) std::memcpy(reinterpret_cast<void*>(mapping + 0x10), &c.value, 8);
        if (c.link == 2) binding->entries = c.value;
        mapper.put_record<std::uint32_t>(JUMP_ID, RECORD_SOURCE_OFFSET, 0x20);
        state->rebinds_applied.clear();

        Lines lines = rebind_step();
        EXPECT_EQ(entries[0].code, 0x20u);
        if (c.fallback) {
            EXPECT_EQ(lines, (Lines{"REBIND JUMP source 0x20 -> 0x3008"}));
            EXPECT_EQ(record_word(), 0x3008u);
        } else {
            EXPECT_EQ(lines, Lines{});
            EXPECT_EQ(record_word(), 0x20u);
            EXPECT_TRUE(state->rebinds_applied.empty());
        }
    }
}

TEST_F(Rebinds, an_unreadable_entry_is_skipped) {
    rebind({{"JUMP", 0x3008}});
    h.game.unreadable.push_back({reinterpret_cast<std::uintptr_t>(jump_entries),
                                 reinterpret_cast<std::uintptr_t>(jump_entries) + 4});
    EXPECT_EQ(rebind_step(), Lines{});
    EXPECT_EQ(jump_entries[0].code, 0x20u);
}

TEST_F(Rebinds, a_rebuilt_binding_is_written_again_keeping_the_first_replaced_value) {
    rebind({{"JUMP", 0x3008}});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP source 0x20 -> 0x3008"}));
    GameSourceEntry* rebuilt = mapper.set_entries(JUMP_ID, {{0x22, 0, 0}});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP source 0x20 -> 0x3008"}));
    EXPECT_EQ(rebuilt[0].code, 0x3008u);
    EXPECT_EQ(state->rebinds_applied.find(jump)->address, reinterpret_cast<std::uintptr_t>(rebuilt));

    rebind({});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP back to 0x20"}));
    EXPECT_EQ(rebuilt[0].code, 0x20u);
}

TEST_F(Rebinds, a_put_back_after_a_rebuild_writes_nothing) {
    rebind({{"JUMP", 0x3008}});
    rebind_step();
    GameSourceEntry* rebuilt = mapper.set_entries(JUMP_ID, {{0x22, 0, 0}});
    rebind({});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP not put back: the game has rebuilt its binding"}));
    EXPECT_EQ(jump_entries[0].code, 0x3008u);  // the old records are the game's now
    EXPECT_EQ(rebuilt[0].code, 0x22u);
    EXPECT_TRUE(state->rebinds_applied.empty());
    EXPECT_EQ(rebind_step(), Lines{});
}

TEST_F(Rebinds, a_put_back_into_an_entry_that_cannot_be_read_writes_nothing) {
    rebind({{"JUMP", 0x3008}});
    rebind_step();
    rebind({});
    h.game.unreadable.push_back({reinterpret_cast<std::uintptr_t>(jump_entries),
                                 reinterpret_cast<std::uintptr_t>(jump_entries) + 4});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP not put back: the game has rebuilt its binding"}));
    EXPECT_EQ(jump_entries[0].code, 0x3008u);
}

TEST_F(Rebinds, only_the_last_option_of_an_action_is_applied) {
    rebind({{"JUMP", 0x3008}, {"JUMP", 0x3009}});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP source 0x20 -> 0x3009"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rebind_step(), Lines{});
    EXPECT_EQ(jump_entries[0].code, 0x3009u);
    rebind({{"JUMP", 0x3009}, {"JUMP", 0x3008}});
    EXPECT_EQ(rebind_step(), (Lines{"REBIND JUMP source 0x20 -> 0x3008"}));
    EXPECT_EQ(rebind_step(), Lines{});
}

// ---- rebind copies ------------------------------------------------------------

constexpr GameSourceEntry JUMP_FIRST{0x20, 1, 2}, ENTER_FIRST{0x3008, 0xF000, 7}, SPRINT_FIRST{0x10, 0, 9};

struct Copies : Rebinds {
    GameSourceEntry* enter_entries = nullptr;
    Copies() {
        jump_entries = mapper.set_entries(JUMP_ID, {JUMP_FIRST, {0x21, 0, 0}});
        enter_entries = mapper.set_entries(ENTER_ID, {ENTER_FIRST});
        mapper.set_entries(SPRINT_ID, {SPRINT_FIRST});
    }
};

bool operator==(const GameSourceEntry& a, const GameSourceEntry& b) {
    return a.code == b.code && a.tag == b.tag && a.detail == b.detail;
}

TEST_F(Copies, an_entry_is_copied_once_and_restored_when_the_option_goes) {
    copy({{"JUMP", "ENTER"}});
    EXPECT_EQ(copy_step(), (Lines{"REBIND_COPY JUMP entry [00000020, 00000001, 00000002] -> "
                                  "[00003008, 0000f000, 00000007] (from ENTER)"}));
    EXPECT_TRUE(jump_entries[0] == ENTER_FIRST);
    EXPECT_EQ(jump_entries[1].code, 0x21u);
    EXPECT_EQ(copy_step(), Lines{});

    copy({});
    EXPECT_EQ(copy_step(), (Lines{"REBIND_COPY JUMP back to [00000020, 00000001, 00000002]"}));
    EXPECT_TRUE(jump_entries[0] == JUMP_FIRST);
    EXPECT_EQ(copy_step(), Lines{});
}

TEST_F(Copies, equal_entries_give_no_line) {
    enter_entries[0] = JUMP_FIRST;
    copy({{"JUMP", "ENTER"}});
    EXPECT_EQ(copy_step(), Lines{});
    EXPECT_TRUE(state->copies_applied.empty());
}

TEST_F(Copies, an_entry_that_cannot_be_reached_on_either_side_is_not_copied) {
    struct Case {
        const char* what;
        bool on_other;
        void (*spoil)(Mapper&, std::uint16_t id, GameSourceEntry* entries);
    } cases[] = {
        {"binding count 0", false, [](Mapper& m, std::uint16_t, GameSourceEntry* e) { m.binding_of(e)->written_count = 0; }},
        {"binding count 17", true, [](Mapper& m, std::uint16_t, GameSourceEntry* e) { m.binding_of(e)->written_count = 17; }},
        {"entry pointer misaligned", false, [](Mapper& m, std::uint16_t, GameSourceEntry* e) { m.binding_of(e)->entries += 4; }},
        {"entry pointer low", true, [](Mapper& m, std::uint16_t, GameSourceEntry* e) { m.binding_of(e)->entries = 0x10000; }},
        {"mapping misaligned", false, [](Mapper& m, std::uint16_t id, GameSourceEntry*) { m.put_record<std::uint64_t>(id, 0x10, 0x10004); }},
        {"mapping 0", true, [](Mapper& m, std::uint16_t id, GameSourceEntry*) { m.put_record<std::uint64_t>(id, 0x10, 0); }},
        {"no record", true, [](Mapper& m, std::uint16_t id, GameSourceEntry*) { m.answer(id, 0); }},
    };
    copy({{"JUMP", "ENTER"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameSourceEntry* jump_now = mapper.set_entries(JUMP_ID, {JUMP_FIRST});
        GameSourceEntry* enter_now = mapper.set_entries(ENTER_ID, {ENTER_FIRST});
        mapper.answer(ENTER_ID, mapper.object_address(ENTER_ID));
        c.spoil(mapper, c.on_other ? ENTER_ID : JUMP_ID, c.on_other ? enter_now : jump_now);
        state->copies_applied.clear();
        EXPECT_EQ(copy_step(), Lines{});
        EXPECT_TRUE(jump_now[0] == JUMP_FIRST);
    }
}

TEST_F(Copies, a_put_back_into_an_entry_that_cannot_be_read_writes_nothing) {
    copy({{"JUMP", "ENTER"}});
    copy_step();
    copy({});
    h.game.unreadable.push_back({reinterpret_cast<std::uintptr_t>(jump_entries),
                                 reinterpret_cast<std::uintptr_t>(jump_entries) + 12});
    EXPECT_EQ(copy_step(), (Lines{"REBIND_COPY JUMP not put back: the game has rebuilt its binding"}));
    EXPECT_TRUE(jump_entries[0] == ENTER_FIRST);
}

TEST_F(Copies, only_the_last_option_of_an_action_is_applied) {
    copy({{"JUMP", "ENTER"}, {"JUMP", "SPRINT"}});
    EXPECT_EQ(copy_step(), (Lines{"REBIND_COPY JUMP entry [00000020, 00000001, 00000002] -> "
                                  "[00000010, 00000000, 00000009] (from SPRINT)"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy_step(), Lines{});
    EXPECT_TRUE(jump_entries[0] == SPRINT_FIRST);
}

TEST_F(Copies, a_rebuild_is_copied_again_and_a_put_back_after_one_writes_nothing) {
    copy({{"JUMP", "ENTER"}});
    copy_step();
    GameSourceEntry* rebuilt = mapper.set_entries(JUMP_ID, {{0x23, 0, 0}});
    EXPECT_EQ(copy_step(), (Lines{"REBIND_COPY JUMP entry [00000020, 00000001, 00000002] -> "
                                  "[00003008, 0000f000, 00000007] (from ENTER)"}));
    EXPECT_TRUE(rebuilt[0] == ENTER_FIRST);

    mapper.set_entries(JUMP_ID, {{0x24, 0, 0}});
    copy({});
    EXPECT_EQ(copy_step(), (Lines{"REBIND_COPY JUMP not put back: the game has rebuilt its binding"}));
    EXPECT_TRUE(rebuilt[0] == ENTER_FIRST);
    EXPECT_TRUE(state->copies_applied.empty());
}

// ---- the options as a load resolves them ---------------------------------------

// Each action's last option whose names the table has, in the order of
// those options; a later option that does not resolve leaves the earlier one.
TEST(RebindOptions, a_load_keeps_the_last_resolving_option_of_each_action_in_their_order) {
    EngineHarness h({.with_image = false});
    const ControlsState state = h.fresh_state();
    const std::span<const config::ActionHash> table = state.action_table.span();
    auto name = [&](const config::ResolvedPatch& p) { return std::string(config::lookup_action_name(p.action).view()); };
    struct Row {
        const char* option;
        std::vector<std::string> expected;  // "ACTION value" (value: hex source, or the other action)
    } rows[] = {
        {"rebind = JUMP:0x1 ENTER:0x2 JUMP:0x3", {"ENTER 2", "JUMP 3"}},
        {"rebind = NO_SUCH_ACTION:0x1 JUMP:0x2 NO_SUCH_ACTION:0x3", {"JUMP 2"}},
        {"rebind_copy = JUMP=ENTER JUMP=SPRINT", {"JUMP SPRINT"}},
        {"rebind_copy = JUMP=ENTER SPRINT=JUMP JUMP=ATTACK", {"SPRINT JUMP", "JUMP ATTACK"}},
        {"rebind_copy = JUMP=ENTER JUMP=NO_SUCH_ACTION", {"JUMP ENTER"}},
        {"rebind_copy = NO_SUCH_ACTION=JUMP", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        const config::Config c = config::parse_config(std::string("[options]\n") + row.option + "\n").config;
        const bool copies = std::string_view(row.option).starts_with("rebind_copy");
        const config::ResolvedPatches made = copies ? config::resolve_rebind_copies(c.rebind_copies.span(), table)
                                                    : config::resolve_source_rebinds(c.rebinds.span(), table);
        std::vector<std::string> got;
        for (const config::ResolvedPatch& p : made.patches()) {
            char value[16];
            std::snprintf(value, sizeof value, "%x", p.value);
            got.push_back(name(p) + " " +
                          (copies ? std::string(config::lookup_action_name(p.value).view()) : std::string(value)));
        }
        EXPECT_EQ(got, row.expected);
        for (const config::ResolvedPatch& p : made.patches()) EXPECT_TRUE(made.wants(p.action));
        EXPECT_EQ(made.wants(*config::find_action(table, "RELOAD")), false);
    }

    // Every named action three times over: one patch each, the third round's
    // value, in the order of the third round.
    std::string words;
    std::vector<config::ActionIndex> named;
    for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a)
        if (!config::lookup_action_name(a).view().starts_with("#")) named.push_back(a);
    for (std::uint32_t round = 0; round < 3; ++round)
        for (config::ActionIndex a : named) {
            words += " " + std::string(config::lookup_action_name(a).view()) + ":" + std::to_string(round);
        }
    const config::Config c = config::parse_config("[options]\nrebind =" + words + "\n").config;
    ASSERT_EQ(c.rebinds.size(), 3 * named.size());
    const config::ResolvedPatches made = config::resolve_source_rebinds(c.rebinds.span(), table);
    ASSERT_EQ(made.patches().size(), named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(made.patches()[i].action, named[i]);
        EXPECT_EQ(made.patches()[i].value, 2u);
    }
}

}  // namespace
}  // namespace mx::controls
