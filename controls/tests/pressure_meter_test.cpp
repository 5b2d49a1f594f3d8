// Stages 15 and 16's pressure meter on the engine harness: keys held and
// mouse motion per step in; the meter, the published scales, the split flag
// and the PRESSURE / DRILL lines out.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pressure_scales.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/game_actions.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/modes/pressure_meter.h"
#include "controls/tests/engine_harness.h"
#include "controls/game/ui_screens.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/harness_minigames.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, LALT = 0xA4;
constexpr std::uint16_t UP5 = 0x84, DOWN5 = 0x85, DOWN3 = 0x86, DOWN2 = 0x87;  // F21..F24

// Mouse2 presses the left trigger action, Mouse1 the right one, natively.
const std::string INI =
    "[options]\npressure_actions = SCRIPT_LT SCRIPT_RT\npressure_counts = 500\n"
    "[native]\nMouse2 = SCRIPT_LT\nMouse1 = SCRIPT_RT\n"
    "[foot]\nF21 = level:+0.05\nF22 = level:-0.05\nF23 = level:-0.03\nF24 = level:-0.02\n";

std::uint64_t pack(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}

// The safe drill's actions by index in the stand-in's table.
constexpr config::ActionIndex SCRIPT_LT = 0x2C3, SCRIPT_RT = 0x2C4, SCRIPT_RRIGHT = 0x2C0, SCRIPT_PAD_DOWN = 0x2C8;
constexpr config::ActionIndex SPRINT = 0x030;

struct Rig {
    EngineHarness h;
    std::optional<testing::FakeScreens> screens;
    std::uint64_t t = 1000;
    // The game reads these actions in every step (their stamps taken at
    // the step's tick), as its read redirects would record it.
    std::vector<config::ActionIndex> reads;

    Rig() { new (&ACTION_READ_WATCH) ActionReadWatch{}; }
    ~Rig() { new (&ACTION_READ_WATCH) ActionReadWatch{}; }
    // The safe drill's pattern in the reads, or no reads at all.
    void drill(bool on) {
        if (on) {
            reads = {SCRIPT_LT, SCRIPT_RT, SCRIPT_RRIGHT, SCRIPT_PAD_DOWN};
        } else {
            reads.clear();
            for (auto& stamp : ACTION_READ_WATCH.last_read_tick) stamp.store(0);
        }
    }

    void start(const std::string& ini = INI) {
        ASSERT_TRUE(h.start_with(ini));
        h.game.set_feed(true);
        h.game.set_player(true);
        h.game.has_control = true;
        step(0, {});
        h.new_lines();
    }
    // A step `after` ms after the previous one with exactly these keys down
    // and this motion gathered since.
    StepTrace step(std::uint64_t after, std::initializer_list<std::uint16_t> keys, std::int32_t dx = 0,
                   std::int32_t dy = 0) {
        t += after;
        h.game.system_keys.clear();
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) {
            if (k == MOUSE1 || k == MOUSE2)
                h.game.system_keys.insert(k);
            else
                bytes[k & 0xFF] = 0x80;
        }
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS + 256, bytes);
        MOUSE_EXCHANGE.motion.store(pack(dx, dy));
        // The step advances the tick before the meter's pass looks.
        for (config::ActionIndex a : reads) ACTION_READ_WATCH.last_read_tick[a].store(FRAME_DRIVER.tick.load() + 1);
        return h.frame_at(t);
    }
    // Ten level steps of -5% from 100%.
    void down_to_half() {
        for (int i = 0; i < 10; ++i) {
            step(16, {DOWN5});
            step(16, {});
        }
    }
    // A quick still tap of the meter key.
    void tap() {
        step(16, {LALT});
        step(16, {});
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            if (line.rfind("PRESSURE", 0) == 0 || line.rfind("DRILL", 0) == 0) out.push_back(line);
        return out;
    }
    PressureMeter& meter() { return h.state().pressure; }
    static float scale(int i) { return std::bit_cast<float>(PRESSURE_SCALES.scale[i].load()); }
};

struct PressureTest : ::testing::Test, Rig {};

