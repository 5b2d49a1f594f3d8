// The binding engine's helpers on their own: target texts, chain and key
// list edits, toggle targets, the configuration queries of the wheel zoom
// and the car's menu key, and the fishing phase and reel.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "controls/bindings/binding_helpers.h"
#include "controls/bindings/section_chain.h"
#include "controls/bindings/target_lists.h"
#include "controls/bindings/target_text.h"
#include "controls/config/grammar.h"
#include "controls/modes/fishing.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using config::BindingTarget;
using config::KeyCode;
using config::TargetKind;

// Feeds small hand-made inputs to the binding and fishing functions and compares exact results,
// with no engine or game behind them. Target texts are checked on targets built by hand, while the
// list edits and configuration queries mostly run on ini snippets passed through parse_config. For
// the wheel queries, build_section_chain then turns the parsed sections into the search order. The
// fishing tests pass a FishingState through successive calls with rising times, so the order of
// those calls is part of the test and a new scenario starts from a new state.
constexpr KeyCode F17 = 0x80, F18 = 0x81, F21 = 0x84, F23 = 0x86;

// ---- target texts ---------------------------------------------------------------

BindingTarget action(const char* name, float value = 1.0f) {
    BindingTarget t;
    t.kind = TargetKind::ActionByIndex;
    t.action_name = name;
    t.value = value;
    return t;
}
// For a button, value is its index. For a stick it holds the bits of the float x, with y passed
// apart, which is why the stick rows below use bit_cast: x 0.0 and y -1.0 together read as LS_UP.
BindingTarget pad(config::PadInputKind kind, std::uint32_t value, float y = 0.0f) {
    BindingTarget t;
    t.kind = TargetKind::PadInput;
    t.pad_kind = kind;
    t.pad_value = value;
    t.pad_y = y;
    return t;
}
BindingTarget of_kind(TargetKind kind) {
    BindingTarget t;
    t.kind = kind;
    return t;
}
// Takes the target by value, so the edit lands on a copy and the result can sit directly inside a
// table row.
template <class F>
BindingTarget changed(BindingTarget t, F f) {
    f(t);
    return t;
}

// The last rows set toggle together with tap, short_ or hold and expect a single prefix: those
// three win over toggle, which shows only when it stands alone. A pad value with no name, such as
// button 30 or a stick at 0.5/0.5, gives "pad:?" instead of an empty text.
TEST(TargetText, each_kind_and_the_first_prefix_that_applies) {
    using config::PadInputKind;
    const std::pair<BindingTarget, const char*> rows[] = {
        {action("JUMP"), "JUMP"},
        {action("MOVE_UD", -1.0f), "MOVE_UD*-1"},
        {action("MOVE_UD", 0.5f), "MOVE_UD*0.5"},
        {action("MOVE_UD", 0.35f), "MOVE_UD*0.35"},
        {action("MOVE_UD", 1e-7f), "MOVE_UD*0.0000001"},  // never an exponent
        {action("JUMP", config::LEVEL_VALUE), "JUMP*level"},
        {pad(PadInputKind::LeftStick, std::bit_cast<std::uint32_t>(0.0f), -1.0f), "pad:LS_UP"},
        {pad(PadInputKind::Button, 6), "pad:A"},
        {pad(PadInputKind::RightTrigger, 0), "pad:RT"},
        {pad(PadInputKind::Button, 30), "pad:?"},
        {pad(PadInputKind::LeftStick, std::bit_cast<std::uint32_t>(0.5f), 0.5f), "pad:?"},
        {changed(of_kind(TargetKind::KeyAlias), [](BindingTarget& t) { t.alias_key = F21; }), "key:F21"},
        {changed(of_kind(TargetKind::Layer), [](BindingTarget& t) { t.layer_name = "x"; }), "layer:x"},
        {changed(of_kind(TargetKind::LevelStep), [](BindingTarget& t) { t.level_step = 0.05f; }), "level:+0.05"},
        {changed(of_kind(TargetKind::LevelStep), [](BindingTarget& t) { t.level_step = -0.1f; }), "level:-0.1"},
        {changed(of_kind(TargetKind::Weapon), [](BindingTarget& t) { t.weapon_slot = 2; }), "weapon:2"},
        {changed(of_kind(TargetKind::Weapon), [](BindingTarget& t) { t.weapon_mode = config::WeaponMode::Next; }),
         "weapon:next"},
        {changed(of_kind(TargetKind::Weapon), [](BindingTarget& t) { t.weapon_mode = config::WeaponMode::Prev; }),
         "weapon:prev"},
        {changed(action("JUMP"), [](BindingTarget& t) { t.tap = t.toggle = true; }), "tap:JUMP"},
        {changed(action("JUMP"),
                 [](BindingTarget& t) {
                     t.short_ = t.toggle = true;
                     // A window of 0 to 80 ms is set, yet the expected text is plain "short:JUMP":
                     // the formatter leaves the window out.
                     t.from_ms = 0;
                     t.to_ms = 80;
                 }),
         "short:JUMP"},
        {changed(action("JUMP"), [](BindingTarget& t) { t.hold = t.toggle = true; }), "hold:JUMP"},
        {changed(action("JUMP"), [](BindingTarget& t) { t.toggle = true; }), "toggle:JUMP"},
    };
    for (const auto& [target, text] : rows) EXPECT_EQ(format_binding_target(target).view(), text);
}

