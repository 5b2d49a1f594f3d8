/*
 * Calls the action value, pressed bit and pad redirects, directly and through the game's own call
 * sites, and checks what they answer and what they record on the way. Test functions sit at the
 * addresses the redirects call for the game's answer, and file globals steer or log them. A case
 * usually starts a harness, places those functions, publishes overrides, pressure levels or pad
 * words into the process-wide exchange tables, and then makes a read. Each fixture resets the
 * globals it relies on, so it has to be built before a case changes them. The later cases cover
 * the read watch, the seen markers, the rebuilding of the key tables and the fallback step.
 */
#include "controls/hooks/value_redirects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "controls/bindings/key_tables.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/pressure_scales.h"
#include "controls/exchange/seen_markers.h"
#include "controls/hooks/tests/redirect_fixture.h"
#include "controls/tests/fake_input_mapper.h"
#include "standin/value_code.h"

namespace mx::controls {
namespace {

using namespace testing;

constexpr std::uint32_t RUNTIME = RUNTIME_SOURCE_ID;
// The read watch test depends on these values: 48 and 82 must fall under READ_WATCH_ZOOM_KEYS, 48
// alone of the first three under READ_WATCH_POOL, and 10 under neither.
constexpr ActionIndex SPRINT = 48, ZOOM_IN = 82, PLAIN = 10, POOL = 770, GAME_MENU_ACCEPT = 425;

// The stock read as the game answers it: the value record behind the key
// (the pointer at key + 8), unless a test makes it answer null.
bool g_read_answers_null = false;
// Key 0 is answered with null before the copy, which would otherwise read from address 8.
MX_GAME_ABI std::uint64_t stock_read(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t key) {
    if (g_read_answers_null || key == 0) return 0;
    std::uint64_t record;
    std::memcpy(&record, reinterpret_cast<const void*>(key + 8), 8);
    return record;
}

// A global because the function below is placed by plain address and can carry no state of its
// own.
bool g_game_pressed = false;
MX_GAME_ABI bool stock_pressed(std::uint64_t) { return g_game_pressed; }

// Counts the steps taken through FRAME_DRIVER.frame_callback once a case stores count_step there.
std::uint32_t g_steps = 0;
void count_step() { ++g_steps; }

using Read = std::uint64_t(MX_GAME_ABI*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);
using Pressed = bool(MX_GAME_ABI*)(std::uint64_t);

// A started harness whose game has a few actions (mapping id = index + 1),
// the stock read and pressed bit of the tests, the key tables built, and
// the three redirects at hand.
struct Reads : RedirectHarness {
    // The base class is built first, so the harness is started and its image exists when the
    // mapper takes it.
    FakeInputMapper mapper{*h.image};
    KeyTablesGroup tables;

    // The actions have to be added before the key tables are built, because the build reads the
    // game's action list and an action added later would be missing until the next rebuild.
    explicit Reads(std::initializer_list<ActionIndex> actions = {PLAIN, SPRINT, ZOOM_IN, GAME_MENU_ACCEPT, POOL}) {
        g_read_answers_null = false;
        g_game_pressed = false;
        g_steps = 0;
        // The hit tables live as long as the process; each case counts from 0.
        for (auto& table : ACTION_OVERRIDES.hits)
            for (auto& hit : table) hit.store(0);
        for (ActionIndex a : actions) mapper.add_action(a, id(a));
        game_function(standin::GAME_ACTION_VALUE_READ, &stock_read);
        game_function(standin::GAME_PRESSED_BIT, &stock_pressed);
        refresh_key_tables(tables, "foot", ActionLookup::read(base()), ACTION_READ_WATCH);
    }
    // Adding one keeps mapping id 0 unused: PLAIN, index 10, gets mapping 11.
    static std::uint16_t id(ActionIndex a) { return static_cast<std::uint16_t>(a + 1); }
    std::uint64_t key(ActionIndex a) const { return mapper.key_of(id(a)); }
    std::uint64_t object(ActionIndex a) const { return mapper.object_address(id(a)); }
    FakeInputMapper::ValueBlock& game(ActionIndex a) { return mapper.block(id(a)); }
    std::uint64_t game_record(ActionIndex a) { return reinterpret_cast<std::uint64_t>(&game(a)); }