using Lines = std::vector<std::string>;

TEST(PressurePct, rounds_half_up_and_saturates_both_ways) {
    EXPECT_EQ(pressure_pct(0.5f), 50);
    EXPECT_EQ(pressure_pct(0.004f), 0);
    EXPECT_EQ(pressure_pct(0.006f), 1);
    EXPECT_EQ(pressure_pct(0.994f), 99);
    EXPECT_EQ(pressure_pct(std::nanf("")), 0);
    EXPECT_EQ(pressure_pct(3e7f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(pressure_pct(-3e7f), std::numeric_limits<std::int32_t>::min());
}

TEST_F(PressureTest, level_steps_are_whole_percentages_clamped_to_0_and_100) {
    start();
    step(16, {DOWN3});
    step(16, {UP5});
    EXPECT_EQ(lines(), (Lines{"PRESSURE 97% (level step)", "PRESSURE 100% (level step)"}));
    for (int i = 0; i < 19; ++i) {
        step(16, {DOWN5});
        step(16, {});
    }
    EXPECT_FLOAT_EQ(meter().level, 0.05f);
    h.new_lines();
    step(16, {DOWN2});
    step(16, {});
    step(16, {DOWN5});
    EXPECT_EQ(lines(), (Lines{"PRESSURE 3% (level step)", "PRESSURE 0% (level step)"}));
    EXPECT_EQ(meter().level, 0.0f);
}

TEST_F(PressureTest, held_meter_key_and_mouse_up_raise_the_level_and_a_moving_hold_closes) {
    start();
    down_to_half();
    h.new_lines();
    step(16, {LALT});
    const StepTrace moved = step(16, {LALT}, 0, -250);  // 250 counts up at 500 counts: +0.5
    EXPECT_FLOAT_EQ(meter().level, 1.0f);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u);  // taken, not left for the camera
    EXPECT_EQ(moved.meter->mouse.get().dy, -250);  // and the step's motion, as a recording shows it
    step(16, {});
    // Back up from 50%: a re-press while the meter is still open.
    EXPECT_EQ(lines(), (Lines{"PRESSURE meter open (held): the mouse sets it (50%)",
                              "PRESSURE meter turned back up at 100%: a new press of the held trigger buttons",
                              "PRESSURE meter closed at 100%"}));

    step(16, {LALT});
    step(16, {LALT}, 0, 100);
    EXPECT_FLOAT_EQ(meter().level, 0.8f);
    step(16, {LALT}, 0, 600);  // clamped at 0
    EXPECT_EQ(meter().level, 0.0f);
}

struct TapRow {
    const char* name;
    std::uint64_t held_ms;
    std::int32_t dy;  // moved once while held
    bool open_after;
};

TEST(PressureTaps, a_short_still_press_toggles_and_a_long_or_moving_one_closes) {
    const TapRow rows[] = {
        {"299 ms still", 299, 0, true},
        {"300 ms still", 300, 0, false},
        {"40 counts", 100, 40, true},
        {"41 counts", 100, 41, false},
        {"41 counts down", 100, -41, false},
    };
    for (const TapRow& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.start();
        r.step(16, {LALT});
        r.step(row.held_ms / 2, {LALT}, 0, row.dy);
        r.step(row.held_ms - row.held_ms / 2, {});
        EXPECT_EQ(r.meter().open, row.open_after ? 1 : 0);
        if (!row.open_after) continue;
        r.tap();  // the next tap closes it
        EXPECT_EQ(r.meter().open, 0);
    }
}

TEST_F(PressureTest, a_tapped_meter_logs_how_it_opened) {
    start();
    tap();
    step(16, {}, 0, 50);  // open after the tap: the mouse still sets it
    tap();
    EXPECT_EQ(lines(), (Lines{"PRESSURE meter open (held): the mouse sets it (100%)", "PRESSURE meter closed at 90%"}));
}

TEST(PressureKey, the_key_held_in_the_system_key_state_counts_unless_its_click_is_swallowed) {
    struct Row {
        const char* name;
        const char* key;          // pressure_key
        std::uint16_t held;       // down in the system's key state only
        std::uint8_t swallowed;   // the game window's swallowed buttons
        std::uint8_t focus_lost;  // every click ignored
        bool opens;
    };
    const Row rows[] = {
        {"LAlt", "LAlt", LALT, 0, 0, true},
        {"Mouse3", "Mouse3", 4, 0, 0, true},
        {"Mouse3 swallowed", "Mouse3", 4, 1u << 4, 0, false},
        {"Mouse3, another button swallowed", "Mouse3", 4, 1u << 5, 0, true},
        {"Mouse3 while clicks are ignored", "Mouse3", 4, 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.start(INI + std::string("[options]\npressure_key = ") + row.key + "\n");
        r.step(16, {});
        MOUSE_EXCHANGE.swallowed_buttons.store(row.swallowed);
        MOUSE_EXCHANGE.focus_lost.store(row.focus_lost);
        r.h.game.system_keys.insert(row.held);
        r.h.frame_at(r.t += 16);
        EXPECT_EQ(r.meter().open, row.opens ? 1 : 0);
        MOUSE_EXCHANGE.focus_lost.store(0);
    }
    {
        // A swallowed button found up is no longer swallowed: the next press opens.
        Rig r;
        r.start(INI + "[options]\npressure_key = Mouse3\n");
        MOUSE_EXCHANGE.swallowed_buttons.store(1u << 4);
        r.h.game.system_keys = {4};
        r.h.frame_at(r.t += 16);
        EXPECT_EQ(r.meter().open, 0);
        r.h.game.system_keys.clear();
        r.h.frame_at(r.t += 16);
        EXPECT_EQ(MOUSE_EXCHANGE.swallowed_buttons.load(), 0);
        r.h.game.system_keys = {4};
        r.h.frame_at(r.t += 16);
        EXPECT_EQ(r.meter().open, 1);
    }
    {
        // Without the focus the system's key state does not count.
        Rig r;
        r.start(INI + "[options]\npressure_key = LAlt\n");
        r.h.game.foreground_window = 0;
        r.h.game.system_keys = {LALT};
        r.h.frame_at(r.t += 16);
        EXPECT_EQ(r.meter().open, 0);
    }
}

TEST_F(PressureTest, both_triggers_and_80_sideways_counts_split_and_a_reversal_restarts) {
    start();
    down_to_half();
    tap();
    h.new_lines();
    step(16, {MOUSE1, MOUSE2}, 50, 0);
    step(16, {MOUSE1, MOUSE2}, -30, 0);  // reversed: the count starts again at -30
    step(16, {MOUSE1, MOUSE2}, -40, 0);
    EXPECT_EQ(meter().split, 0u);
    step(16, {MOUSE1, MOUSE2}, -10, 0);
    EXPECT_EQ(meter().split, 1u);
    EXPECT_EQ(meter().left, 0.5f);
    EXPECT_EQ(meter().right, 0.5f);
    EXPECT_EQ(PROMPT_HINTS.drill_gauges.load(), 1);
    EXPECT_EQ(lines(), (Lines{"PRESSURE triggers split (moved sideways): up / down sets the left one, sideways the right one"}));

    // Split: up and down move the left level, sideways the right one; a
    // level step moves only the joined one.
    step(200, {}, 0, -100);
    step(200, {}, 100, 0);
    EXPECT_FLOAT_EQ(meter().left, 0.7f);
    EXPECT_FLOAT_EQ(meter().right, 0.7f);
    step(16, {DOWN5});
    EXPECT_FLOAT_EQ(meter().level, 0.45f);
    EXPECT_FLOAT_EQ(meter().left, 0.7f);
    step(16, {});
    EXPECT_FLOAT_EQ(scale(0), 0.7f);
    EXPECT_FLOAT_EQ(scale(2), 0.45f);
    h.new_lines();

    // Closing with no trigger held joins again.
    tap();
    EXPECT_EQ(lines(), (Lines{"PRESSURE meter closed (held), split: left 70% right 70%",
                              "PRESSURE triggers joined again at 45%"}));
    EXPECT_EQ(PROMPT_HINTS.drill_gauges.load(), 0);
}

TEST_F(PressureTest, sideways_motion_without_both_triggers_does_not_split) {
    start();
    tap();
    step(16, {MOUSE1}, 200, 0);
    step(16, {}, 200, 0);
    EXPECT_EQ(meter().split, 0u);
}

TEST_F(PressureTest, turning_the_level_back_up_withholds_the_held_trigger_for_120_ms) {
    start();
    tap();
    step(16, {MOUSE1}, 0, 100);  // 100% down to 80%
    step(16, {MOUSE1}, 0, -25);  // back up to 85%
    h.new_lines();
    step(16, {MOUSE1});
    EXPECT_EQ(lines(), (Lines{"PRESSURE meter turned back up at 85%: a new press of the held trigger buttons",
                              "PRESSURE trigger buttons let go for the game"}));
    step(100, {MOUSE1});
    EXPECT_EQ(lines(), Lines{});
    step(20, {MOUSE1});
    EXPECT_EQ(lines(), Lines{"PRESSURE trigger buttons pressed for the game again"});
}

TEST_F(PressureTest, at_2_percent_or_below_the_triggers_stay_withheld_while_open) {
    start();
    tap();
    step(16, {MOUSE1}, 0, 490);  // 2%
    h.new_lines();
    step(16, {MOUSE1});
    step(500, {MOUSE1});
    EXPECT_EQ(lines(), Lines{"PRESSURE trigger buttons let go for the game"});
    EXPECT_EQ(meter().withheld, 1);
    step(16, {LALT, MOUSE1});
    step(16, {MOUSE1});  // closed after this step's hand-over: delivered from the next
    EXPECT_EQ(lines(), (Lines{"PRESSURE meter closed at 2%"}));
    step(16, {MOUSE1});
    EXPECT_EQ(lines(), Lines{"PRESSURE trigger buttons pressed for the game again"});
}

TEST_F(PressureTest, a_split_meter_withholds_by_side) {
    start();
    down_to_half();
    tap();
    step(16, {MOUSE1, MOUSE2}, 80, 0);  // split at 50% / 50%
    step(200, {}, 0, 300);              // left down to 0
    ASSERT_EQ(meter().split, 1u);
    EXPECT_EQ(meter().left, 0.0f);
    h.new_lines();
    step(16, {MOUSE1});  // the right trigger is still at 50%
    EXPECT_EQ(lines(), Lines{});
    step(16, {MOUSE2});
    EXPECT_EQ(lines(), Lines{"PRESSURE trigger buttons let go for the game"});
    step(16, {MOUSE1});
    EXPECT_EQ(lines(), Lines{"PRESSURE trigger buttons pressed for the game again"});
}

struct CloseRow {
    const char* name;
    void (*set)(Rig&);
    std::string ini = INI;
    std::uint16_t also_held = 0;  // held with the meter key
};

TEST(PressureClosing, leaving_the_allowed_conditions_closes_the_meter) {
    const CloseRow rows[] = {
        {"focus lost", [](Rig& r) { r.h.game.foreground_window = 0; }},
        {"a menu", [](Rig& r) { r.h.game.has_control = false; }},
        {"the phone",
         [](Rig& r) {
             r.screens.emplace(*r.h.image);
             r.screens->show(PHONE_SCREEN);
             r.step(60, {});  // the phone's next look
         },
         INI + "[mouse]\nphone_navigation_sensitivity = 1\n"},
        {"meditation balancing", [](Rig&) { testing::game_modes::balancing(); }},
        {"a minigame", [](Rig&) { testing::game_modes::lockpick(); }},
        {"talk",
         [](Rig& r) {
             r.h.game.in_vehicle = true;
             r.h.game.driving = true;
         },
         INI + "[vehicle]\nE = layer:talk\n[talk : -]\nMouse1 = JUMP\n", 'E'},
    };
    for (const CloseRow& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.start(row.ini);
        r.tap();
        ASSERT_EQ(r.meter().open, 1);
        r.lines();
        row.set(r);
        if (row.also_held != 0)
            r.step(16, {LALT, row.also_held});  // the key does not open it either
        else
            r.step(16, {LALT});
        EXPECT_EQ(r.meter().open, 0);
        EXPECT_EQ(r.lines(), Lines{"PRESSURE meter closed at 100%"});
        EXPECT_EQ(r.meter().tap_open, 0);
    }
}

TEST_F(PressureTest, extreme_motion_saturates_instead_of_wrapping) {
    start();
    step(16, {LALT});
    step(16, {LALT}, 0, std::numeric_limits<std::int32_t>::min());
    step(16, {LALT}, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(meter().key_moved, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(meter().level, 1.0f);
    step(16, {LALT}, 0, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(meter().level, 0.0f);
    step(16, {});
    EXPECT_EQ(meter().open, 0);  // a moving hold
}

// ---- publishing ------------------------------------------------------------

TEST(PressureScalesPublish, a_scale_is_the_level_clamped_and_one_when_not_finite) {
    const struct {
        const char* name;
        float level, published;
    } rows[] = {
        {"in range", 0.25f, 0.25f},     {"not a number", std::nanf(""), 1.0f}, {"infinite", -INFINITY, 1.0f},
        {"infinite up", INFINITY, 1.0f}, {"above 1", 1.5f, 1.0f},              {"below 0", -0.5f, 0.0f},
    };
    for (const auto& row : rows) EXPECT_EQ(published_pressure_scale(row.level), row.published) << row.name;
}

TEST(PressureScalesPublish, the_level_the_keys_set_is_published_and_one_while_balancing) {
    for (bool balancing : {false, true}) {
        SCOPED_TRACE(balancing ? "balancing" : "not balancing");
        Rig r;
        r.start();
        if (balancing) testing::game_modes::balancing();
        r.down_to_half();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Rig::scale(i), balancing ? 1.0f : 0.5f);
    }
}

TEST_F(PressureTest, scaling_stays_on_until_new_and_replaced_values_are_all_one) {
    start();
    EXPECT_EQ(PRESSURE_SCALES.scaling_on.load(), 0u);
    down_to_half();
    EXPECT_EQ(PRESSURE_SCALES.scaling_on.load(), 1u);
    step(16, {LALT});
    step(16, {LALT}, 0, -250);  // back to 1 in one step: +0.5, published from the next
    step(16, {});
    EXPECT_EQ(Rig::scale(2), 1.0f);
    EXPECT_EQ(PRESSURE_SCALES.scaling_on.load(), 1u);  // replaced 0.5
    EXPECT_EQ(std::bit_cast<float>(PRESSURE_SCALES.previous[2].load()), 0.5f);
    step(16, {});
    EXPECT_EQ(PRESSURE_SCALES.scaling_on.load(), 0u);
}

// ---- the pressure key list ------------------------------------------------------

// The game's action list object and its object lookup: id 99 has no object.
alignas(8) std::uint8_t g_action_list[64] = {};
std::uint64_t action_list() { return reinterpret_cast<std::uintptr_t>(g_action_list); }
std::vector<std::uint32_t> lookups;
std::uint64_t __attribute__((ms_abi)) object_of(std::uint64_t array, std::uint8_t table, std::uint16_t id,
                                                std::uint8_t kind) {
    lookups.push_back(id);
    if (array != action_list() || table != 3 || kind != 2 || id == 99) return 0;
    return 0x100000 + 0x100 * id;
}

struct PressureKeys : ::testing::Test, Rig {
    // Action index i gets id i + 1 (kind 2) in the game's slots.
    void set_up(const std::string& actions) {
        std::string ini = INI;
        ini.replace(ini.find("SCRIPT_LT SCRIPT_RT"), 19, actions);
        // The game's action list is there from the start: the key tables'
        // lookups, built again while it is missing, stay out of the count.
        h.image->place<std::uint64_t>(ACTION_LIST_RVA, action_list());
        h.image->place<std::uint8_t>(CONTROL_SCHEME_RVA, 3);
        testing::FakeInputMapper::place_lookup(*h.image, &object_of);
        start(ini);
        lookups.clear();
    }
    void slot(const char* name, std::uint16_t id, std::uint8_t kind = 2) {
        std::uint32_t index = static_cast<std::uint32_t>(action(name));
        h.image->place<std::uint16_t>(ACTION_MAPPINGS_RVA + 4 * index, id);
        h.image->place<std::uint8_t>(ACTION_MAPPINGS_RVA + 4 * index + 2, kind);
    }
    std::uint64_t action(const char* name) { return *config::find_action(h.state().action_table.span(), name); }
    std::uint64_t count() { return PRESSURE_SCALES.key_count[PRESSURE_SCALES.current.load()].load(); }
};

TEST_F(PressureKeys, the_list_groups_by_suffix_and_skips_actions_the_game_has_not_set_up) {
    set_up("SCRIPT_LT SCRIPT_RT CONTEXT_LT JUMP SPRINT MOVE_LR");
    slot("SCRIPT_LT", 10);
    slot("SCRIPT_RT", 11);
    slot("CONTEXT_LT", 99);    // no object
    slot("JUMP", 12);
    slot("SPRINT", 0);         // zero id
    slot("MOVE_LR", 13, 0);    // zero kind
    step(16, {});
    EXPECT_EQ(count(), 0u);  // every level at 1: no list
    EXPECT_TRUE(lookups.empty());
    step(16, {DOWN5});  // a level step: 95%
    ASSERT_EQ(count(), 3u);
    EXPECT_EQ(lookups, (std::vector<std::uint32_t>{10, 11, 99, 12}));
    EXPECT_EQ(pressure_group_of(PRESSURE_SCALES, 0x100000 + 0x100 * 10 + 0xD0), 0);
    EXPECT_EQ(pressure_group_of(PRESSURE_SCALES, 0x100000 + 0x100 * 11 + 0xD0), 1);
    EXPECT_EQ(pressure_group_of(PRESSURE_SCALES, 0x100000 + 0x100 * 12 + 0xD0), 2);
    EXPECT_EQ(pressure_group_of(PRESSURE_SCALES, 0x100000 + 0x100 * 99 + 0xD0), -1);

    // Rebuilt at most every 250 ms, and kept once every level is back at 1.
    lookups.clear();
    step(249, {});
    EXPECT_TRUE(lookups.empty());
    step(1, {});
    EXPECT_EQ(lookups.size(), 4u);
    lookups.clear();
    step(16, {UP5});  // back at 100%
    step(300, {});
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(count(), 3u);
}

TEST_F(PressureKeys, at_most_32_entries_and_none_before_the_game_has_its_array) {
    std::string names;
    for (int i = 1; i <= 33; ++i) names += "ID_" + std::to_string(i) + " ";  // hex forms 1..0x33 with gaps
    set_up(names);
    for (int i = 1; i <= 33; ++i) {
        std::string name = "ID_" + std::to_string(i);
        slot(name.c_str(), static_cast<std::uint16_t>(i));
    }
    h.image->place<std::uint64_t>(ACTION_LIST_RVA, 0);
    step(16, {DOWN5});  // a level step: 95%
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(lookups.empty());
    h.image->place<std::uint64_t>(ACTION_LIST_RVA, action_list());
    step(250, {});
    EXPECT_EQ(count(), 32u);
    EXPECT_EQ(lookups.size(), 32u);
}

// ---- the safe drill -----------------------------------------------------------

TEST_F(PressureTest, the_drill_pattern_with_a_gauge_opens_a_split_meter_from_zero) {
    start();
    PROMPT_HINTS.trigger_prompt_ms.store(t);
    drill(true);
    EXPECT_EQ(ACTION_READ_WATCH.flags.load() & READ_WATCH_PRESSURE, 0u);
    step(16, {});  // the watch starts: the pattern counts after 120 ms
    EXPECT_EQ(meter().watch_start_ms, t);
    EXPECT_EQ(ACTION_READ_WATCH.flags.load() & READ_WATCH_PRESSURE, READ_WATCH_PRESSURE);
    step(100, {});
    EXPECT_EQ(meter().gauges_up, 0);
    step(20, {});
    EXPECT_EQ(meter().gauges_up, 1);
    EXPECT_EQ(lines(), (Lines{"DRILL gauges up: meter opened, split, from 0%",
                              "PRESSURE meter open (tapped: open until the next tap), split: left 0% right 0%"}));
    EXPECT_EQ(PROMPT_HINTS.drill_gauges.load(), 1);
    step(16, {});  // published before the meter's pass: from the next step
    EXPECT_EQ(scale(0), 0.0f);
    EXPECT_EQ(scale(1), 0.0f);
    EXPECT_EQ(scale(2), 1.0f);

    // A drill split lasts only while drill frames (or held triggers) keep
    // it; the gauges stay up for 500 ms without the pattern.
    drill(false);
    step(500, {});
    EXPECT_EQ(meter().gauges_up, 1);
    EXPECT_EQ(meter().open, 1);
    EXPECT_EQ(lines(), Lines{"PRESSURE triggers joined again at 100%"});
    step(1, {});
    EXPECT_EQ(lines(), (Lines{"DRILL gauges gone", "PRESSURE meter closed at 100%"}));
    EXPECT_EQ(PROMPT_HINTS.drill_gauges.load(), 0);
}

TEST_F(PressureTest, the_drill_pattern_without_a_recent_gauge_opens_nothing) {
    start();
    PROMPT_HINTS.trigger_prompt_ms.store(t);
    step(1500, {});
    drill(true);
    step(16, {MOUSE1});  // a held trigger keeps the watch on
    step(200, {MOUSE1});
    EXPECT_EQ(meter().gauges_up, 0);
    EXPECT_EQ(meter().drill_candidate, 0u);
}

TEST(PressureDrill, the_pattern_needs_its_four_reads_recent_and_none_of_the_other_four) {
    struct Row {
        const char* name;
        std::vector<config::ActionIndex> reads;
        std::uint32_t age;  // ticks since the reads
        bool gauges;
    };
    const Row rows[] = {
        {"the four, just now", {SCRIPT_LT, SCRIPT_RT, SCRIPT_RRIGHT, SCRIPT_PAD_DOWN}, 0, true},
        {"the four, 20 ticks ago", {SCRIPT_LT, SCRIPT_RT, SCRIPT_RRIGHT, SCRIPT_PAD_DOWN}, 20, true},
        {"the four, 21 ticks ago", {SCRIPT_LT, SCRIPT_RT, SCRIPT_RRIGHT, SCRIPT_PAD_DOWN}, 21, false},
        {"three of them", {SCRIPT_LT, SCRIPT_RT, SCRIPT_RRIGHT}, 0, false},
        {"and sprint", {SCRIPT_LT, SCRIPT_RT, SCRIPT_RRIGHT, SCRIPT_PAD_DOWN, SPRINT}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.start();
        PROMPT_HINTS.trigger_prompt_ms.store(r.t);
        r.step(16, {});
        r.step(120, {});  // the watch has run 120 ms
        std::uint32_t tick = FRAME_DRIVER.tick.load() + 1;  // the next step's
        for (config::ActionIndex a : row.reads) ACTION_READ_WATCH.last_read_tick[a].store(tick - row.age);
        r.step(16, {});
        EXPECT_EQ(r.meter().gauges_up, row.gauges ? 1 : 0);
    }
}

TEST_F(PressureTest, the_read_watch_is_asked_for_while_the_meter_or_a_gauge_needs_it) {
    start();
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), 0u);
    ACTION_READ_WATCH.set_flags(READ_WATCH_ALL);  // another asker's bit stays
    tap();
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), READ_WATCH_PRESSURE | READ_WATCH_ALL);
    tap();
    step(16, {});
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), READ_WATCH_ALL);
    EXPECT_EQ(meter().watch_start_ms, 0u);
    PROMPT_HINTS.trigger_prompt_ms.store(t);
    step(1499, {});
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), READ_WATCH_PRESSURE | READ_WATCH_ALL);
    step(1, {});
    EXPECT_EQ(ACTION_READ_WATCH.flags.load(), READ_WATCH_ALL);
}

}  // namespace
}  // namespace mx::controls