TEST(TargetText, describe_target_walks_the_pad_and_key_records) {
    // The first field picks the record's kind: 2 is a pad input, 3 a key, and 1 and 7 yield no
    // text. In a pad record the second field is the input kind and the floats carry its value, so
    // a button index arrives as 6.0f and a stick as x and y.
    const OutputRecord records[] = {
        {1, 0, 0, 0},                                   // not a target: skipped
        {2, 0, 6.0f, 0},                                // pad button A
        {2, 3, 1.0f, 0.0f},                             // left stick right
        {2, 0, 31.0f, 0},                               // a bit no row has
        {3, 0xABCD0000u | F21, 0, 0},                   // a key in the low half
        {7, 0, 0, 0},
    };
    // The cursor keeps its place between calls. One call passes over records that are no target
    // and stops after the next that is, so six records give four texts.
    OutputRecordCursor cursor{records};
    std::vector<std::string> texts;
    while (auto text = describe_target(cursor)) texts.emplace_back(text->view());
    EXPECT_EQ(texts, (std::vector<std::string>{"pad:A", "pad:LS_RIGHT", "pad:?", "key:F21"}));
    // Asking again at the end still gives nothing, so a loop may stop at the first empty result.
    EXPECT_FALSE(describe_target(cursor).has_value());
}

// ---- chain and key lists --------------------------------------------------------

TEST(BindingHelpers, pushing_a_layer_moves_it_to_the_front_once) {
    // Sections are numbered in file order, a = 0 to d = 3, and the chains below hold these
    // numbers. Moving "c" in {0, 1, 2} takes 2 out of its place and puts it first, giving {2, 0,
    // 1}; the others keep their order, and an unknown name changes nothing.
    config::Config config = config::parse_config("[a]\n[b]\n[c]\n[d]\n").config;
    struct Row {
        SectionChain chain;
        const char* name;
        SectionChain after;
    } rows[] = {
        {{0, 1, 2}, "c", {2, 0, 1}},
        {{0, 1, 2}, "a", {0, 1, 2}},
        {{0, 1, 2}, "d", {3, 0, 1, 2}},  // not in the chain yet: it grows by one
        {{0, 1, 2}, "nowhere", {0, 1, 2}},
        {{}, "b", {1}},
    };
    for (Row& r : rows) EXPECT_EQ(move_section_to_front(config.sections, r.chain, r.name), r.after) << r.name;
}

TEST(BindingHelpers, drop_wheel_keys_keeps_the_others_in_order) {
    Vec<KeyCode> keys = {'W', config::KEY_WHEEL_UP, 'A', config::KEY_WHEEL_DOWN};
    // The result is the list's length before the drop, not the number dropped: 4 here with two
    // keys left, and 2 below where nothing goes.
    EXPECT_EQ(drop_wheel_keys(keys), 4u);
    EXPECT_EQ(keys, (Vec<KeyCode>{'W', 'A'}));
    Vec<KeyCode> none = {0x102, 0xFF};  // neighbours of the wheel codes stay
    EXPECT_EQ(drop_wheel_keys(none), 2u);
    EXPECT_EQ(none.size(), 2u);
}

