/*
 * Checks how a frame's action values become overrides that another thread can read. Values are
 * summed and clamped, changes are kept as a short timed history, and each frame's entries are
 * written into one of two table buffers, after which `current` names the buffer to read. Some
 * tests call these stages directly, while others press keys through a whole `ValuesFixture` step
 * and look at what was published. The pad words travel beside the table and depend on the pad
 * hooks being installed. The last tests run the lookup against a busy writer, since a reader can
 * be overtaken while it copies a record.
 */
#include "controls/bindings/publishing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>
#include <vector>

#include "controls/bindings/action_values.h"
#include "controls/exchange/override_reader.h"
#include "controls/tests/values_fixture.h"
#include "standin/value_code.h"

namespace mx::controls {
namespace {

using testing::ValuesFixture;

constexpr config::ActionIndex MOVE_UD = 0x42;
constexpr config::ActionIndex JUMP = 0x31;

// Packs a history pair as the tables hold it, the float's bit pattern in the upper 32 bits and the
// time in the lower 32. The shift binds tighter than the `|`, so `pair(1.0f, 10)` is
// 0x3F8000000000000A.
std::uint64_t pair(float v, std::uint32_t t) { return std::uint64_t{std::bit_cast<std::uint32_t>(v)} << 32 | t; }

// ---- final values and history ----------------------------------------------

TEST(ActionValues, sums_are_clamped_and_zero_sums_dropped) {
    // `added` is applied in order and may name an action twice; `final` is what must be left, in
    // iteration order. 1 + 1 is cut to 1, -1 + 1 leaves no entry at all, and -3 is cut to -1. The
    // last row adds MOVE_UD first but expects JUMP first, because 0x31 sorts before 0x42.
    struct Case {
        std::vector<std::pair<config::ActionIndex, float>> added;
        std::vector<std::pair<config::ActionIndex, float>> final;
    } cases[] = {
        {{{MOVE_UD, 1.0f}, {MOVE_UD, 1.0f}}, {{MOVE_UD, 1.0f}}},
        {{{MOVE_UD, -1.0f}, {MOVE_UD, 1.0f}}, {}},
        {{{MOVE_UD, -3.0f}, {JUMP, 0.5f}}, {{JUMP, 0.5f}, {MOVE_UD, -1.0f}}},
    };
    for (const Case& c : cases) {
        ActionValues values;
        // The sum is taken unclamped and limited only by `finish_action_values`; clamping at each
        // addition could give another result when opposite inputs follow each other.
        for (auto [a, v] : c.added) values[a] += v;
        finish_action_values(values);
        std::vector<std::pair<config::ActionIndex, float>> got;
        for (const auto& e : values) got.emplace_back(e.key, e.value);
        EXPECT_EQ(got, c.final);
    }
}

// Gives an empty vector both for an action with no history and for an empty history, so a test
// that must tell that an entry is gone asks `contains` instead.
std::vector<std::uint64_t> history_of(const OutputGroup& out, config::ActionIndex a) {
    const HistoryPairs* h = out.action_history.find(a);
    return h ? std::vector<std::uint64_t>(h->begin(), h->end()) : std::vector<std::uint64_t>{};
}

TEST(ActionValues, a_release_is_remembered_for_3000_game_time_units_across_the_clock_wrap) {
    for (std::uint32_t t0 : {1000u, 0xFFFFF000u}) {
        OutputGroup out;
        ActionValues values;
        values[JUMP] = 1.0f;
        update_action_history(out, values, t0);
        // The history update compares the new values with `previous_values`, so these are replaced
        // only after the call. Replacing them first would hide the change from it.
        out.previous_values = values;
        values.clear();
        update_action_history(out, values, t0 + 10);
        // With both sets empty the later updates see no further change, which leaves age as the
        // only thing that can alter the history.
        out.previous_values.clear();
        EXPECT_EQ(history_of(out, JUMP), (std::vector<std::uint64_t>{pair(1.0f, t0), pair(0.0f, t0 + 10)})) << t0;
        // Age counts from the latest change and covers the whole entry. At 2999 units after the
        // release the press pair is already 3009 old and still there; one unit later both pairs go
        // together.
        update_action_history(out, values, t0 + 10 + 2999);
        EXPECT_EQ(history_of(out, JUMP).size(), 2u) << t0;
        update_action_history(out, values, t0 + 10 + 3000);
        EXPECT_FALSE(out.action_history.contains(JUMP)) << t0;
    }
}

TEST(ActionValues, nine_changes_keep_the_last_eight) {
    OutputGroup out;
    for (std::uint32_t i = 1; i <= 9; ++i) {
        ActionValues values;
        // Sixteenths are exact in a float and stay below 1, so each round is a real change and the
        // comparisons below can be exact. Round 1 is the pair pushed out, leaving rounds 2 to 9.
        values[MOVE_UD] = static_cast<float>(i) / 16.0f;
        update_action_history(out, values, i);
        out.previous_values = values;
    }
    std::vector<std::uint64_t> h = history_of(out, MOVE_UD);
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h.front(), pair(2.0f / 16, 2));
    EXPECT_EQ(h.back(), pair(9.0f / 16, 9));
}

// ---- publish ---------------------------------------------------------------

struct Published {
    // `records` points into the live table and is no copy. A later publish moves `current` to the
    // other buffer, so a test must call `published()` again after each step.
    std::uint64_t count;
    const ActionOverride* records;
};
Published published() {
    // The index is read once and used for both the count and the records, so the two belong to the
    // same buffer. There is no check for a publish in between, which makes this fit only for tests
    // where nothing else is writing.
    std::uint64_t c = ACTION_OVERRIDES.current.load();
    return {ACTION_OVERRIDES.counts[c].load(), ACTION_OVERRIDES.overrides[c]};
}

// W pushes the stick up, S down, J jumps.
const std::string KEYS = "[foot]\nW = MOVE_UD*-1\nS = MOVE_UD\nJ = JUMP\nA = pad:A\n";

TEST(Publish, the_frames_overrides_in_the_tables) {
    ValuesFixture f(KEYS);
    f.mapper.add_action(MOVE_UD, 7);
    f.mapper.add_action(JUMP, 9);
    // The game time set here is the stamp expected in the history pair, 500 for the press and 520
    // for the release.
    f.mapper.set_game_time(500);

    // An empty frame publishes count 0.
    f.step({});
    EXPECT_EQ(published().count, 0u);

    f.step({'W', 'J'});
    Published p = published();
    ASSERT_EQ(p.count, 2u);
    // Ascending action order within the frame's values.
    EXPECT_EQ(p.records[0].action.load(), JUMP);
    // A record is looked up by the key the mapper gives for the mapped id, not by the action
    // index; both are stored, and both are checked.
    EXPECT_EQ(p.records[0].key.load(), f.mapper.key_of(9));
    EXPECT_EQ(p.records[1].key.load(), f.mapper.key_of(7));
    EXPECT_EQ(std::bit_cast<float>(p.records[1].value.load()), -1.0f);
    EXPECT_EQ(p.records[1].history_len.load(), 1u);
    EXPECT_EQ(p.records[1].history[0].load(), pair(-1.0f, 500));

    // The release: value 0, previous the last value, history with the 0.
    f.mapper.set_game_time(520);
    // W is missing from the keys now down, which is its release. MOVE_UD still gets a record for
    // this frame, so the count stays 2 although one key is held.
    f.step({'J'});
    p = published();
    ASSERT_EQ(p.count, 2u);
    EXPECT_EQ(p.records[1].action.load(), MOVE_UD);
    EXPECT_EQ(std::bit_cast<float>(p.records[1].value.load()), 0.0f);
    EXPECT_EQ(std::bit_cast<float>(p.records[1].previous.load()), -1.0f);
    EXPECT_EQ(p.records[1].history_len.load(), 2u);
    EXPECT_EQ(p.records[1].history[1].load(), pair(0.0f, 520));
}

TEST(Publish, an_action_without_a_game_object_gets_no_entry) {
    // Each row breaks one link between MOVE_UD and its game object. JUMP stays intact, so the
    // single record left shows that the entry is skipped without leaving a gap or stopping the
    // others.
    struct Case {
        const char* what;
        void (*shape)(testing::FakeInputMapper&);
    } cases[] = {
        {"lookup answers 0", [](testing::FakeInputMapper& m) { m.answer(7, 0); }},
        {"mapping id 0", [](testing::FakeInputMapper& m) { m.set_mapping(MOVE_UD, 0, 1); }},
        {"mapping flag 0", [](testing::FakeInputMapper& m) { m.set_mapping(MOVE_UD, 7, 0); }},
    };
    for (const Case& c : cases) {
        ValuesFixture g(KEYS);
        g.mapper.add_action(JUMP, 9);
        g.mapper.add_action(MOVE_UD, 7);
        // Applied after both actions are added, because it changes the mapping that `add_action`
        // has just set up.
        c.shape(g.mapper);
        g.step({'S', 'J'});
        Published p = published();
        ASSERT_EQ(p.count, 1u) << c.what;
        EXPECT_EQ(p.records[0].action.load(), JUMP) << c.what;
    }
    // No action list at all: nothing.
    ValuesFixture f(KEYS);
    f.mapper.add_action(MOVE_UD, 7);
    f.mapper.set_list_object(0);
    f.step({'S'});
    EXPECT_EQ(published().count, 0u);
}

TEST(Publish, the_first_64_entries_and_the_last_eight_history_pairs) {
    std::vector<std::uint64_t> eleven;
    for (std::uint32_t i = 0; i < 11; ++i) eleven.push_back(pair(static_cast<float>(i), i));
    // One more than a buffer holds, so entry 64 with key 0x10040 is the one cut off. The lookups
    // below check both sides of that edge.
    std::vector<OverrideEntry> entries(65);
    for (std::uint32_t i = 0; i < 65; ++i) {
        entries[i].key = 0x10000 + i;
        entries[i].action = i;
        entries[i].value = 1.0f;
    }
    entries[3].history = eleven;
    ActionOverrideTables& tables = ACTION_OVERRIDES;
    publish_override_entries(tables, entries);
    Published p = published();
    ASSERT_EQ(p.count, 64u);
    EXPECT_EQ(p.records[63].action.load(), 63u);
    EXPECT_EQ(p.records[3].history_len.load(), 8u);
    // Eleven pairs less the eight kept leaves an offset of 3, so slot 0 holds pair 3 and slot 7
    // holds pair 10. The newest pairs survive, still oldest first.
    for (std::uint32_t j = 0; j < 8; ++j) EXPECT_EQ(p.records[3].history[j].load(), eleven[3 + j]);
    EXPECT_FALSE(find_action_override(0x10000 + 64).has_value());
    std::optional<FoundOverride> hit = find_action_override(0x10000 + 63);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->action, 63u);
}

