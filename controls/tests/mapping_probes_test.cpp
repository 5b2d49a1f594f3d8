/*
 * Runs the probes of a game's memory against a fake image: which mappings an action has, whether
 * one is marked, where an object's link leads and whether a UI object is enabled. One more test
 * compares plain byte arrays to name changed actions. The fixture lays out the store, the lookup's
 * answer and the mappings; a case then spoils one thing and checks the result. Rows of a table
 * share one fixture, so each has to undo what the row before it spoiled.
 */
#include "controls/game/mapping_probes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "controls/game/game_actions.h"
#include "controls/game/mapping_lookup.h"
#include "controls/tests/values_fixture.h"

namespace mx::controls {
namespace {

using testing::ValuesFixture;

constexpr config::ActionIndex ACTION = 165;  // VEH_ACCELERATE
constexpr std::uint16_t ID = 40;

struct Probes : ::testing::Test, ValuesFixture {
    std::uint64_t base() const { return h.image->base(); }
    std::vector<std::uint64_t> found(config::ActionIndex action = ACTION) {
        MappingList list = find_action_mappings(base(), action);
        return {list.begin(), list.end()};
    }
    // Adds the half-open range [from, from + length), so a length of 1 spoils a single byte.
    // Ranges pile up until a case clears the list.
    void unreadable(std::uint64_t from, std::uint64_t length) { h.game.unreadable.push_back({from, from + length}); }
};

TEST_F(Probes, the_game_is_not_asked_without_a_store_a_key_or_a_kind) {
    // store is a choice, not an address: 0 for none, 1 for a good one, 2 for one that is set but
    // cannot be read.
    struct Case {
        const char* what;
        std::uint64_t store;
        std::uint16_t key;
        std::uint8_t kind;
    } cases[] = {
        {"no store", 0, ID, 1},
        {"a store that cannot be read", 2, ID, 1},
        {"key 0", 1, 0, 1},
        {"kind 0", 1, ID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A marked mapping is laid down first, so an empty answer can come only from the input the
        // row then spoils.
        mapper.mark(ACTION, ID);
        mapper.set_list_object(c.store == 0 ? 0 : mapper.list_object());
        h.game.unreadable.clear();
        if (c.store == 2) unreadable(mapper.list_object(), 8);
        mapper.set_mapping(ACTION, c.key, c.kind);
        // Counted from here, after the setup. A count of 0 shows that the probes stopped before
        // the lookup, which an empty result alone would not.
        mapper.lookups = 0;
        EXPECT_TRUE(found().empty());
        EXPECT_FALSE(action_has_marked_mapping(base(), ACTION));
        EXPECT_EQ(mapper.lookups, 0u);
    }
}

TEST_F(Probes, the_lookup_gets_the_store_selector_key_and_kind) {
    std::uint64_t m = mapper.mark(ACTION, ID);
    mapper.set_mapping(ACTION, ID, 2);
    EXPECT_EQ(found(), std::vector<std::uint64_t>{m});
    EXPECT_EQ(mapper.last_lookup.store, mapper.list_object());
    EXPECT_EQ(mapper.last_lookup.selector, testing::FakeInputMapper::SCHEME);
    EXPECT_EQ(mapper.last_lookup.key, ID);
    EXPECT_EQ(mapper.last_lookup.kind, 2);
}

TEST_F(Probes, a_result_that_cannot_be_believed_gives_no_mappings) {
    // Each row spoils one part of a good result with two marked mappings. The array has to be
    // 8-aligned, above 0x10000 and below 0x7FFFFFFF0000. A count of 9 is refused, while the next
    // test's list of eight is accepted.
    struct Case {
        const char* what;
        void (*spoil)(Probes&, std::uint64_t result);
    } cases[] = {
        {"null result", [](Probes& p, std::uint64_t) { p.mapper.answer(ID, 0); }},
        {"count 0", [](Probes& p, std::uint64_t) { p.mapper.set_result_count(ID, 0); }},
        {"count 9", [](Probes& p, std::uint64_t) { p.mapper.set_result_count(ID, 9); }},
        {"array not 8-aligned", [](Probes& p, std::uint64_t) { p.mapper.set_result_array(ID, 0x10004); }},
        {"array below 0x10001", [](Probes& p, std::uint64_t) { p.mapper.set_result_array(ID, 0x10000); }},
        {"array at 0x7FFFFFFF0000", [](Probes& p, std::uint64_t) { p.mapper.set_result_array(ID, 0x7FFFFFFF0000); }},
        {"record unreadable", [](Probes& p, std::uint64_t result) { p.unreadable(result + 4, 1); }},
        {"array unreadable",
         [](Probes& p, std::uint64_t result) {
             // The record holds the array's address at offset 8. Spoiling one byte of the second
             // entry drops the whole list, though the first entry can still be read.
             std::uint64_t array;
             std::memcpy(&array, reinterpret_cast<const void*>(result + 8), 8);
             p.unreadable(array + 8, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.game.unreadable.clear();
        mapper.answer(ID, mapper.object_address(ID));
        mapper.set_mappings(ACTION, ID, {mapper.add_mapping(1), mapper.add_mapping(1)});
        c.spoil(*this, mapper.object_address(ID));
        EXPECT_TRUE(found().empty());
        EXPECT_FALSE(action_has_marked_mapping(base(), ACTION));
    }
}

TEST_F(Probes, unusable_pointers_are_dropped_and_the_rest_keep_the_games_order) {
    std::uint64_t a = mapper.add_mapping(0);
    std::uint64_t b = mapper.add_mapping(0);
    // Four of the eight go: 0x10000 and 0x7FFFFFFF0000 lie on the excluded bounds, b + 4 is not
    // 8-aligned and 0 is null. 0x10008 and 0x7FFFFFFEFFF8 are the lowest and highest aligned
    // addresses that pass. The test lays out nothing there, so a pointer is kept on its value.
    mapper.set_mappings(ACTION, ID, {a, 0x10000, b + 4, 0x10008, 0x7FFFFFFF0000, 0x7FFFFFFEFFF8, 0, b});
    EXPECT_EQ(found(), (std::vector<std::uint64_t>{a, 0x10008, 0x7FFFFFFEFFF8, b}));
}

TEST_F(Probes, a_mapping_counts_as_marked_only_when_its_byte_reads_as_1) {
    // One marked mapping is enough, wherever it stands in the list. The byte has to equal 1, so 2
    // and 0xFF do not count, and an unreadable mark counts as not set.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> marks;
        bool unreadable_second;
        bool marked;
    } cases[] = {
        {"second of three marked", {0, 1, 0}, false, true},
        {"none marked", {0, 0, 0}, false, false},
        {"byte 2 is no mark", {2, 0xFF}, false, false},
        {"the marked one unreadable", {0, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.game.unreadable.clear();
        std::vector<std::uint64_t> mappings;
        for (std::uint8_t m : c.marks) mappings.push_back(mapper.add_mapping(m));
        mapper.set_mappings(ACTION, ID, mappings);
        if (c.unreadable_second) unreadable(mappings[1] + MAPPING_MARK_OFFSET, 1);
        EXPECT_EQ(action_has_marked_mapping(base(), ACTION), c.marked);
    }
}

TEST_F(Probes, the_unnamed_action_0x293_has_its_own_probe) {
    EXPECT_FALSE(has_marked_mapping_293(base()));
    mapper.mark(ACTION_293, 77);
    EXPECT_TRUE(has_marked_mapping_293(base()));
    EXPECT_FALSE(action_has_marked_mapping(base(), ACTION));
}

TEST_F(Probes, a_lookup_not_of_the_supported_build_is_never_called_and_warned_about_once) {
    mapper.mark(ACTION, ID);
    h.image->place<std::uint8_t>(ACTION_LOOKUP_RVA + 3, 0x85);
    // The verdict on the lookup's code is kept once reached, so it has to be dropped for the
    // changed byte to be seen.
    reset_mapping_lookup_check_for_test();
    mapper.lookups = 0;
    EXPECT_TRUE(found().empty());
    EXPECT_FALSE(ActionLookup::read(base()).object(ACTION).has_value());  // the action values' lookup too
    EXPECT_EQ(mapper.lookups, 0u);
    warn_if_mapping_lookup_refused(state->logged_once, state->run_log);
    warn_if_mapping_lookup_refused(state->logged_once, state->run_log);
    EXPECT_EQ(lines(), std::vector<std::string>{"WARNING: game function 0x14501bdd0 is not as expected; the "
                                                "game's mappings are not read"});
}

TEST_F(Probes, the_lookups_code_is_checked_once_for_every_caller) {
    mapper.mark(ACTION, ID);
    // This caller comes first so that any check of the code is over before the reads of found()
    // are counted.
    EXPECT_TRUE(ActionLookup::read(base()).object(ACTION).has_value());
    std::uint64_t reads = h.game.reads;
    EXPECT_EQ(found().size(), 1u);
    // Store, the store's proof, selector, mapping word, result record, pointer
    // array: no code read.
    EXPECT_EQ(h.game.reads - reads, 6u);
    warn_if_mapping_lookup_refused(state->logged_once, state->run_log);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Probes, a_link_is_followed_only_between_plausible_pointers) {
    // Real test memory serves as the object, with the link at offset 0x10. Unlike a mapping
    // pointer, a link needs only 4-byte alignment: 0x20004 passes, 0x20002 does not.
    alignas(8) std::uint8_t object[0x20] = {};
    const std::uint64_t at = reinterpret_cast<std::uintptr_t>(object);
    struct Case {
        const char* what;
        std::uint64_t object;
        std::uint64_t link;
        bool unreadable;
        std::optional<std::uint64_t> result;
    } cases[] = {
        {"valid", at, 0x20000, false, 0x20000},
        {"link 4-aligned is enough", at, 0x20004, false, 0x20004},
        {"link unaligned", at, 0x20002, false, std::nullopt},
        {"link 0", at, 0, false, std::nullopt},
        {"link past the user range", at, 0x800000000000, false, std::nullopt},
        {"link unreadable", at, 0x20000, true, std::nullopt},
        {"object below 0x10000", 0x8000, 0x20000, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.game.unreadable.clear();
        std::memcpy(object + 0x10, &c.link, 8);
        if (c.unreadable) unreadable(at + 0x10, 8);
        EXPECT_EQ(read_object_link(c.object), c.result);
    }
}

TEST_F(Probes, a_ui_object_is_enabled_by_its_state_byte_and_flags) {
    // The probe uses the class pointer at 0, the flags word at 0x148 and the state byte at 0x155,
    // which has to be exactly 1. Flag 0x400 disables the object unless 0x800 is set as well, so
    // 0xC00 still counts as enabled.
    alignas(8) std::uint8_t object[0x160] = {};
    const std::uint64_t at = reinterpret_cast<std::uintptr_t>(object);
    struct Case {
        const char* what;
        std::uint64_t vtable;
        std::uint32_t flags;
        std::uint8_t state;
        bool flags_unreadable;
        bool enabled;
    } cases[] = {
        {"flags 0", 0x6311FE0, 0, 1, false, true},
        {"flags 0x400: disabled", 0x6311FE0, 0x400, 1, false, false},
        {"flags 0xC00: enabled anyway", 0x6311FE0, 0xC00, 1, false, true},
        {"flags 0x800 alone", 0x6311FE0, 0x800, 1, false, true},
        {"state byte 0", 0x6311FE0, 0, 0, false, false},
        {"state byte 2", 0x6311FE0, 0, 2, false, false},
        {"unreadable flags count as 0", 0x6311FE0, 0x400, 1, true, true},
        {"vtable past the image", 0xC000000, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.game.unreadable.clear();
        std::uint64_t vtable = base() + c.vtable;
        std::memcpy(object, &vtable, 8);
        std::memcpy(object + 0x148, &c.flags, 4);
        object[0x155] = c.state;
        // The row stores 0x400, which would disable the object if it were read, so the true result
        // shows that the failed read gave 0.
        if (c.flags_unreadable) unreadable(at + 0x148, 4);
        EXPECT_EQ(is_ui_object_enabled(base(), at), c.enabled);
    }
    std::uint64_t below = base() - 8;
    std::memcpy(object, &below, 8);
    EXPECT_FALSE(is_ui_object_enabled(base(), at));
    EXPECT_FALSE(is_ui_object_enabled(base(), at + 2));
}

std::vector<std::string> names(const Vec<String>& list) {
    std::vector<std::string> out;
    for (const String& s : list) out.emplace_back(s.view());
    return out;
}

TEST(ChangedActionNames, a_change_is_named_once_the_copy_is_refreshed) {
    // An action is named when its byte differs from the stored copy and now equals the third
    // argument. Names come in index order, 0x33 (51) before 165, and 857 with its value 2 shows
    // under neither 1 nor 0.
    std::vector<std::uint8_t> stored(config::ACTION_COUNT, 0);
    std::vector<std::uint8_t> now = stored;
    now[0x33] = 1;   // ATTACK turns on
    now[165] = 1;    // VEH_ACCELERATE
    now[857] = 2;    // another value: neither on nor off
    EXPECT_EQ(names(changed_action_names(now, stored, 1)), (std::vector<std::string>{
                                                                std::string(config::lookup_action_name(0x33).view()),
                                                                std::string(config::lookup_action_name(165).view())}));
    EXPECT_TRUE(changed_action_names(now, stored, 0).empty());
    stored = now;
    EXPECT_TRUE(changed_action_names(now, stored, 1).empty());
    // Turning off is a change to 0. The last check cuts the stored copy to 0x33 entries, indices 0
    // to 0x32, so this byte lies just past its end and is left out.
    now[0x33] = 0;
    EXPECT_EQ(names(changed_action_names(now, stored, 0)),
              std::vector<std::string>{std::string(config::lookup_action_name(0x33).view())});
    // A short stored copy limits what is examined.
    EXPECT_TRUE(changed_action_names(now, std::span(stored).first(0x33), 0).empty());
}

}  // namespace
}  // namespace mx::controls