TEST(BindingHelpers, sort_key_pairs_orders_ties_by_the_second_value) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs = {{3, 1}, {1, 9}, {3, 0}, {1, 2}, {2, 5}};
    sort_key_pairs(pairs);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {1, 9}, {2, 5}, {3, 0}, {3, 1}}));
}

TEST(BindingHelpers, toggle_targets_yields_only_toggle_targets) {
    config::Config config = config::parse_config("[foot]\nE = toggle:DUCK JUMP toggle:key:F21\nF = JUMP DUCK\n").config;
    // A reference into config, which has to stay alive as long as the bindings and their targets
    // are used.
    const auto& bindings = config.sections[0].bindings;
    Vec<BindingTarget> copies = toggle_targets(bindings[0].targets).copies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(format_binding_target(copies[0]).view(), "toggle:DUCK");
    // The toggle prefix goes in front of the key target's own one, so a toggled key keeps both.
    EXPECT_EQ(format_binding_target(copies[1]).view(), "toggle:key:F21");
    EXPECT_TRUE(toggle_targets(bindings[0].targets).any());
    EXPECT_FALSE(toggle_targets(bindings[1].targets).any());
    EXPECT_EQ(toggle_targets(bindings[1].targets).next(), nullptr);
    // Unlike toggle_targets, the clone keeps the plain JUMP between the two toggles, hence three.
    EXPECT_EQ(clone_targets(bindings[0].targets).size(), 3u);
}

// ---- configuration queries --------------------------------------------------------

TEST(BindingHelpers, menu_extra_option_key) {
    // The query works in two steps: [native] tells which key carries the menu action, here F23,
    // then [menu] is searched for a key whose sole target is a plain key:F23. In the first row Q
    // is passed over, and X wins over Y because it comes first.
    const std::string native = "[native]\nF23 = GAME_MENU_EXTRA_OPTION\n";
    struct Row {
        std::string ini;
        std::optional<KeyCode> key;
    } rows[] = {
        {native + "[menu]\nQ = JUMP\nX = key:F23\nY = key:F23\n", 'X'},
        {native + "[menu]\nX = tap:key:F23\n", std::nullopt},
        {native + "[menu]\nX = toggle:key:F23\n", std::nullopt},
        {native + "[menu]\nX = key:F23 JUMP\nZ = key:F23\n", 'Z'},  // one target only
        {native + "[menu]\nX = key:F22\n", std::nullopt},
        {native + "[foot]\nX = key:F23\n", std::nullopt},  // no [menu]
        {"[menu]\nX = key:F23\n", std::nullopt},            // no native binding
    };
    for (const Row& r : rows)
        EXPECT_EQ(menu_extra_option_key(config::parse_config(r.ini).config), r.key) << r.ini;
}

// Both wheel queries' answers for one state: the found flags and keys come from
// find_wheel_zoom_keys, the two zooms from wheel_zoom_action.
struct Zoom {
    bool up_found;
    KeyCode up;
    bool down_found;
    KeyCode down;
    WheelZoom up_zoom;
    WheelZoom down_zoom;
};

Zoom zoom_of(const config::Config& config, std::string_view state, bool aim) {
    SectionChain chain = build_section_chain(config.sections, state, aim);
    WheelZoomKeys keys = find_wheel_zoom_keys(config, chain);
    // The values fill Zoom in the order its fields are declared. The up and down halves have the
    // same types, so swapping them would compile and only show as wrong keys.
    return {keys.up_found,
            keys.up,
            keys.down_found,
            keys.down,
            wheel_zoom_action(config, chain, config::KEY_WHEEL_UP, "VEH_SELECT_PREV_WEAPON", "SNIPER_ZOOM_IN_SECONDARY"),
            wheel_zoom_action(config, chain, config::KEY_WHEEL_DOWN, "VEH_SELECT_NEXT_WEAPON",
                              "SNIPER_ZOOM_OUT_SECONDARY")};
}