TEST(Publish, pad_words) {
    // `Auto` follows the device in use, while the `Ignore` and `Keep` rows set `controller`
    // against the expected answer to show that these modes overrule it.
    struct Case {
        const char* what;
        config::HostPadMode host_pad;
        bool controller;
        std::vector<std::uint8_t> keys_down;
        std::uint32_t suppress;
        std::uint32_t mask;
    } cases[] = {
        {"auto, keyboard", config::HostPadMode::Auto, false, {}, 1, 0},
        {"auto, controller", config::HostPadMode::Auto, true, {}, 0, 0},
        {"ignore", config::HostPadMode::Ignore, true, {}, 1, 0},
        {"keep", config::HostPadMode::Keep, false, {}, 0, 0},
        {"mask", config::HostPadMode::Auto, false, {0x59, 0x08, 0x0D, 0x26, 0x27, 0x28, 0x25, 0x41}, 1, 0xF070},
    };
    for (const Case& c : cases) {
        PadOverrides pad;
        FrameOutputs out;
        out.pad_buttons = 0x11;
        out.right_trigger = 1.0f;
        std::uint8_t keys[256] = {};
        // The high bit of a key-state byte means the key is down. Key 0x59 also gets the low bit
        // in every row, so the rows with no key down prove that this bit alone masks nothing.
        for (std::uint8_t k : c.keys_down) keys[k] = 0x80;
        keys[0x59] |= 0x01;  // the low bits say nothing
        publish_pad_words(pad, out, keys, c.host_pad, c.controller);
        EXPECT_EQ(pad.suppress_host_pad.load(), c.suppress) << c.what;
        EXPECT_EQ(pad.button_mask.load(), c.mask) << c.what;
        // The mapped buttons and trigger pass through unchanged in each mode; the mode decides
        // only about the host pad's own input.
        EXPECT_EQ(pad.button_bits.load(), 0x11u) << c.what;
        EXPECT_EQ(pad.right_trigger.load(), 1.0f) << c.what;
        EXPECT_EQ(pad.host_keyboard_filter.load(), 1u) << c.what;
    }
}

