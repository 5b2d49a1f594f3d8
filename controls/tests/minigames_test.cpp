// Stage 9's minigame modes on the engine harness: the game's reads (ticks
// ago), the key-cap side's gauges and mouse motion in; the seen-marker keys,
// the step's layer and mouse flags, the right-stick, cable and pool-cue
// values and the mode lines out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/bindings/section_chain.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/tests/harness_minigames.h"

namespace mx::controls {
namespace {

using Lines = std::vector<std::string>;
using testing::ModeRig;

// Each constant is the action's place in the game's action table. The table holds 4-byte entries,
// so LockpickWithoutANameTest reaches one at 4 * index.
constexpr config::ActionIndex LOOK_LR = 6, SPRINT = 48, MOVE_LR = 65;
constexpr config::ActionIndex LEFT_LR = 351, RIGHT_LR = 353, RIGHT_UD = 354, SNAPGUN_LR = 357, SNAPGUN_UD = 358;
constexpr config::ActionIndex SINGLE_LR = 840, SINGLE_UD = 841;
constexpr config::ActionIndex ID_2BB = 699, ID_2BC = 700;
constexpr config::ActionIndex MG_MOVE_UD = 759, ID_2FE = 766, ID_2FF = 767, ID_302 = 770;
constexpr config::ActionIndex RESET_SPIN = 771, SET_POWER = 772;

// J and K drive the two balancing targets from [foot], so a test can see the stick replace what
// held keys gave. W is bound in both pool sections to different actions, which makes the order of
// the sections matter.
const std::string INI = "[foot]\nW = MOVE_UP_ONLY\nJ = ID_2BB\nK = ID_2BC\n[minigame]\nW = LOCKPICK_LEFT_UD\n[pool_ball]\nW = ID_2FE\n"
                        "[pool_cue]\nW = ID_2FF\n";
const char* const OPEN_LINE = "MINIGAME open: mouse = right stick, WASD = left stick ([minigame] keys too) (foot)";

// Tests set how many ticks ago the game read something, run a step and check its trace, values and
// lines. A read ages as steps go by, so a mode that should stay on needs its reads renewed before
// each step. ini() is virtual so that a derived fixture can change the bindings before SetUp
// starts the controls.
struct MinigameTest : ::testing::Test, ModeRig {
    virtual std::string ini() const { return INI; }
    void SetUp() override { ASSERT_TRUE(start(ini())); }
    // A call returns only the mode lines written since the last one. This is how the tests prove
    // that a change is logged once and not repeated on later steps.
    Lines mode_lines() { return lines({"MINIGAME", "MEDITATION", "CABLE", "POOL"}); }
    static void gauges(std::uint32_t tick0, std::uint32_t tick1, bool seen = true) {
        testing::game_modes::gauges(tick0, tick1, seen);
    }
};

TEST_F(MinigameTest, seen_marker_keys_come_from_the_game_lookup_and_script_axes_only_on_foot) {
    mapper->add_action(RIGHT_LR, 21);
    mapper->add_action(SNAPGUN_UD, 22);
    mapper->add_action(ID_2BB, 23);
    mapper->add_action(MG_MOVE_UD, 24);
    mapper->add_action(ID_302, 25);
    step(16);
    EXPECT_EQ(SEEN_MARKERS.lockpick.keys[2].load(), mapper->key_of(21));
    EXPECT_EQ(SEEN_MARKERS.lockpick.keys[7].load(), mapper->key_of(22));
    // A key of 0 means that the action has no mapping.
    EXPECT_EQ(SEEN_MARKERS.lockpick.keys[0].load(), 0u);  // no mapping
    EXPECT_EQ(SEEN_MARKERS.script_axes.keys[2].load(), mapper->key_of(23));
    EXPECT_EQ(SEEN_MARKERS.cable.keys[0].load(), mapper->key_of(24));
    EXPECT_EQ(SEEN_MARKERS.pool.keys[0].load(), mapper->key_of(25));

    // Without a player on foot the script axes' key goes back to 0, while the lockpick's key
    // stays, since it doesn't depend on being on foot.
    h.game.set_player(false);
    step(16);
    EXPECT_EQ(SEEN_MARKERS.script_axes.keys[2].load(), 0u);
    EXPECT_EQ(SEEN_MARKERS.lockpick.keys[2].load(), mapper->key_of(21));
}

TEST_F(MinigameTest, lockpick_read_6_ticks_ago_is_open_and_7_is_closed_with_one_line) {
    seen(SEEN_MARKERS.lockpick, 6);
    StepTrace f = step(16);
    EXPECT_TRUE(f.minigame->on);
    EXPECT_TRUE(f.minigame->right_stick_mode);
    EXPECT_EQ(h.state().layer_list.size(), 1u);
    EXPECT_EQ(mode_lines(), (Lines{OPEN_LINE}));
    seen(SEEN_MARKERS.lockpick, 6);
    EXPECT_TRUE(step(16).minigame->on);
    seen(SEEN_MARKERS.lockpick, 7);
    f = step(16);
    EXPECT_FALSE(f.minigame->on);
    EXPECT_FALSE(f.minigame->right_stick_mode);
    // This extra closed step shows that the closing line is written only when the mode changes.
    step(16);
    EXPECT_EQ(mode_lines(), (Lines{"MINIGAME closed (foot)"}));
}

TEST_F(MinigameTest, lockpick_mouse_keeps_the_stick_on_the_unit_circle_and_where_it_was_left) {
    // The marker is set again before every step, because a lockpick last read 7 ticks ago counts
    // as closed and would lose its stick position.
    auto open_step = [&](std::int32_t dx, std::int32_t dy) {
        seen(SEEN_MARKERS.lockpick, 1);
        return step(16, dx, dy);
    };
    open_step(100, 0);
    // One count moves the stick by 0.004, so 100 counts give 0.4. The same position goes to the
    // right-stick, single-stick and snap-gun actions.
    EXPECT_FLOAT_EQ(value(RIGHT_LR).value_or(0), 0.4f);
    EXPECT_FLOAT_EQ(value(SINGLE_LR).value_or(0), 0.4f);
    EXPECT_FLOAT_EQ(value(SNAPGUN_LR).value_or(0), 0.4f);
    EXPECT_FALSE(value(RIGHT_UD).has_value());  // a 0 is not added
    EXPECT_FALSE(value(LEFT_LR).has_value());

    // 5000 counts add 20 to each axis, so across becomes 20.4 against 20. Scaled back to length 1,
    // that leaves about 0.714 across and 0.700 on the other axis.
    open_step(5000, 5000);
    const float x = value(RIGHT_LR).value_or(0), y = value(SNAPGUN_UD).value_or(0);
    EXPECT_NEAR(std::hypot(x, y), 1.0f, 1e-5);
    EXPECT_GT(x, y);  // the earlier 0.4 across is kept in the direction
    open_step(0, 0);
    EXPECT_FLOAT_EQ(value(SINGLE_LR).value_or(0), x);
    EXPECT_FLOAT_EQ(value(SINGLE_UD).value_or(0), y);

    // A new lock starts from the centre.
    seen(SEEN_MARKERS.lockpick, 7);
    // This step sees the lockpick closed, which resets the stick. The 25 counts after it then give
    // 25 * 0.004 = 0.1 from the centre, not 0.1 on top of the earlier 0.714.
    step(16);
    open_step(25, 0);
    EXPECT_FLOAT_EQ(value(RIGHT_LR).value_or(0), 0.1f);
}

// The game's action table without LOCKPICK_SINGLE_STICK_LR; the lockpick's
// names resolve at its first step.
struct LockpickWithoutANameTest : MinigameTest {
    void SetUp() override {
        // The entry has to be cleared before the first step, because the names are resolved then
        // and a later change would come too late.
        h.image->place<std::uint32_t>(standin::GAME_ACTION_TABLE_RVA + 4 * SINGLE_LR, 0);
        MinigameTest::SetUp();
    }
};

TEST_F(LockpickWithoutANameTest, unresolved_lockpick_names_get_no_value_and_the_others_still_work) {
    seen(SEEN_MARKERS.lockpick, 1);
    step(16, 50, 0);
    EXPECT_FALSE(value(SINGLE_LR).has_value());
    EXPECT_FLOAT_EQ(value(RIGHT_LR).value_or(0), 0.2f);
    // Slot 4 belongs to the missing action. It stays empty, and the slots around it keep their own
    // actions.
    EXPECT_FALSE(h.state().lockpick_actions[4].has_value());
}

TEST_F(MinigameTest, balancing_starts_within_12_ticks_of_both_gauges_and_lasts_60_or_while_the_axes_are_read) {
    struct Row {
        const char* name;
        std::uint32_t a, b;
        bool starts;
    };
    // Both gauges must be recent: one at 13 ticks is enough to refuse the start, even with the
    // other at 12.
    for (const Row& row : {Row{"both 12", 12, 12, true}, Row{"one 13", 12, 13, false}, Row{"both 13", 13, 13, false}}) {
        SCOPED_TRACE(row.name);
        gauges(tick() - row.a, tick() - row.b);
        EXPECT_EQ(step(16).minigame->meditation_balancing, row.starts);
        // Clearing the gauges ends a balancing that a row started. Otherwise it would still be on
        // in the next row and hide a refused start.
        gauges(0, 0, false);
        step(16);
        h.new_lines();
    }

    gauges(tick() - 1, tick() - 1);
    StepTrace f = step(16);
    EXPECT_TRUE(f.minigame->meditation_balancing);
    EXPECT_TRUE(f.minigame->right_stick_mode);
    EXPECT_EQ(mode_lines(), (Lines{"MEDITATION balancing: mouse moves the right target"}));
    const std::uint32_t drawn = tick();  // the gauges stop being drawn here
    gauges(drawn, drawn);
    while (tick() - drawn < 60) EXPECT_TRUE(step(16).minigame->meditation_balancing);
    // The loop must stop at exactly 60, so that the next step tests the last tick at which the
    // gauges alone keep balancing on.
    EXPECT_EQ(tick() - drawn, 60u);
    EXPECT_TRUE(step(16).minigame->meditation_balancing);  // 60 ticks
    // Past 60, the script axes read within 6 ticks keep it.
    for (std::uint32_t ago : {6u, 0u, 6u}) {
        seen(SEEN_MARKERS.script_axes, ago);
        EXPECT_TRUE(step(16).minigame->meditation_balancing);
    }
    // The gauges are past 60 ticks by now, so an axis read 7 ticks ago leaves nothing to hold
    // balancing on.
    seen(SEEN_MARKERS.script_axes, 7);
    EXPECT_FALSE(step(16).minigame->meditation_balancing);
    EXPECT_EQ(mode_lines(), (Lines{"MEDITATION balancing ended"}));
}

TEST_F(MinigameTest, balancing_closes_the_lockpick_drops_the_motion_and_sets_both_targets_even_to_0) {
    seen(SEEN_MARKERS.lockpick, 1);
    // J alone gives its target a full 1.0 before balancing starts, which proves that the binding
    // works and that its later absence comes from balancing.
    step(16, 0, 0, {0x4A});
    EXPECT_FLOAT_EQ(value(ID_2BB).value_or(0), 1.0f);
    h.new_lines();
    seen(SEEN_MARKERS.lockpick, 1);
    gauges(tick(), tick());
    // The motion gathered before the start is dropped; the stick's 0 replaces
    // what the keys bound to the targets gave (and a 0 is no value).
    StepTrace f = step(16, 500, 0, {0x4A, 0x4B});
    // The lockpick was read 1 tick ago and would be open by itself, so it closes only because
    // balancing goes first.
    EXPECT_FALSE(f.minigame->on);
    EXPECT_TRUE(f.minigame->right_stick_mode);
    EXPECT_EQ(mode_lines(), (Lines{"MEDITATION balancing: mouse moves the right target", "MINIGAME closed (foot)"}));
    EXPECT_FALSE(value(ID_2BB).has_value());
    EXPECT_FALSE(value(ID_2BC).has_value());

    gauges(tick(), tick());
    seen(SEEN_MARKERS.lockpick, 1);
    step(16, 50, 0, {0x4A, 0x4B});
    // 50 counts give 50 * 0.004 = 0.2 in place of J's 1.0. The lockpick's own action gets nothing,
    // although its marker is fresh.
    EXPECT_FLOAT_EQ(value(ID_2BB).value_or(-1), 0.2f);
    EXPECT_FALSE(value(ID_2BC).has_value());
    EXPECT_FALSE(value(RIGHT_LR).has_value());

    // Off foot balancing ends at once.
    gauges(tick(), tick());
    seen(SEEN_MARKERS.lockpick, 7);
    // The gauges are fresh here, so leaving foot is the only reason for balancing to end.
    h.game.set_player(false);
    EXPECT_FALSE(step(16).minigame->meditation_balancing);
    EXPECT_EQ(mode_lines(), (Lines{"MEDITATION balancing ended"}));
}

struct CableTest : MinigameTest {
    // The cable's reads, SPRINT `sprint_ago` ticks ago (0: never).
    void cable_reads(std::uint32_t sprint_ago = 0) {
        testing::game_modes::cable();
        if (sprint_ago != 0) read(SPRINT, sprint_ago);
    }
    // Guiding: reads at 16 ms steps past the 120 ms confirmation.
    void guide() {
        // The first step only starts the confirmation, so nine steps cover 8 * 16 = 128 ms. Eight
        // would cover 112 ms and fall short of 120.
        for (int i = 0; i < 9; ++i) {
            cable_reads();
            step(16);
        }
    }
};

TEST_F(CableTest, guides_after_120_ms_and_sprint_read_20_ticks_ago_blocks_21_allows) {
    cable_reads();
    step(16);
    // The watch bit is set as soon as the cable is a candidate, before the 120 ms have passed.
    EXPECT_NE(ACTION_READ_WATCH.flags.load() & READ_WATCH_CABLE, 0u);
    cable_reads();
    EXPECT_FALSE(step(119).minigame->cable);
    cable_reads();
    EXPECT_TRUE(step(1).minigame->cable);
    EXPECT_EQ(mode_lines(), (Lines{"CABLE guided: the mouse sideways = LOOK_LR"}));

    cable_reads(20);
    EXPECT_FALSE(step(16).minigame->cable);
    EXPECT_EQ(mode_lines(), (Lines{"CABLE no longer guided"}));
    cable_reads(21);
    // Guiding returns on the very next step: a blocking read pauses it but doesn't restart the 120
    // ms confirmation.
    EXPECT_TRUE(step(16).minigame->cable);
    read(MOVE_LR, 3);
    cable_reads();
    EXPECT_FALSE(step(16).minigame->cable);
    // MOVE_LR is removed so that the next check can fail only through the cable's old marker.
    forget(MOVE_LR);

    // The key not read for 21 ticks: no candidate, the bit goes.
    seen(SEEN_MARKERS.cable, 21);
    EXPECT_FALSE(step(16).minigame->cable);
    EXPECT_EQ(ACTION_READ_WATCH.flags.load() & READ_WATCH_CABLE, 0u);
}

TEST_F(CableTest, sideways_motion_steers_over_the_previous_frame_time_with_carry_in_one_direction) {
    guide();
    struct Row {
        std::int32_t dx;
        bool output;
        float look;
    };
    // At 16 ms: 10 counts are 0.893 of stick (not a full stick over 1 ms);
    // 3 counts are 0.27, carried; 3 more add up to 0.54; against a carry the
    // carry is dropped.
    const Row rows[] = {{10, true, 10.0f / 700 / 0.016f}, {3, false, 0}, {3, true, 6.0f / 700 / 0.016f},
                        {3, false, 0},                    {-3, false, 0}, {-3, true, -6.0f / 700 / 0.016f}};
    // The rows run in order and share one carry, so they can't be rearranged. In the last two, -3
    // first drops the +3 left over and is carried itself, then the second -3 makes -6 counts, or
    // -0.536 of stick.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dx);
        cable_reads();
        // The 7 counts of up and down motion are there to show that they don't affect the
        // steering.
        step(16, row.dx, 7);
        ASSERT_EQ(value(LOOK_LR).has_value(), row.output);
        if (row.output) { EXPECT_NEAR(*value(LOOK_LR), row.look, 1e-4); }
    }
}

TEST_F(CableTest, balancing_suppresses_the_cable) {
    guide();
    gauges(tick(), tick());
    cable_reads();
    EXPECT_FALSE(step(16).minigame->cable);
}

struct PoolTest : MinigameTest {
    // Placing: the cue ball's reads, nothing of the shot.
    void placing_reads() {
        seen(SEEN_MARKERS.pool, 1);
        for (config::ActionIndex a : {ID_302, ID_2FE, ID_2FF}) read(a, 10);
        // Reads left from an earlier call would block placing, so they are forgotten first. A test
        // that wants a blocker must add it after this call.
        for (config::ActionIndex a : {SET_POWER, RESET_SPIN, SPRINT, MOVE_LR}) forget(a);
    }
    // Adjusting the cue: a shot with the cue's axes read lately, no power.
    void adjusting_reads() { testing::game_modes::pool_adjusting(); }
    void shot_reads() { testing::game_modes::pool_shot(); }
};

TEST_F(PoolTest, no_flags_for_the_first_119_ms_then_placing_with_its_layer) {
    placing_reads();
    StepTrace f = step(16);
    EXPECT_NE(ACTION_READ_WATCH.flags.load() & READ_WATCH_POOL, 0u);
    placing_reads();
    f = step(119);
    EXPECT_FALSE(f.minigame->chain.get().pool_ball_on || f.minigame->pool_cue_on || f.minigame->pool_shot);
    placing_reads();
    f = step(1);
    EXPECT_TRUE(f.minigame->chain.get().pool_ball_on);
    EXPECT_FALSE(f.minigame->pool_shot);
    ASSERT_FALSE(h.state().layer_list.empty());
    EXPECT_EQ(h.state().layer_list[0], "pool_ball");
    EXPECT_EQ(mode_lines(), (Lines{"POOL placing the cue ball: WASD move it ([pool_ball])"}));

    // Each blocker holds placing off up to 6 ticks after its read and frees it at 7, again without
    // a new 120 ms wait.
    for (config::ActionIndex blocker : {SET_POWER, RESET_SPIN, SPRINT}) {
        SCOPED_TRACE(blocker);
        placing_reads();
        read(blocker, 6);
        EXPECT_FALSE(step(16).minigame->chain.get().pool_ball_on);
        placing_reads();
        read(blocker, 7);
        EXPECT_TRUE(step(16).minigame->chain.get().pool_ball_on);
    }
    // This throws away the lines the blockers caused, so that the next check sees only the final
    // one.
    mode_lines();
    seen(SEEN_MARKERS.pool, 21);
    EXPECT_FALSE(step(16).minigame->chain.get().pool_ball_on);
    EXPECT_EQ(mode_lines(), (Lines{"POOL no longer placing the cue ball"}));
    EXPECT_EQ(ACTION_READ_WATCH.flags.load() & READ_WATCH_POOL, 0u);
}

TEST_F(PoolTest, pool_cue_is_searched_before_pool_ball) {
    for (int i = 0; i < 9; ++i) {
        adjusting_reads();
        read(RESET_SPIN, 10);  // a shot, not too recent for placing
        step(16);
    }
    adjusting_reads();
    read(RESET_SPIN, 10);
    StepTrace f = step(16);
    ASSERT_TRUE(f.minigame->chain.get().pool_ball_on);
    ASSERT_TRUE(f.minigame->pool_cue_on);
    const auto cue = find_section(h.state().config.sections, "pool_cue");
    ASSERT_TRUE(cue.has_value());
    // Both layers are on and both bind W, so the cue's section must come first in the chain for
    // its binding to win.
    EXPECT_EQ(h.state().chain[0], *cue);
}

struct PoolWithoutCueTest : PoolTest {
    std::string ini() const override { return "[foot]\nW = MOVE_UP_ONLY\n"; }
};

TEST_F(PoolWithoutCueTest, adjusting_moves_the_cue_without_its_section_and_the_shot_drops_the_motion) {
    // These eight steps and the one below span 128 ms, so the ninth is the first past the
    // confirmation and its lines are still unread.
    for (int i = 0; i < 8; ++i) {
        adjusting_reads();
        step(16);
    }
    adjusting_reads();
    StepTrace f = step(16);
    ASSERT_TRUE(f.minigame->pool_cue_on);
    ASSERT_TRUE(f.minigame->pool_shot);
    // The ini has no pool sections, so there are no layers to add, yet the cue and shot flags are
    // still set.
    EXPECT_TRUE(h.state().layer_list.empty());
    EXPECT_EQ(mode_lines(), (Lines{"POOL adjusting the cue: the mouse moves the point it hits ([pool_cue])",
                                   "POOL shot: the mouse doesn't turn the camera"}));
    // The cue starts from rest: no motion, no cue.
    EXPECT_FALSE(value(ID_2FF).has_value());
    EXPECT_FALSE(value(ID_2FE).has_value());

    // 5 counts over 16 ms are 0.446 of stick; the other axis gives 0.01.
    adjusting_reads();
    step(16, 5, 0);
    EXPECT_NEAR(value(ID_2FF).value_or(0), 5.0f / 700 / 0.016f, 1e-4);
    EXPECT_NEAR(value(ID_2FE).value_or(0), 0.01f, 1e-6);

    // A fast stroke: the stick at full, the rest carried to the next step.
    adjusting_reads();
    // 50 counts over 16 ms ask for 4.46 of stick. A full stick uses up 11.2 of them, and the
    // remaining 38.8 are carried.
    step(16, 50, 0);
    EXPECT_FLOAT_EQ(value(ID_2FF).value_or(0), 1.0f);
    ASSERT_GT(h.state().stick_carry.x, 0.0f);
    shot_reads();
    f = step(16, 500, 500);
    EXPECT_TRUE(f.minigame->pool_shot);
    EXPECT_FALSE(f.minigame->pool_cue_on);
    EXPECT_EQ(mode_lines(), (Lines{"POOL no longer adjusting the cue"}));
    // The carry from the stroke is dropped with the cue, so it can't move anything later.
    EXPECT_EQ(h.state().stick_carry.x, 0.0f);
    EXPECT_FALSE(value(ID_2FF).has_value());
    EXPECT_FALSE(value(LOOK_LR).has_value());
    // The 500 counts are taken from the exchange even though no action uses them, so they don't
    // wait there for a later step.
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);
}

}  // namespace
}  // namespace mx::controls