TEST(BindingHelpers, wheel_zoom_in_the_default_file) {
    // The expected keys come from the default ini itself, so changing its wheel or zoom bindings
    // can change the results here.
    const config::Config config = config::parse_config(config::DEFAULT_INI).config;
    Zoom aim = zoom_of(config, "foot", true);
    EXPECT_TRUE(aim.up_found);
    EXPECT_EQ(aim.up, F17);
    EXPECT_TRUE(aim.down_found);
    EXPECT_EQ(aim.down, F18);
    EXPECT_FALSE(aim.up_zoom.on);  // on foot the wheel is no vehicle weapon select

    // In the car the answers swap places: no wheel key is found for up, but the vehicle weapon
    // select leads to the same F17 and F18 that aiming on foot finds.
    Zoom car = zoom_of(config, "car", false);
    EXPECT_FALSE(car.up_found);
    EXPECT_TRUE(car.up_zoom.on);
    EXPECT_EQ(car.up_zoom.key, F17);
    EXPECT_TRUE(car.down_zoom.on);
    EXPECT_EQ(car.down_zoom.key, F18);

    Zoom foot = zoom_of(config, "foot", false);
    EXPECT_FALSE(foot.up_found);
    EXPECT_FALSE(foot.down_found);
}

// A refused zoom can still report its key: {false, F17} when that key also carries JUMP, {false,
// 'Z'} when it lies outside F13..F24. Callers therefore have to look at on before using key. The
// rows with {} expect a default WheelZoom, with no key filled in.
TEST(BindingHelpers, wheel_zoom_refusals) {
    const std::string zoom = "[native]\nF17 = SNIPER_ZOOM_IN_SECONDARY\n";
    const std::string vehicle = "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON\n";
    struct Row {
        const char* name;
        std::string ini;
        WheelZoom expected;
    } rows[] = {
        {"the plain case", zoom + vehicle, {true, F17}},
        {"K carries another native action", zoom + "F17 = JUMP\n" + vehicle, {false, F17}},
        {"K carries a second zoom", zoom + "F17 = SNIPER_ZOOM_OUT_SECONDARY\n" + vehicle, {true, F17}},
        {"the wheel key bound in [passenger]", zoom + vehicle + "[passenger : vehicle]\nWheelUp = JUMP\n", {}},
        {"a second target", zoom + "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON JUMP\n", {}},
        {"a factor", zoom + "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON*0.5\n", {}},
        {"tap:", zoom + "[vehicle]\nWheelUp = tap:VEH_SELECT_PREV_WEAPON\n", {}},
        {"another action", zoom + "[vehicle]\nWheelUp = VEH_SELECT_NEXT_WEAPON\n", {}},
        {"K outside F13..F24", "[native]\nZ = SNIPER_ZOOM_IN_SECONDARY\n" + vehicle, {false, 'Z'}},
        {"no native zoom", vehicle, {}},
        {"Key = decides", zoom + "[vehicle]\nWheelUp =\n[common]\nWheelUp = VEH_SELECT_PREV_WEAPON\n", {}},
    };
    for (const Row& r : rows) {
        config::Config config = config::parse_config(r.ini).config;
        // The chain is built for "car" in all rows, yet a WheelUp in [passenger] is enough to
        // refuse the zoom. In the last row the empty WheelUp in [vehicle] counts as the binding,
        // so the one in [common] is not used.
        SectionChain chain = build_section_chain(config.sections, "car", false);
        WheelZoom got = wheel_zoom_action(config, chain, config::KEY_WHEEL_UP, "VEH_SELECT_PREV_WEAPON",
                                          "SNIPER_ZOOM_IN_SECONDARY");
        EXPECT_EQ(got.on, r.expected.on) << r.name;
        EXPECT_EQ(got.key, r.expected.key) << r.name;
    }
}