// Only the ownership word tells whether the stick is driven. The old 0.5 and -1 remain readable
// after the release, so a consumer has to check `left_stick_owned` before using them.
TEST(Publish, a_released_left_stick_is_let_go_with_its_values_kept) {
    PadOverrides pad;
    FrameOutputs out;
    std::uint8_t keys[256] = {};
    out.left_stick = {0.5f, -1.0f, 1};
    publish_pad_words(pad, out, keys, config::HostPadMode::Auto, false);
    EXPECT_EQ(pad.left_stick_owned.load(), 1u);
    out.left_stick = {};
    publish_pad_words(pad, out, keys, config::HostPadMode::Auto, false);
    EXPECT_EQ(pad.left_stick_owned.load(), 0u);
    EXPECT_EQ(pad.left_stick_x.load(), 0.5f);
    EXPECT_EQ(pad.left_stick_y.load(), -1.0f);
}

TEST(Publish, without_the_pad_hooks_the_pad_words_stay_untouched) {
    for (bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "pad hooks in" : "a pad site that is no call: the pad hooks stay out");
        // The callback changes the image before the hooks are set up. Overwriting the call site's
        // first byte keeps the pad hooks out, while the override table still publishes its one
        // record.
        ValuesFixture f(KEYS, [&](testing::EngineHarness& h) {
            if (!hooked) h.image->place<std::uint8_t>(standin::GAME_SECOND_STICK_SITE, 0x90);
        });
        ASSERT_EQ(f.state->hook_flags.pad, hooked ? 1 : 0);
        f.mapper.add_action(JUMP, 9);
        f.step({'J', 'A'});
        EXPECT_EQ(published().count, 1u);
        EXPECT_EQ(PAD_OVERRIDES.button_bits.load(), hooked ? 1u << 6 : 0u);
        EXPECT_EQ(PAD_OVERRIDES.host_keyboard_filter.load(), hooked ? 1u : 0u);
    }
}