    // Reads as the main site does. Flag 0 lets overrides and pressure apply; with a flag of 1 the
    // game's answer comes back unchanged.
    std::uint64_t main(ActionIndex a, std::uint32_t flag = 0) { return mx_intercept_action_value(0, 0, flag, key(a)); }
    // Sends one read to the redirect that owns the given hit table. Anything other than B or C,
    // PressedBit included, goes to the main redirect.
    std::uint64_t via(HitTable site, std::uint64_t k, std::uint32_t flag = 0) {
        switch (site) {
        case HitTable::ActionValueB: return mx_intercept_action_value_b(0, 0, flag, k);
        case HitTable::ActionValueC: return mx_intercept_action_value_c(0, 0, flag, k);
        default: return mx_intercept_action_value(0, 0, flag, k);
        }
    }
};

// What a case wants published for one action. Each history element packs the bits of a float value
// in its high 32 bits and a time in its low 32 bits.
struct Override {
    ActionIndex action;
    float value;
    float previous = 0.0f;
    std::vector<std::uint64_t> history = {};
};

// Fills a fresh override buffer, turning each action into the key the game would read it with.
void publish(Reads& r, std::vector<Override> overrides) {
    publish_override_buffer(ACTION_OVERRIDES, static_cast<std::uint32_t>(overrides.size()),
                            [&](ActionOverride& o, std::uint32_t i) {
                                const Override& w = overrides[i];
                                o.key.store(r.key(w.action));
                                o.action.store(w.action);
                                o.value.store(std::bit_cast<std::uint32_t>(w.value));
                                o.previous.store(std::bit_cast<std::uint32_t>(w.previous));
                                // The length is stored unclamped while only the first eight pairs
                                // are written, so a longer history also tests that the reader
                                // limits itself to the slots there are.
                                o.history_len.store(static_cast<std::uint32_t>(w.history.size()));
                                for (std::size_t k = 0; k < w.history.size() && k < 8; ++k)
                                    o.history[k].store(w.history[k]);
                            });
}

// Puts one action in the right-hand pressure group and sets that group's level for the current and
// the previous value. Scaling is switched on last, once the key and both levels are in place.
void pressure(ActionIndex a, Reads& r, float level, float previous) {
    const PressureKey key{r.key(a), PRESSURE_GROUP_RIGHT};
    publish_pressure_keys(PRESSURE_SCALES, &key, 1);
    set_f32(PRESSURE_SCALES.scale[PRESSURE_GROUP_RIGHT], level);
    set_f32(PRESSURE_SCALES.previous[PRESSURE_GROUP_RIGHT], previous);
    PRESSURE_SCALES.scaling_on.store(1);
}

// Views the address a redirect returned as a record. Some cases use it on the game's own block
// too, so the value, source and entries fields must lie at the same offsets in both layouts.
const SyntheticActionValue& record(std::uint64_t p) { return *reinterpret_cast<const SyntheticActionValue*>(p); }

// ---- the value a read gives -----------------------------------------------

TEST(ActionValueRead, the_larger_magnitude_counts_and_the_source_says_whose_it_is) {
    // Current and previous are merged separately. A nonzero override marks the source as RUNTIME
    // even where the game's value wins: -1.5 beats 1.0 in the first row, yet the source is
    // RUNTIME. Its previous values are both 0, so the game's previous source 9 stays. In the
    // second row the override is 0 now and was 1.0 before, so 0.25 keeps source 7 while the
    // previous value becomes 1.0 from RUNTIME.
    struct Case {
        float game, game_prev, over, over_prev;
        float value, previous;
        std::uint32_t source, previous_source;
    } cases[] = {
        {-1.5f, 0.0f, 1.0f, 0.0f, -1.5f, 0.0f, RUNTIME, 9},    // the game's larger value, the override's mark
        {0.25f, 0.0f, 0.0f, 1.0f, 0.25f, 1.0f, 7, RUNTIME},    // the release frame
        {0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, RUNTIME, RUNTIME},
        {0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, RUNTIME, 9},     // equal magnitudes: the game's
    };
    for (const Case& c : cases) {
        Reads r;
        r.game(SPRINT) = {.source = 7, .value = c.game, .previous_source = 9, .previous = c.game_prev};
        publish(r, {{SPRINT, c.over, c.over_prev}});
        const std::uint64_t got = r.main(SPRINT);
        // The merged values must be in a record of the redirect's own, not written over the
        // game's. This is an ASSERT because the checks after it would otherwise look at the game's
        // block.
        ASSERT_NE(got, r.game_record(SPRINT));
        const SyntheticActionValue& v = record(got);
        EXPECT_EQ(v.value, c.value) << c.game << " " << c.over;
        EXPECT_EQ(v.previous, c.previous) << c.game << " " << c.over;
        EXPECT_EQ(v.source, c.source) << c.game << " " << c.over;
        EXPECT_EQ(v.previous_source, c.previous_source) << c.game << " " << c.over;
    }
}

TEST(ActionValueRead, a_flag_key_0_or_a_null_answer_comes_back_untouched_despite_an_override) {
    for (HitTable site : {HitTable::ActionValue, HitTable::ActionValueB, HitTable::ActionValueC}) {
        Reads r;
        publish(r, {{SPRINT, 1.0f}});
        EXPECT_EQ(r.via(site, r.key(SPRINT), 1), r.game_record(SPRINT));
        EXPECT_EQ(r.via(site, 0), 0u);
        g_read_answers_null = true;
        EXPECT_EQ(r.via(site, r.key(SPRINT)), 0u);
        // None of the three reads above served the override, so none may count as a hit.
        EXPECT_EQ(ACTION_OVERRIDES.hits[static_cast<unsigned>(site)][SPRINT].load(), 0u);
    }
}

TEST(ActionValueRead, an_unreadable_game_record_gives_the_game_its_own_answer) {
    Reads r;
    publish(r, {{SPRINT, 1.0f}});
    const std::uint64_t game = r.game_record(SPRINT);
    // Marks the whole 48 bytes at the record as unreadable. The redirect then has nothing to merge
    // with and hands back the pointer it got from the stock read.
    r.h.game.unreadable.push_back({game, game + 48});
    EXPECT_EQ(r.main(SPRINT), game);
    EXPECT_EQ(r.via(HitTable::ActionValueB, r.key(SPRINT)), game);
}

TEST(ActionValueRead, pressure_levels_scale_a_copy_of_the_game_record) {
    // Each level multiplies its own value: 0.8 × 0.5 = 0.4 and 0.6 × 0.5 = 0.3. A level of exactly
    // 0.02 already gives 0. With both levels at 1 there is nothing to scale, so the game's own
    // pointer is expected back instead of a copy.
    struct Case {
        float level, previous;
        bool own_pointer;
        float value, prev;
    } cases[] = {
        {0.5f, 0.5f, false, 0.4f, 0.3f},
        {0.01f, 1.0f, false, 0.0f, 0.6f},  // 2% or below counts as let go
        {1.0f, 0.02f, false, 0.8f, 0.0f},
        {1.0f, 1.0f, true, 0.8f, 0.6f},
    };
    for (const Case& c : cases) {
        Reads r;
        r.game(SPRINT) = {.source = 7, .value = 0.8f, .previous_source = 7, .previous = 0.6f};
        pressure(SPRINT, r, c.level, c.previous);
        for (HitTable site : {HitTable::ActionValue, HitTable::ActionValueC}) {
            const std::uint64_t got = r.via(site, r.key(SPRINT));
            EXPECT_EQ(got == r.game_record(SPRINT), c.own_pointer) << c.level;
            const SyntheticActionValue& v = record(got);
            EXPECT_FLOAT_EQ(v.value, c.value) << c.level;
            EXPECT_FLOAT_EQ(v.previous, c.prev) << c.level;
            EXPECT_EQ(v.source, 7u);
            // A copy keeps pointing at the game's own entries.
            EXPECT_EQ(v.entries, r.game(SPRINT).ring);
        }
    }
}

TEST(ActionValueRead, a_scaled_read_with_an_override_scales_the_game_side_only) {
    Reads r;
    r.game(SPRINT) = {.source = 7, .value = 0.8f};
    pressure(SPRINT, r, 0.5f, 1.0f);
    publish(r, {{SPRINT, 0.3f}});
    // The game's 0.8 is scaled to 0.4, which still beats the override's 0.3. The source is RUNTIME
    // all the same, because the override is nonzero.
    const SyntheticActionValue& v = record(r.main(SPRINT));
    EXPECT_FLOAT_EQ(v.value, 0.4f);
    EXPECT_EQ(v.source, RUNTIME);
}

TEST(ActionValueRead, history_pairs_become_the_records_own_entries) {
    std::vector<std::uint64_t> ten;
    // Ten pairs, each the value 0.5 with a time from 100 to 109. That is two more than the
    // override's eight history slots.
    for (std::uint64_t i = 0; i < 10; ++i) ten.push_back(std::uint64_t{std::bit_cast<std::uint32_t>(0.5f)} << 32 | (100 + i));
    Reads r;
    // A marker in a field the redirect doesn't interpret, to show that such bytes are carried over
    // into the new record.
    r.game(SPRINT).unused[0] = 0xAB;
    publish(r, {{SPRINT, 1.0f, 0.0f, ten}});
    const SyntheticActionValue& v = record(r.main(SPRINT));
    // Nine entries are one zero entry followed by the eight pairs that fit, and head is the index
    // of the newest, 8.
    EXPECT_EQ(v.capacity, 9u);
    EXPECT_EQ(v.entry_count, 9u);
    EXPECT_EQ(v.head, 8u);
    EXPECT_EQ(v.reserved, 0u);
    EXPECT_EQ(v.copied[0], 0xAB);
    // The entries pointer must lead into this very record; one that still led to the game's ring
    // would hide the history from the reader.
    EXPECT_EQ(v.entries, reinterpret_cast<std::uint64_t>(&v.entry[0]));
    EXPECT_EQ(v.entry[0].source, RUNTIME);
    EXPECT_EQ(v.entry[0].value, 0u);
    // Entry i holds pair i - 1, so its time is 100 + (i - 1): entry 1 has 100 and entry 8 has 107.
    // The pairs timed 108 and 109 are dropped.
    for (std::uint32_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(v.entry[i].source, RUNTIME);
        EXPECT_EQ(v.entry[i].value, std::bit_cast<std::uint32_t>(0.5f));
        EXPECT_EQ(v.entry[i].time, 99 + i);
    }
}

TEST(ActionValueRead, each_redirect_counts_the_overrides_it_serves_in_its_own_table) {
    Reads r;
    // PLAIN's override has the value 0 and is still expected to count: for the value reads a hit
    // means an override was found, not that it changed anything.
    publish(r, {{SPRINT, 1.0f}, {PLAIN, 0.0f}});
    for (int i = 0; i < 3; ++i) r.via(HitTable::ActionValue, r.key(SPRINT));
    for (int i = 0; i < 2; ++i) r.via(HitTable::ActionValueB, r.key(SPRINT));
    r.via(HitTable::ActionValueC, r.key(PLAIN));
    r.via(HitTable::ActionValueC, r.key(ZOOM_IN));  // no override: no count
    const auto& hits = ACTION_OVERRIDES.hits;
    EXPECT_EQ(hits[0][SPRINT].load(), 3u);
    EXPECT_EQ(hits[1][SPRINT].load(), 2u);
    EXPECT_EQ(hits[2][SPRINT].load(), 0u);
    EXPECT_EQ(hits[2][PLAIN].load(), 1u);
    EXPECT_EQ(hits[2][ZOOM_IN].load(), 0u);
}

// The main redirect looks at the fallback on one read in 64, so the steps come at n = 1, 65 and
// 129. The loop ends at 140, short of the next one at 193.
TEST(ActionValueRead, the_main_site_consults_the_fallback_on_the_1st_65th_and_129th_read) {
    Reads r;
    FRAME_DRIVER.frame_callback.store(&count_step);
    // Undoes the live timestamp the harness stored; with a recent input update the fallback would
    // never step.
    FRAME_DRIVER.input_update_us.store(0);  // both other sources silent
    std::vector<std::uint32_t> stepped_at;
    for (std::uint32_t n = 1; n <= 140; ++n) {
        r.h.image->place<std::uint32_t>(0xA95835C, n);  // a new game frame every read
        const std::uint32_t before = g_steps;
        r.main(PLAIN);
        // Were these reads counted along with the main ones, the steps would come twice as often,
        // which the list of read numbers would show.
        r.via(HitTable::ActionValueB, r.key(PLAIN));  // the others never step
        if (g_steps != before) stepped_at.push_back(n);
    }
    EXPECT_EQ(stepped_at, (std::vector<std::uint32_t>{1, 65, 129}));
}

// The redirects build their records in one shared ring of 256. The first read takes a slot and the
// 255 scaled reads after it, split between two redirects, take the others. One more read comes
// round to the first slot and replaces 1.0 with 0.8 × 0.5 = 0.4. A pointer from a redirect is
// therefore good only until 256 later records have been built.
TEST(ActionValueRead, a_ring_record_stays_intact_until_256_later_claims) {
    Reads r;
    r.game(PLAIN).value = 0.8f;
    // Scaling is what makes the PLAIN reads claim slots. At full level with no override they would
    // get the game's own pointer back and use none.
    pressure(PLAIN, r, 0.5f, 1.0f);
    publish(r, {{SPRINT, 1.0f}});
    const std::uint64_t first = r.main(SPRINT);
    for (int i = 0; i < 255; ++i) r.via(i % 2 ? HitTable::ActionValueB : HitTable::ActionValue, r.key(PLAIN));
    EXPECT_EQ(record(first).value, 1.0f);
    EXPECT_EQ(record(first).source, RUNTIME);
    r.main(PLAIN);
    EXPECT_FLOAT_EQ(record(first).value, 0.4f);
}

// ---- the read watch and the read stamps ---------------------------------

TEST(ReadWatch, the_flags_choose_which_reads_are_stamped) {
    struct Case {
        std::uint32_t flags;
        std::vector<ActionIndex> stamped;
    } cases[] = {
        {0, {}},
        {READ_WATCH_ALL, {PLAIN, SPRINT, ZOOM_IN}},
        {READ_WATCH_ZOOM_KEYS, {SPRINT, ZOOM_IN}},
        {READ_WATCH_POOL, {SPRINT}},
    };
    for (const Case& c : cases) {
        Reads r;
        ACTION_READ_WATCH.flags.store(c.flags);
        // A nonzero tick is needed, since 0 in a stamp means the action was never read.
        FRAME_DRIVER.tick.store(40);
        for (ActionIndex a : {PLAIN, SPRINT, ZOOM_IN}) r.main(a);
        std::vector<ActionIndex> got;
        for (ActionIndex a : {PLAIN, SPRINT, ZOOM_IN})
            if (ACTION_READ_WATCH.last_read_tick[a].load() == 40) got.push_back(a);
        EXPECT_EQ(got, c.stamped) << c.flags;
        // Only the main site watches.
        FRAME_DRIVER.tick.store(41);
        // The flags are still set here, so only the choice of redirect can keep tick 41 out of the
        // stamp.
        r.via(HitTable::ActionValueB, r.key(SPRINT));
        EXPECT_NE(ACTION_READ_WATCH.last_read_tick[SPRINT].load(), 41u);
    }
}

TEST(ReadWatch, the_four_seen_sets_are_stamped_whatever_the_flags_from_every_redirect) {
    for (HitTable site : {HitTable::ActionValue, HitTable::ActionValueB, HitTable::ActionValueC}) {
        Reads r;
        // The four sets use different slots, 0, 3 and 7 among them, so a search that stopped at
        // the first slot would miss some of the keys.
        SEEN_MARKERS.cable.set_key(0, r.key(SPRINT));
        SEEN_MARKERS.pool.set_key(0, r.key(POOL));
        SEEN_MARKERS.script_axes.set_key(3, r.key(ZOOM_IN));
        SEEN_MARKERS.lockpick.set_key(7, r.key(PLAIN));
        const ActionIndex reads[] = {SPRINT, POOL, ZOOM_IN, PLAIN};
        for (std::uint32_t i = 0; i < 4; ++i) {
            // A tick of its own for each read shows which read stamped which set; with one shared
            // tick, a stamp in the wrong set would go unnoticed.
            FRAME_DRIVER.tick.store(10 + i);
            r.via(site, r.key(reads[i]));
        }
        EXPECT_EQ(SEEN_MARKERS.cable.last_seen(), 10u);
        EXPECT_EQ(pool_read_tick(), 11u);
        EXPECT_EQ(SEEN_MARKERS.script_axes.last_seen(), 12u);
        EXPECT_EQ(SEEN_MARKERS.lockpick.last_seen(), 13u);
        // Unset slots hold key 0, which the game never reads with.
        FRAME_DRIVER.tick.store(99);
        r.via(site, 0);
        EXPECT_EQ(SEEN_MARKERS.lockpick.last_seen(), 13u);
    }
}

TEST(ReadWatch, nonzero_reads_count_and_keep_the_games_own_source) {
    Reads r;
    FRAME_DRIVER.tick.store(5);
    // The rows run in order on one harness, so the counts add up. The kept source changes only on
    // a nonzero read whose source is neither 0 nor RUNTIME: 0x30 survives the fourth and fifth
    // rows, though both are counted, and 0x44 then replaces it.
    const struct {
        std::uint32_t source;
        float value;
        std::uint32_t reads, kept_source;
    } steps[] = {
        {0x30, 0.0f, 0, 0},      // zero: not counted
        {0x30, -0.0f, 0, 0},     // the sign bit alone is zero too
        {0x30, 1.0f, 1, 0x30},
        {RUNTIME, 1.0f, 2, 0x30},
        {0, 0.5f, 3, 0x30},
        {0x44, -0.2f, 4, 0x44},
    };
    for (const auto& s : steps) {
        r.game(SPRINT).source = s.source;
        r.game(SPRINT).value = s.value;
        r.main(SPRINT);
        EXPECT_EQ(ACTION_READ_WATCH.nonzero_reads[SPRINT].load(), s.reads);
        EXPECT_EQ(ACTION_READ_WATCH.last_game_source[SPRINT].load(), s.kept_source);
    }
    EXPECT_EQ(ACTION_READ_WATCH.last_nonzero_tick[SPRINT].load(), 5u);
}

TEST(ReadWatch, an_index_of_858_or_more_is_ignored) {
    Reads r;
    // Replaces the table the fixture built. SPRINT's key now leads to index 900, which lies past
    // the end of the per-action arrays and must be left out rather than written through.
    const ActionKeyPair pairs[] = {{r.key(SPRINT), 900}, {r.key(PLAIN), PLAIN}};
    publish_action_keys(ACTION_READ_WATCH, pairs, 2);
    ACTION_READ_WATCH.flags.store(READ_WATCH_ALL);
    r.game(SPRINT).value = 1.0f;
    FRAME_DRIVER.tick.store(3);
    r.main(SPRINT);
    EXPECT_EQ(find_action_index(ACTION_READ_WATCH, r.key(SPRINT)), std::nullopt);
    // Every action is checked, so a stamp that landed on some other index would be caught as well.
    // PLAIN has a valid pair but is not read here, so it stays at 0 too.
    for (ActionIndex a = 0; a < ACTION_COUNT; ++a) {
        EXPECT_EQ(ACTION_READ_WATCH.last_read_tick[a].load(), 0u) << a;
        EXPECT_EQ(ACTION_READ_WATCH.nonzero_reads[a].load(), 0u) << a;
    }
}

// The arguments are the last read tick, the current tick and n. The distance must be less than n:
// 5 - 3 = 2 is within 3, but 6 - 3 = 3 is not. It is taken in unsigned 32-bit arithmetic, so from
// 0xFFFFFFFE to 1 is 3 ticks. A last tick of 0 means never read and fails whatever the distance.
TEST(ReadWatch, read_within_n_ticks_wraps_and_never_counts_an_unread_action) {
    EXPECT_FALSE(read_within(0, 5, 100));
    EXPECT_TRUE(read_within(3, 5, 3));
    EXPECT_FALSE(read_within(3, 6, 3));
    EXPECT_TRUE(read_within(0xFFFFFFFE, 1, 4));
}

// ---- the key tables ------------------------------------------------------

TEST(KeyTables, one_rebuild_per_state_change_sorted_by_key) {
    // An empty list leaves out the default actions, so the table holds just the ones added below.
    Reads r({});
    // Mapping ids in the reverse order of the indices: the keys sort the other way.
    for (ActionIndex a = 0; a < 20; ++a) r.mapper.add_action(a, static_cast<std::uint16_t>(100 - a));
    KeyTablesGroup group;
    std::uint32_t builds_at[5];
    // Only the last state is remembered. Going back to "menu" at the end is a change again and
    // costs a third build, even though the table was built for that state before.
    const char* states[] = {"menu", "menu", "foot", "foot", "menu"};
    for (int i = 0; i < 5; ++i) {
        refresh_key_tables(group, states[i], ActionLookup::read(r.base()), ACTION_READ_WATCH);
        builds_at[i] = group.key_table_builds;
    }
    EXPECT_EQ(std::vector<std::uint32_t>(builds_at, builds_at + 5), (std::vector<std::uint32_t>{1, 1, 2, 2, 3}));
    // The table is kept in more than one buffer, and current tells which of them readers use, so
    // the checks must look there.
    const std::uint64_t buffer = ACTION_READ_WATCH.current.load();
    ASSERT_EQ(ACTION_READ_WATCH.counts[buffer].load(), 20u);
    for (std::uint64_t i = 1; i < 20; ++i)
        EXPECT_LT(ACTION_READ_WATCH.keys[buffer][i - 1].load(), ACTION_READ_WATCH.keys[buffer][i].load());
    for (ActionIndex a = 0; a < 20; ++a)
        EXPECT_EQ(find_action_index(ACTION_READ_WATCH, r.mapper.key_of(static_cast<std::uint16_t>(100 - a))), a);
    EXPECT_EQ(find_action_index(ACTION_READ_WATCH, r.mapper.key_of(500)), std::nullopt);
}

TEST(KeyTables, the_step_rebuilds_when_the_players_state_changes_and_two_actions_share_a_key) {
    Reads r({});
    r.mapper.add_action(7, 40);
    // Both actions now share one key, and the table can answer with only one index for it.
    r.mapper.set_mapping(3, 40, 1);  // same object as 7: the lower index answers
    r.h.game.set_player(true);         // on foot
    // Runs the step through the harness, which uses its own table group. The fixture's group has
    // no part in this case.
    r.h.frame_at(100'016);
    EXPECT_EQ(find_action_index(ACTION_READ_WATCH, r.mapper.key_of(40)), 3u);
    const std::uint32_t builds = r.h.state().key_table_builds;
    r.h.frame_at(100'032);
    EXPECT_EQ(r.h.state().key_table_builds, builds) << "the same state: the table stands";
    // Without the game's action list the table empties.
    r.mapper.set_list_object(0);
    // Losing the action list is not noticed by itself, since the table is only rebuilt on a state
    // change. Leaving the on-foot state forces the rebuild that finds no actions.
    r.h.game.has_control = false;  // a menu
    r.h.frame_at(100'048);
    EXPECT_EQ(find_action_index(ACTION_READ_WATCH, r.mapper.key_of(40)), std::nullopt);
}

// ---- the pressed bit ------------------------------------------------------

struct PressedBit : Reads {
    // Without these bytes an override can't press the object; the case table further down shows
    // which values are accepted.
    PressedBit() {
        // An object whose input counts.
        auto* o = reinterpret_cast<std::uint8_t*>(object(SPRINT));
        o[0x158] = 0x2;
        o[0x115] = 1;
        o[0x116] = 0;
    }
    bool pressed(ActionIndex a) { return mx_intercept_pressed_bit(object(a)); }
};

TEST(PressedBitRead, a_pressed_action_at_pressure_level_0_reads_as_let_go) {
    PressedBit r;
    g_game_pressed = true;
    EXPECT_TRUE(r.pressed(SPRINT));
    EXPECT_EQ(ACTION_READ_WATCH.nonzero_reads[SPRINT].load(), 1u);
    // The game still says pressed, but a level of 0 turns the answer into let go. At 0.03, just
    // above the 2% limit, the game's answer passes again.
    pressure(SPRINT, r, 0.0f, 1.0f);
    EXPECT_FALSE(r.pressed(SPRINT));
    set_f32(PRESSURE_SCALES.scale[PRESSURE_GROUP_RIGHT], 0.03f);
    EXPECT_TRUE(r.pressed(SPRINT));
    // Object 0 belongs to no action, so the game's own answer comes back, here true.
    EXPECT_TRUE(mx_intercept_pressed_bit(0));
}

TEST(PressedBitRead, an_override_presses_only_above_one_half) {
    // The magnitude decides, so -0.51 presses too, and exactly 0.5 does not. The game's own bit is
    // false throughout, so a true answer can only come from the override.
    for (auto [value, pressed] : {std::pair{0.5f, false}, {0.51f, true}, {-0.51f, true}, {0.0f, false}}) {
        PressedBit r;
        publish(r, {{SPRINT, value}});
        EXPECT_EQ(r.pressed(SPRINT), pressed) << value;
        // This table counts only overrides that press, whereas the value redirects count one of
        // value 0 as well.
        EXPECT_EQ(ACTION_OVERRIDES.hits[static_cast<unsigned>(HitTable::PressedBit)][SPRINT].load(), pressed ? 1u : 0u);
    }
}

TEST(PressedBitRead, only_an_object_whose_input_counts_is_pressed_by_an_override) {
    // The byte at 0x158 needs bit 0x2, so 0xFF passes and 0x1 fails. The byte at 0x115 must be 1;
    // 2 is refused. At 0x116 only the lowest bit matters: 0xFE passes and 1 fails.
    struct Case {
        std::uint8_t at_158, at_115, at_116;
        bool pressed;
    } cases[] = {
        {0x2, 1, 0, true}, {0xFF, 1, 0xFE, true}, {0x1, 1, 0, false}, {0x2, 2, 0, false}, {0x2, 1, 1, false},
    };
    for (const Case& c : cases) {
        PressedBit r;
        auto* o = reinterpret_cast<std::uint8_t*>(r.object(SPRINT));
        o[0x158] = c.at_158;
        o[0x115] = c.at_115;
        o[0x116] = c.at_116;
        publish(r, {{SPRINT, 1.0f}});
        EXPECT_EQ(r.pressed(SPRINT), c.pressed) << int(c.at_158) << " " << int(c.at_115) << " " << int(c.at_116);
    }
    PressedBit r;
    publish(r, {{SPRINT, 1.0f}});
    // The single unreadable byte at 0x140 is none of the three tested above but lies between them.
    // An object that can't be read across that span must count as not pressed.
    r.h.game.unreadable.push_back({r.object(SPRINT) + 0x140, r.object(SPRINT) + 0x141});
    EXPECT_FALSE(r.pressed(SPRINT));
    EXPECT_FALSE(mx_intercept_pressed_bit(0));
}

// ---- the pad reader -------------------------------------------------------

struct PadCall {
    // One call as the game function received it. A button's index goes in second and its pressed
    // state in value; fields a function doesn't receive stay 0.
    std::uint64_t pad, second;
    float second_f, value, x, y;
};
std::vector<PadCall> g_pad_calls;

MX_GAME_ABI void stock_button(std::uint64_t pad, std::uint32_t button, std::uint32_t pressed) {
    g_pad_calls.push_back({pad, button, 0, static_cast<float>(pressed), 0, 0});
}
MX_GAME_ABI void stock_trigger(std::uint64_t pad, std::uint64_t second, float value) {
    g_pad_calls.push_back({pad, second, 0, value, 0, 0});
}
// Takes its second argument as a float. The parameter's type decides which register it is read
// from, so the integer version above could not see a float passed there.
MX_GAME_ABI void stock_trigger_f(std::uint64_t pad, float second, float value) {
    g_pad_calls.push_back({pad, 0, second, value, 0, 0});
}
MX_GAME_ABI void stock_stick(std::uint64_t pad, float x, float y) { g_pad_calls.push_back({pad, 0, 0, 0, x, y}); }

struct Pad : RedirectHarness {
    Pad() {
        g_pad_calls.clear();
        g_steps = 0;
        standin::place_value_read_callers(*h.image);
        game_function(0x439EEB0, &stock_button);
        game_function(0x439EEF0, &stock_trigger);
        game_function(0x1FEC90, &stock_stick);
        game_function(0x20CD2B0, &stock_stick);
    }
    // Through the game's own site, as its pad reader calls it.
    template <class Fn, class... Args>
    PadCall at(std::uint32_t site, Args... args) {
        reinterpret_cast<Fn>(base() + standin::plain_caller(site))(args...);
        EXPECT_EQ(g_pad_calls.size(), 1u);
        PadCall c = g_pad_calls.empty() ? PadCall{} : g_pad_calls.back();
        g_pad_calls.clear();
        return c;
    }
    // Returns the pressed state the game function got for button b when the pad reported real. The
    // pad pointer and the button index must come through unchanged.
    std::uint32_t button(std::uint32_t b, std::uint32_t real) {
        PadCall c = at<void(MX_GAME_ABI*)(std::uint64_t, std::uint32_t, std::uint32_t)>(
            standin::GAME_PAD_BUTTON_SITES[3], 0x1234ull, b, real);
        EXPECT_EQ(c.pad, 0x1234u);
        EXPECT_EQ(c.second, b);
        return static_cast<std::uint32_t>(c.value);
    }
    float trigger(bool right, float real) {
        PadCall c = at<void(MX_GAME_ABI*)(std::uint64_t, std::uint64_t, float)>(
            right ? standin::GAME_RIGHT_TRIGGER_SITE : standin::GAME_LEFT_TRIGGER_SITE, 0x1234ull, 0x5678ull, real);
        EXPECT_EQ(c.second, 0x5678u);
        return c.value;
    }
    std::pair<float, float> stick(bool second, float x, float y) {
        PadCall c = at<void(MX_GAME_ABI*)(std::uint64_t, float, float)>(
            second ? standin::GAME_SECOND_STICK_SITE : standin::GAME_FIRST_STICK_SITE, 0x1234ull, x, y);
        return {c.x, c.y};
    }
};

TEST(PadRead, the_runtimes_pad_words_merge_into_what_the_game_reads) {
    // A bit in button_bits presses the button whatever the pad says. A bit in button_mask drops
    // the pad's press, and so does the filter for button 6 while Enter (0x0D) is held; neither
    // marks the pad as seen. Suppressing the host pad drops the press but still marks it. Buttons
    // 32 and up have no bit in the words, so bits and mask don't touch them, while suppression
    // still does.
    struct Case {
        const char* what;
        std::uint32_t bits = 0, mask = 0, filter = 0, suppress = 0;
        std::vector<std::uint16_t> keys_down = {};
        std::uint32_t button = 6, real = 0;
        std::uint32_t passed;
        std::uint32_t pad_seen;
    } cases[] = {
        {.what = "runtime-held, host suppressed, no pad", .bits = 1u << 6, .suppress = 1, .real = 0, .passed = 1, .pad_seen = 0},
        {.what = "host_pad = ignore", .suppress = 1, .real = 1, .passed = 0, .pad_seen = 1},
        {.what = "host pad passes", .real = 1, .passed = 1, .pad_seen = 1},
        {.what = "filter, Enter held", .filter = 1, .keys_down = {0x0D}, .real = 1, .passed = 0, .pad_seen = 0},
        {.what = "filter, Enter held, runtime-held", .bits = 1u << 6, .filter = 1, .keys_down = {0x0D}, .real = 1, .passed = 1,
         .pad_seen = 0},
        {.what = "filter, Enter up", .filter = 1, .real = 1, .passed = 1, .pad_seen = 1},
        {.what = "filter, another button", .filter = 1, .keys_down = {0x0D}, .button = 7, .real = 1, .passed = 1,
         .pad_seen = 1},
        {.what = "button_mask after the key was let go", .mask = 1u << 6, .real = 1, .passed = 0, .pad_seen = 0},
        {.what = "button 32", .bits = 0xFFFFFFFF, .mask = 0xFFFFFFFF, .button = 32, .real = 1, .passed = 1, .pad_seen = 1},
        {.what = "button 40, suppressed", .bits = 0xFFFFFFFF, .suppress = 1, .button = 40, .real = 1, .passed = 0,
         .pad_seen = 1},
    };
    for (const Case& c : cases) {
        Pad p;
        PAD_OVERRIDES.button_bits.store(c.bits);
        PAD_OVERRIDES.button_mask.store(c.mask);
        PAD_OVERRIDES.host_keyboard_filter.store(c.filter);
        PAD_OVERRIDES.suppress_host_pad.store(c.suppress);
        for (std::uint16_t k : c.keys_down) p.h.game.system_keys.insert(k);
        EXPECT_EQ(p.button(c.button, c.real), c.passed) << c.what;
        EXPECT_EQ(PAD_OVERRIDES.pad_seen.load(), c.pad_seen) << c.what;
    }
}

TEST(PadRead, triggers_take_the_larger) {
    Pad p;
    // Only the pad's own value can mark the pad as seen: the runtime's 0.8 leaves pad_seen at 0,
    // as does a real 0.3, while a real 0.6 sets it.
    PAD_OVERRIDES.right_trigger.store(0.8f);
    EXPECT_EQ(p.trigger(true, 0.3f), 0.8f);
    EXPECT_EQ(PAD_OVERRIDES.pad_seen.load(), 0u);
    EXPECT_EQ(p.trigger(false, 0.3f), 0.3f);
    EXPECT_EQ(p.trigger(false, 0.6f), 0.6f);
    EXPECT_EQ(PAD_OVERRIDES.pad_seen.load(), 1u);
    PAD_OVERRIDES.suppress_host_pad.store(1);
    // Suppression takes the pad's value as 0 before the larger is chosen, so the left trigger
    // gives 0 and the right one the runtime's 0.8, not the real 0.9.
    EXPECT_EQ(p.trigger(false, 0.9f), 0.0f);
    EXPECT_EQ(p.trigger(true, 0.9f), 0.8f);

    // The second argument's float register reaches the game unchanged too.
    p.game_function(0x439EEF0, &stock_trigger_f);
    PadCall c = p.at<void(MX_GAME_ABI*)(std::uint64_t, float, float)>(standin::GAME_LEFT_TRIGGER_SITE, 1ull, 2.5f, 0.1f);
    EXPECT_EQ(c.second_f, 2.5f);
}

TEST(PadRead, sticks_mark_the_pad_beyond_one_half_and_take_the_owners_values) {
    Pad q;
    EXPECT_EQ(q.stick(false, 0.5f, -0.5f), std::pair(0.5f, -0.5f));
    EXPECT_EQ(PAD_OVERRIDES.pad_seen.load(), 0u);  // exactly 0.5 is no pad input
    EXPECT_EQ(q.stick(true, 0.2f, -0.51f), std::pair(0.2f, -0.51f));
    EXPECT_EQ(PAD_OVERRIDES.pad_seen.load(), 1u);
    PAD_OVERRIDES.left_stick_owned.store(1);
    PAD_OVERRIDES.left_stick_x.store(0.25f);
    PAD_OVERRIDES.left_stick_y.store(-1.0f);
    PAD_OVERRIDES.suppress_host_pad.store(1);
    // An owned stick is replaced outright, not merged by size: 0.25 wins over a real 0.9. The
    // right stick has no owner yet, so suppression centres it.
    EXPECT_EQ(q.stick(false, 0.9f, 0.9f), std::pair(0.25f, -1.0f));
    EXPECT_EQ(q.stick(true, 0.9f, 0.9f), std::pair(0.0f, 0.0f));
    PAD_OVERRIDES.right_stick_owned.store(1);
    PAD_OVERRIDES.right_stick_x.store(-0.75f);
    // Only the x value was set, so y comes from its default of 0 and not from the real 0.9.
    EXPECT_EQ(q.stick(true, 0.9f, 0.9f), std::pair(-0.75f, 0.0f));
}

TEST(PadRead, a_silent_input_update_lets_every_second_stick_read_run_a_step_first) {
    Pad p;
    FRAME_DRIVER.frame_callback.store(&count_step);
    const std::uint64_t now = p.now_us_for_test();
    // Exactly 250 ms without an input update already counts as silent, and 249,999 µs further down
    // does not. The edge can be tested to the microsecond because the harness clock stands still
    // between the calls.
    FRAME_DRIVER.input_update_us.store(now - 250'000);
    for (int i = 1; i <= 3; ++i) {
        p.stick(true, 0, 0);
        // Each read steps, unlike the main action value read, which looks at the fallback once in
        // 64. The callback only counts and never refreshes the timestamp, so the input update
        // stays silent for all three.
        EXPECT_EQ(g_steps, static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(FRAME_DRIVER.pad_update_steps.load(), 3u);
    p.stick(false, 0, 0);  // the first stick never steps
    EXPECT_EQ(g_steps, 3u);
    FRAME_DRIVER.input_update_us.store(now - 249'999);  // back
    p.stick(true, 0, 0);
    EXPECT_EQ(g_steps, 3u);
}

// ---- through the game's own sites -----------------------------------------

TEST(ActionValueSites, each_site_kind_hands_its_callers_key_register_to_its_redirect) {
    Reads r;
    standin::place_value_read_callers(*r.h.image);
    r.game_function(standin::GAME_ACTION_VALUE_READ, &stock_read);
    publish(r, {{SPRINT, 1.0f}});
    // Enters the game code that contains the site, with the key as the fourth argument. The result
    // is right only if that code's key register reaches the redirect as its key.
    auto call = [&](std::uint32_t site) {
        return reinterpret_cast<Read>(r.base() + standin::action_value_caller(site))(0, 0, 0, r.key(SPRINT));
    };
    std::uint64_t got = call(standin::GAME_ACTION_VALUE_MAIN_SITE);
    EXPECT_EQ(record(got).source, RUNTIME);
    for (std::uint32_t site : standin::GAME_ACTION_VALUE_B_SITES) EXPECT_EQ(record(call(site)).value, 1.0f) << site;
    call(standin::GAME_ACTION_VALUE_C_SITE);
    EXPECT_EQ(ACTION_OVERRIDES.hits[0][SPRINT].load(), 1u);
    // One hit for each of the five B sites. The separate tables show that every site went to the
    // redirect meant for it, which the returned value alone could not.
    EXPECT_EQ(ACTION_OVERRIDES.hits[1][SPRINT].load(), 5u);
    EXPECT_EQ(ACTION_OVERRIDES.hits[2][SPRINT].load(), 1u);
}

TEST(PressedBitSites, every_call_and_jump_site_answers_through_the_redirect) {
    PressedBit r;
    standin::place_value_read_callers(*r.h.image);
    publish(r, {{SPRINT, 1.0f}});
    std::uint32_t answered = 0;
    for (std::uint32_t site : standin::GAME_PRESSED_BIT_CALL_SITES)
        answered += reinterpret_cast<Pressed>(r.base() + standin::plain_caller(site))(r.object(SPRINT));
    // A jump site is entered directly, because the redirect's return then goes straight back to
    // this caller; a call site needs the code around it to return through.
    for (std::uint32_t site : standin::GAME_PRESSED_BIT_JUMP_SITES)
        answered += reinterpret_cast<Pressed>(r.base() + site)(r.object(SPRINT));
    EXPECT_EQ(answered, 42u);
    // The hit count must match the answers, so a site that returned true without passing through
    // the redirect would show up here.
    EXPECT_EQ(ACTION_OVERRIDES.hits[3][SPRINT].load(), 42u);
}

}  // namespace
}  // namespace mx::controls