// For WheelUp, F21 is passed over because it carries JUMP natively, then F17 qualifies with
// SNIPER_ZOOM_IN and ends the search before F18, which is a zoom key too.
TEST(BindingHelpers, find_wheel_zoom_keys_takes_the_first_qualifying_key_target) {
    config::Config config =
        config::parse_config(
            "[native]\nF18 = SNIPER_ZOOM_OUT_SECONDARY\nF21 = JUMP\nF17 = SNIPER_ZOOM_IN\n"
            "[foot]\nWheelUp = key:F21 key:F17 key:F18\nWheelDown = key:F21\n[common]\nWheelDown = key:F18\n")
            .config;
    SectionChain chain = build_section_chain(config.sections, "foot", false);
    WheelZoomKeys keys = find_wheel_zoom_keys(config, chain);
    EXPECT_TRUE(keys.up_found);
    EXPECT_EQ(keys.up, F17);
    EXPECT_FALSE(keys.down_found);  // [foot] decides, and F21 is no zoom
}

// ---- fishing ------------------------------------------------------------------------

std::vector<std::uint32_t> read_ticks(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> reads) {
    // One slot per action, indexed by action number. A slot left at 0 means never read, not read
    // at tick 0: in the wrap row at tick 5 the hook action's 0 would otherwise be 5 ticks old and
    // set FISHING_HOOK_READ.
    std::vector<std::uint32_t> ticks(config::ACTION_COUNT, 0);
    // The index is unchecked, so the action numbers in the rows have to be below ACTION_COUNT.
    for (auto [action, tick] : reads) ticks[action] = tick;
    return ticks;
}