// The host-pad filter of a step: the mask from the keys down in the game's
// key state as the step sampled it, the host pad let through once the pad
// is the device in use.
TEST(Publish, the_host_pad_filter_follows_the_sampled_keys_and_the_device_in_use) {
    ValuesFixture f(KEYS);
    f.step({0x59, 0x26, 'Q'});  // Y and Up, and a key that masks nothing
    EXPECT_EQ(PAD_OVERRIDES.button_mask.load(), PAD_BUTTON_Y | PAD_BUTTON_UP);
    EXPECT_EQ(PAD_OVERRIDES.suppress_host_pad.load(), 1u);
    // The mask is worked out anew from each step's keys, so releasing them clears it without a
    // separate reset.
    f.step({});
    EXPECT_EQ(PAD_OVERRIDES.button_mask.load(), 0u);
    PAD_OVERRIDES.pad_seen.store(1);
    f.ms += 400;  // pad input 400 ms after the last key
    f.step({});
    EXPECT_EQ(PAD_OVERRIDES.suppress_host_pad.load(), 0u);
}

// ---- the reader --------------------------------------------------------------

// Every record of publish n carries, for key k, the value k + n: a reader
// that pairs a key with another record's value sees a mismatch.
void publish_round(std::uint32_t n, std::uint32_t count) {
    // `previous` carries the round number, so a reader can check a record without knowing which
    // publish it came from. Round 5, index 31 gives key 4127, value 4132 and previous 5. The
    // largest value, 24159, is still exact in a float.
    std::vector<OverrideEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        entries[i].key = 0x1000 + i;
        entries[i].action = i;
        entries[i].value = static_cast<float>(0x1000 + i + n);
        entries[i].previous = static_cast<float>(n);
    }
    publish_override_entries(ACTION_OVERRIDES, entries);
}