// The age is an unsigned 32-bit difference, so it survives the counter's wrap: 5 - 0xFFFFFFF2 is
// 19 and still counts, 5 - 0xFFFFFFF0 is 21 and does not. FISHING_ON needs all three cast actions
// recent and FISHING_LEANING both lean actions, while the hook flag can be set without FISHING_ON.
TEST(Fishing, read_flags_count_reads_within_twenty_ticks_across_a_wrap) {
    struct Row {
        const char* name;
        std::vector<std::uint32_t> ticks;
        std::uint32_t tick;
        std::uint32_t flags;
    } rows[] = {
        {"nothing read", read_ticks({}), 100, 0},
        {"the cast set", read_ticks({{0x28C, 90}, {0x292, 80}, {0x293, 100}}), 100, FISHING_ON},
        {"one cast action too old", read_ticks({{0x28C, 90}, {0x292, 79}, {0x293, 100}}), 100, 0},
        {"across the wrap", read_ticks({{0x28C, 0xFFFFFFF5}, {0x292, 3}, {0x293, 0xFFFFFFF2}}), 5, FISHING_ON},
        {"past the wrap by 21", read_ticks({{0x28C, 0xFFFFFFF0}, {0x292, 3}, {0x293, 3}}), 5, 0},
        {"hook and leaning", read_ticks({{0x28F, 7}, {0x295, 6}, {0x296, 5}}), 7, FISHING_HOOK_READ | FISHING_LEANING},
        {"one lean only", read_ticks({{0x295, 6}}), 7, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(fishing_read_flags(r.ticks, r.tick), r.flags) << r.name;
}

// The armed call with a hook read marks the cast at 1000. Leaning then starts at 1100, so 1499 is
// 399 ms and too short, and 1500 completes the 400 ms. Once hooked, the state holds beyond the 6 s
// limit, as the call at 9000 shows. In the second row the hook read at 1300 clears the window and
// the lean at 1500 opens a new one: 1899 is 399 ms in, 1901 is past it.
TEST(Fishing, hooked_after_a_hook_read_and_400_ms_of_leaning_within_6_s_of_the_cast) {
    constexpr std::uint32_t ON = FISHING_ON, HOOK = FISHING_ON | FISHING_HOOK_READ,
                            LEAN = FISHING_ON | FISHING_LEANING, BOTH = HOOK | FISHING_LEANING;
    struct Call {
        std::uint64_t now;
        std::uint32_t flags;
        bool armed;
        bool hooked;
    };
    struct Row {
        const char* name;
        std::vector<Call> calls;
    } rows[] = {
        {"hook, then only leaning for 400 ms",
         {{1000, HOOK, true, false}, {1100, LEAN, false, false}, {1499, LEAN, false, false},
          {1500, LEAN, false, true}, {9000, LEAN, false, true}}},
        {"a hook read in the leaning window starts it over",
         {{1000, HOOK, true, false}, {1100, LEAN, false, false}, {1300, BOTH, false, false},
          {1500, LEAN, false, false}, {1899, LEAN, false, false}, {1901, LEAN, false, true}}},
        {"past 6 s from the cast", {{1000, HOOK, true, false}, {7100, LEAN, false, false}, {7600, LEAN, false, false}}},
        {"no cast without the hook latch", {{1000, ON, true, false}, {1100, LEAN, false, false}, {1600, LEAN, false, false}}},
        {"leaving the minigame forgets it",
         {{1000, HOOK, true, false}, {1100, LEAN, false, false}, {1200, 0, false, false}, {1600, LEAN, false, false}}},
    };
    for (const Row& r : rows) {
        // A new state for each row, shared by that row's calls: the cast, the hook latch and the
        // leaning time live in it.
        FishingState f;
        for (const Call& c : r.calls)
            EXPECT_EQ(fishing_hooked(f, c.now, c.flags, c.armed), c.hooked) << r.name << " at " << c.now;
    }
}

TEST(Fishing, the_reel_turns_one_notch_at_its_pace_and_keeps_the_stick_150_ms) {
    FishingState f;
    const float sixth = 3.14159265f / 6;
    auto stick = fishing_reel_stick(f, 1000, 120, false);
    // Has to stop the test on failure, since the stick is dereferenced below.
    ASSERT_TRUE(stick.has_value());
    // A notch is spread over 100 ms, and the first call, with no earlier time to measure from,
    // counts as 16 ms.
    const float per_call = sixth * 16 / 100;  // 0.0838 rad
    // A notch up turns the stick by a negative angle: -pi/6 is queued, and the first call already
    // takes one step off it.
    EXPECT_NEAR(f.reel_pending, -sixth + per_call, 1e-6);
    float angle = f.reel_angle;
    EXPECT_NEAR(angle, 2 * 3.14159265f - per_call, 1e-5);  // wrapped into 0..2pi
    EXPECT_NEAR(stick->x, std::cos(angle), 1e-6);
    EXPECT_NEAR(stick->y, std::sin(angle), 1e-6);
    std::uint64_t now = 1000;
    int calls = 1;
    // Relies on the last, shorter step leaving exactly 0.0f pending. The limit on calls below ends
    // the loop should that never happen.
    while (f.reel_pending != 0.0f) {
        now += 16;
        float before = f.reel_angle;
        ASSERT_TRUE(fishing_reel_stick(f, now, 0, false).has_value());
        // The remainder folds the difference into -pi..pi, so a step across the 0/2pi seam is not
        // taken for nearly a full turn.
        float turned = std::remainder(before - f.reel_angle, 2 * 3.14159265f);
        EXPECT_LE(turned, per_call + 1e-6);
        ASSERT_LT(++calls, 10);
    }
    // 0.5236 / 0.0838 is 6.25: six full steps and one for the rest, the first of them made before
    // the loop.
    EXPECT_EQ(calls, 7);  // pi/6 in steps of 0.0838
    EXPECT_TRUE(fishing_reel_stick(f, now + 149, 0, false).has_value());
    // The 150 ms run from the last call that turned the reel. The call at now + 149 returns the
    // stick but does not prolong it.
    EXPECT_FALSE(fishing_reel_stick(f, now + 150, 0, false).has_value());
}

TEST(Fishing, hooked_reel_notches_are_quarter_turns_capped_per_call) {
    FishingState f;
    fishing_reel_stick(f, 1000, -240, true);  // two notches down: +pi, at most 0.45 rad now
    // Two notches lengthen the queue, not the pace: the first call still turns pi/2 * 16 / 100,
    // about 0.251 rad, which is under the cap.
    EXPECT_NEAR(f.reel_angle, 3.14159265f / 2 * 16 / 100, 1e-6);
    fishing_reel_stick(f, 1100, 0, true);
    // 100 ms later the pace alone would allow a full quarter turn of 1.571 rad, so the cap of 0.45
    // applies and the angle reaches about 0.701.
    EXPECT_NEAR(f.reel_angle, 3.14159265f / 2 * 16 / 100 + 0.45f, 1e-5);
}

}  // namespace
}  // namespace mx::controls