TEST(OverrideReader, a_reader_against_thousands_of_publishes_sees_no_mixed_record) {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> mixed{0}, hits{0};
    // Published before the thread starts so that the reader has something to find from its first
    // lookup.
    publish_round(0, 64);
    std::thread reader([&] {
        while (!done.load()) {
            for (std::uint64_t key : {0x1000ull, 0x1000ull + 31, 0x1000ull + 63}) {
                std::uint64_t c = ACTION_OVERRIDES.current.load(std::memory_order_acquire);
                if (ACTION_OVERRIDES.counts[c].load() > 64) mixed.fetch_add(1);
                std::optional<FoundOverride> o = find_action_override(key);
                // A miss is legitimate: odd rounds publish 63 records, so the last key, 0x103F,
                // comes and goes.
                if (!o.has_value()) continue;
                hits.fetch_add(1);
                if (o->key != key || o->value != static_cast<float>(key + static_cast<std::uint64_t>(o->previous)))
                    mixed.fetch_add(1);
            }
        }
    });
    for (std::uint32_t n = 1; n <= 20000; ++n) publish_round(n, 64 - n % 2);
    // The reader loops until this is set, so it must come before the join or the join would not
    // return.
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0u);
    // Without a single hit the check for mixed records would pass without having compared
    // anything.
    EXPECT_GT(hits.load(), 0u);
}

TEST(OverrideReader, a_reader_held_across_two_publishes_never_answers_another_actions_value) {
    // The reader finds key 0x1000 at record 0 of publish 1 and is held there
    // while two publishes refill that very buffer, record 0 now another
    // action under another key; it must not hand back that record's value.
    static int publishes_while_held;
    publish_round(1, 4);
    publishes_while_held = 0;
    override_reader_pause_for_test.store(+[] {
        // Only the first pause publishes, yet every pause is counted. The final count of 1 shows
        // that the retry did not find key 0x1000 and so was not held again.
        if (publishes_while_held++ > 0) return;
        publish_round(2, 4);
        std::vector<OverrideEntry> other(1);
        other[0].key = 0x2000;
        other[0].action = 99;
        other[0].value = -0.25f;
        publish_override_entries(ACTION_OVERRIDES, other);
    });
    std::optional<FoundOverride> o = find_action_override(0x1000);
    // The hook is global, so it is removed before the results are checked; later lookups would
    // otherwise run it too.
    override_reader_pause_for_test.store(nullptr);
    // Read again from the new current buffer, which has no override for it.
    EXPECT_FALSE(o.has_value()) << o->action << " " << o->value;
    EXPECT_EQ(publishes_while_held, 1);

    // Held once while the other buffer is refilled: the copy still counts.
    publish_round(1, 4);
    publishes_while_held = 0;
    override_reader_pause_for_test.store(+[] {
        if (publishes_while_held++ == 0) publish_round(2, 4);
    });
    o = find_action_override(0x1001);
    override_reader_pause_for_test.store(nullptr);
    ASSERT_TRUE(o.has_value());
    // 4098 is publish 1's value. Publish 2 holds 4099 for the same key, so this also shows that
    // the copy was kept and not read again.
    EXPECT_EQ(o->value, static_cast<float>(0x1001 + 1));

    // A writer that refills on every round: the reader gives up, no override.
    publish_round(1, 4);
    // Each pause refills both buffers, and both rounds contain key 0x1000, so each retry finds the
    // key and is overtaken again. The lookup returns only because its number of tries is limited.
    override_reader_pause_for_test.store(+[] { publish_round(3, 4); publish_round(4, 4); });
    EXPECT_FALSE(find_action_override(0x1000).has_value());
    override_reader_pause_for_test.store(nullptr);
}

}  // namespace
}  // namespace mx::controls
