/*
 * Checks parse_targets by turning the targets it appends into text and comparing that text, or the
 * exact error message, with tables of words. check_rows drives the parser over such a table, and
 * build_groups first makes the group list that words with an @ refer to. Since the comparison is
 * on text, a target field takes part in it only when describe writes it. The last two tests call
 * the helpers for the time window directly, with input the tables do not cover.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "controls/config/targets.h"

#include "controls/tests/describe.h"

namespace mx::config {
namespace {

using testing::hex;
using testing::number;

// The two stick kinds carry an x value and the other kinds a bit number, so only the accessor that
// fits pad_kind is called. The y value is added by the caller for every kind: pad:ls_up becomes
// "pad 3 x0 y-1" and pad:A becomes "pad 0 bit6 y0".
std::string describe_pad_value(const BindingTarget& t) {
    bool stick = t.pad_kind == PadInputKind::LeftStick || t.pad_kind == PadInputKind::RightStick;
    std::string s = stick ? "x" : "bit";
    s += stick ? number(t.pad_x()) : std::to_string(t.pad_bit());
    return s;
}

// One target as a line of text: kind and payload, then window and flags.
std::string describe(const BindingTarget& t) {
    std::string s;
    // There is no default case, so a kind without a case here would leave s empty and show only
    // its window and flags. A new TargetKind needs its own case before rows can test it.
    switch (t.kind) {
    case TargetKind::ActionByName:
        // The value is always written, also when the word gave none: JUMP shows as "*1". The words
        // level and inf both end up as an infinite value and show as "*inf".
        s = "action " + std::string(t.action_name.view()) + " *" + number(t.value);
        break;
    case TargetKind::ActionByIndex:
        s = "index " + std::to_string(t.action_index);
        break;
    case TargetKind::PadInput:
        // The kind is written as its enum number, so reordering PadInputKind changes the expected
        // strings of the pad rows.
        s = "pad " + std::to_string(static_cast<unsigned>(t.pad_kind)) + " " + describe_pad_value(t) +
            " y" + number(t.pad_y);
        break;
    case TargetKind::KeyAlias:
        s = "key " + hex(t.alias_key);
        break;
    case TargetKind::Layer:
        s = "layer " + std::string(t.layer_name.view());
        break;
    case TargetKind::LevelStep:
        s = "level " + number(t.level_step);
        break;
    case TargetKind::Weapon:
        // weapon_slot is read only when the mode is neither Next nor Prev, so a slot left over
        // beside those modes would not show.
        s = t.weapon_mode == WeaponMode::Next   ? "weapon next"
            : t.weapon_mode == WeaponMode::Prev ? "weapon prev"
                                                : "weapon " + std::to_string(t.weapon_slot);
        break;
    }
    // A window of 0-0 means that no window was given. Testing both ends keeps windows that start
    // at 0: short(0-80) has from_ms 0 but to_ms 80, and is written as "(0-80)".
    if (t.from_ms != 0 || t.to_ms != 0) {
        s += " (";
        s += std::to_string(t.from_ms);
        s += "-";
        s += std::to_string(t.to_ms);
        s += ")";
    }
    // The flags come out in this fixed order, whatever order the word and a group member set them
    // in. Expected strings must follow it: hold: on a tap member reads "tap hold".
    if (t.tap) s += " tap";
    if (t.short_) s += " short";
    if (t.hold) s += " hold";
    if (t.toggle) s += " toggle";
    return s;
}

// Joins the targets from index `from` to the end, which lets check_rows leave out its sentinel at
// index 0. When nothing was appended the result is an empty string, as the @EMPTY row expects.
std::string describe(const Vec<BindingTarget>& targets, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < targets.size(); ++i) {
        // Compared with `from` and not with 0, so that the text does not begin with a separator
        // when earlier targets are skipped.
        if (i > from) s += "; ";
        s += describe(targets[i]);
    }
    return s;
}

// The groups of a [groups] section, built the way the file builds them:
// each line sees only the lines above it.
struct GroupLine {
    const char* name;
    std::vector<const char*> words;
};

// Appends one group per line to `groups` and returns the parser's messages in the order they
// occurred. A word that fails does not end its line: FWD loses @LATER but still gets RELOAD.
std::vector<std::string> build_groups(const std::vector<GroupLine>& lines, Vec<BindingGroup>& groups) {
    std::vector<std::string> problems;
    for (const GroupLine& line : lines) {
        Vec<BindingTarget> targets;
        for (const char* word : line.words) {
            // The span is taken again for each word, and the line's own group is not in it yet, so
            // a line can refer neither to itself nor to a later one.
            Result<void> r = parse_targets(word, groups.span(), targets);
            if (!r) problems.emplace_back(r.error().text());
        }
        // The group is added even when it has no words or some of them failed, so references to
        // EMPTY and FWD still find a group.
        groups.push_back(BindingGroup{line.name, TargetList(std::move(targets))});
    }
    return problems;
}

// The order of the lines matters. NEST must stand below LT, because @lt is resolved while NEST is
// parsed, and FWD must stand above LATER so that its reference fails. The second lt holds RELOAD,
// so a lookup that took the last match instead of the first would show in the text of @LT.
const std::vector<GroupLine> GROUP_FIXTURE = {
    {"LT", {"JUMP", "DUCK"}},
    {"TAPPY", {"tap(0-650):key:F15"}},
    {"MIXED", {"tap:JUMP", "hold:DUCK", "toggle:SPRINT", "short(10-20):ATTACK"}},
    {"EMPTY", {}},
    {"NEST", {"@lt", "pad:A"}},
    {"FWD", {"@LATER", "RELOAD"}},
    {"LATER", {"COVER"}},
    {"lt", {"RELOAD"}},  // a second group of the same name: references find the first
};

struct Row {
    const char* word;
    const char* expected;  // the targets the word appends, or "!" and the message
};

// A sentinel target sits in the list before every word: a good word appends
// behind it without touching it, a bad word appends nothing.
void check_rows(const std::vector<Row>& rows, std::span<const BindingGroup> groups) {
    for (const Row& row : rows) {
        Vec<BindingTarget> out;
        BindingTarget sentinel;
        sentinel.action_name = "SENTINEL";
        out.push_back(sentinel);
        Result<void> r = parse_targets(row.word, groups, out);
        // The "!" keeps an error apart from target text, so a message can never match a row that
        // expects targets. Index 1 skips the sentinel.
        std::string got = r ? describe(out, 1) : std::string("!").append(r.error().text());
        EXPECT_EQ(got, row.expected) << "word " << row.word;
        // Only the name of the sentinel was set, so "*1" also shows the default value of a new
        // target.
        EXPECT_EQ(describe(out[0]), "action SENTINEL *1") << "word " << row.word;
        // After a success the text already shows how many targets were added. After an error the
        // text is the message, so the size has to be checked separately.
        if (!r) {
            EXPECT_EQ(out.size(), 1u) << "word " << row.word;
        }
    }
}

TEST(BindingTargets, words_give_their_targets_or_the_exact_message) {
    // Some rows fix the order of the checks. INPUT_ is removed once and only in capitals:
    // INPUT_INPUT_JUMP gives INPUT_JUMP, and input_jump keeps its prefix. toggle:tap(5-1):JUMP
    // reports the combination and not the bad times, so the combination is tested first.
    // tap:hold:JUMP has no such message: what follows tap: is read as an action name, and
    // hold:JUMP is not one. In tap(5-4294967296), the end is one more than 32 unsigned bits can
    // hold.
    const std::vector<Row> rows = {
        // actions and values
        {"JUMP", "action JUMP *1"},
        {"jump", "action JUMP *1"},
        {"INPUT_JUMP", "action JUMP *1"},
        {"input_jump", "action INPUT_JUMP *1"},
        {"INPUT_INPUT_JUMP", "action INPUT_JUMP *1"},
        {"ID_34B", "action ID_34B *1"},
        {"MOVE_UD*-1", "action MOVE_UD *-1"},
        {"MOVE_UD*+0.5", "action MOVE_UD *0.5"},
        {"MOVE_UD*2.5e-1", "action MOVE_UD *0.25"},
        {"VEH_ACCELERATE*level", "action VEH_ACCELERATE *inf"},
        {"JUMP*inf", "action JUMP *inf"},
        {"JUMP*infinity", "action JUMP *inf"},
        {"JUMP*Level", "!bad value in JUMP*Level"},
        {"JUMP*", "!bad value in JUMP*"},
        {"JUMP*x", "!bad value in JUMP*x"},
        {"JUMP*1*2", "!bad value in JUMP*1*2"},
        {"JUMP*nan", "!bad value in JUMP*nan"},
        {"JUMP*NaN", "!bad value in JUMP*NaN"},
        {"JUMP*-inf", "!bad value in JUMP*-inf"},
        {"JUMP*-infinity", "!bad value in JUMP*-infinity"},
        {"*level", "!bad action name *level"},
        {"*2", "!bad action name *2"},
        {"INPUT_", "!bad action name INPUT_"},
        {"JU-MP", "!bad action name JU-MP"},
        {"JU.MP*2", "!bad action name JU.MP*2"},
        {"x*y", "!bad value in x*y"},  // the value is read before the name
        // tap, short, hold
        {"tap:key:F19", "key 0x82 tap"},
        {"tap:JUMP", "action JUMP *1 tap"},
        {"tap(350-470):JUMP", "action JUMP *1 (350-470) tap"},
        {"tap(+5-9):JUMP", "action JUMP *1 (5-9) tap"},
        {"tap(470-350):JUMP", "!bad tap times in tap(470-350):JUMP (tap(from-to): in ms, from < to)"},
        {"tap(5-5):JUMP", "!bad tap times in tap(5-5):JUMP (tap(from-to): in ms, from < to)"},
        {"tap(-5):JUMP", "!bad tap times in tap(-5):JUMP (tap(from-to): in ms, from < to)"},
        {"tap(5):JUMP", "!bad tap times in tap(5):JUMP (tap(from-to): in ms, from < to)"},
        {"tap(5-):JUMP", "!bad tap times in tap(5-):JUMP (tap(from-to): in ms, from < to)"},
        {"tap(5-4294967296):JUMP", "!bad tap times in tap(5-4294967296):JUMP (tap(from-to): in ms, from < to)"},
        {"tap(350-470)JUMP", "!bad action name tap(350-470)JUMP"},
        {"tap(1-2):", "!bad action name "},
        {"short:JUMP", "action JUMP *1 short"},
        {"short(0-80):key:F21", "key 0x84 (0-80) short"},
        {"short(9-3):JUMP", "!bad short times in short(9-3):JUMP (short(from-to): in ms, from < to)"},
        {"hold:JUMP*level", "action JUMP *inf hold"},
        {"hold:pad:LT", "pad 1 bit0 y0 hold"},
        {"tap:hold:JUMP", "!bad action name hold:JUMP"},
        {"tap:short:JUMP", "!bad action name short:JUMP"},
        {"short:tap(1-2):JUMP", "!bad action name tap(1-2):JUMP"},
        {"hold:tap:JUMP", "!hold: does not combine with tap:/short:/toggle: (hold:tap:JUMP)"},
        {"hold:hold:JUMP", "!hold: does not combine with tap:/short:/toggle: (hold:hold:JUMP)"},
        {"hold:short(0-5):JUMP", "!hold: does not combine with tap:/short:/toggle: (hold:short(0-5):JUMP)"},
        {"hold:toggle:JUMP", "!hold: does not combine with tap:/short:/toggle: (hold:toggle:JUMP)"},
        // toggle
        {"toggle:JUMP", "action JUMP *1 toggle"},
        {"toggle:layer:radio", "layer radio toggle"},
        {"toggle:tap:JUMP", "!toggle: does not combine with tap:/short:/hold: (toggle:tap:JUMP)"},
        {"toggle:short(0-5):JUMP", "!toggle: does not combine with tap:/short:/hold: (toggle:short(0-5):JUMP)"},
        {"toggle:tap(5-1):JUMP", "!toggle: does not combine with tap:/short:/hold: (toggle:tap(5-1):JUMP)"},
        {"toggle:hold:JUMP", "!toggle: does not combine with tap:/short:/hold: (toggle:hold:JUMP)"},
        {"toggle:toggle:JUMP", "!toggle: does not combine with tap:/short:/hold: (toggle:toggle:JUMP)"},
        {"toggle:JU.MP", "!bad action name JU.MP"},  // the inner word's message
        {"toggle:level:0", "!bad level step in level:0 (level:+0.05 or level:-0.05)"},
        // layers
        {"layer:Radio_2", "layer radio_2"},
        {"layer:a-b", "layer a-b"},
        {"layer:ra.dio", "!bad layer name in layer:ra.dio"},
        {"layer:", "!bad layer name in layer:"},
        {"tap:layer:radio", "!bad action name layer:radio"},
        // weapons
        {"weapon:NEXT", "weapon next"},
        {"weapon:prev", "weapon prev"},
        {"weapon:+3", "weapon 3"},
        {"weapon:03", "weapon 3"},
        {"weapon:9", "weapon 9"},
        {"weapon:0", "!bad weapon target weapon:0 (weapon:1 to weapon:9, weapon:next, weapon:prev)"},
        {"weapon:10", "!bad weapon target weapon:10 (weapon:1 to weapon:9, weapon:next, weapon:prev)"},
        {"weapon:+", "!bad weapon target weapon:+ (weapon:1 to weapon:9, weapon:next, weapon:prev)"},
        {"weapon:", "!bad weapon target weapon: (weapon:1 to weapon:9, weapon:next, weapon:prev)"},
        {"weapon:-1", "!bad weapon target weapon:-1 (weapon:1 to weapon:9, weapon:next, weapon:prev)"},
        {"weapon:next2", "!bad weapon target weapon:next2 (weapon:1 to weapon:9, weapon:next, weapon:prev)"},
        // level steps
        {"level:+0.05", "level 0.05"},
        {"level:++0.05", "level 0.05"},
        {"level:-1", "level -1"},
        {"level:1", "level 1"},
        {"level:0", "!bad level step in level:0 (level:+0.05 or level:-0.05)"},
        {"level:-0", "!bad level step in level:-0 (level:+0.05 or level:-0.05)"},
        {"level:1.5", "!bad level step in level:1.5 (level:+0.05 or level:-0.05)"},
        {"level:-1.01", "!bad level step in level:-1.01 (level:+0.05 or level:-0.05)"},
        {"level:inf", "!bad level step in level:inf (level:+0.05 or level:-0.05)"},
        {"level:nan", "!bad level step in level:nan (level:+0.05 or level:-0.05)"},
        {"level:", "!bad level step in level: (level:+0.05 or level:-0.05)"},
        // keys and pad inputs
        {"key:Space", "key 0x20"},
        {"key:Foo", "!unknown key Foo"},
        {"tap:key:Nope", "!unknown key Nope"},
        {"pad:ls_up", "pad 3 x0 y-1"},
        {"pad:A", "pad 0 bit6 y0"},
        {"pad:LS-UP", "!unknown pad input LS-UP"},
        {"pad:", "!unknown pad input "},
        // an unknown group
        {"@Nope", "!unknown group @Nope"},
        {"hold:@Nope", "!unknown group @Nope"},
    };
    // The group list is empty here, so each word that refers to a group must end in the unknown
    // group message.
    check_rows(rows, {});
}

TEST(BindingTargets, group_references_expand_members_with_the_words_timing) {
    Vec<BindingGroup> groups;
    std::vector<std::string> problems = build_groups(GROUP_FIXTURE, groups);
    // Flags of the word are added to those of the member and none is removed, so tap(5-9):@MIXED
    // leaves ATTACK with both tap and short. The window is replaced as a whole by tap or short:
    // (10-20) becomes (5-9), and a plain tap: on TAPPY clears (0-650). Through a group, flags can
    // meet that one word refuses, such as tap and hold.
    const std::vector<Row> rows = {
        {"@LT", "action JUMP *1; action DUCK *1"},
        {"@lt", "action JUMP *1; action DUCK *1"},
        {"hold:@LT", "action JUMP *1 hold; action DUCK *1 hold"},
        {"toggle:@LT", "action JUMP *1 toggle; action DUCK *1 toggle"},
        // the member's own window stays unless the word has tap or short
        {"@TAPPY", "key 0x7e (0-650) tap"},
        {"hold:@TAPPY", "key 0x7e (0-650) tap hold"},
        {"tap:@TAPPY", "key 0x7e tap"},
        {"short(5-9):@TAPPY", "key 0x7e (5-9) tap short"},
        {"tap(5-9):@MIXED",
         "action JUMP *1 (5-9) tap; action DUCK *1 (5-9) tap hold; action SPRINT *1 (5-9) tap toggle; "
         "action ATTACK *1 (5-9) tap short"},
        {"hold:@MIXED",
         "action JUMP *1 tap hold; action DUCK *1 hold; action SPRINT *1 hold toggle; "
         "action ATTACK *1 (10-20) short hold"},
        {"toggle:@MIXED",
         "action JUMP *1 tap toggle; action DUCK *1 hold toggle; action SPRINT *1 toggle; "
         "action ATTACK *1 (10-20) short toggle"},
        {"@EMPTY", ""},
        {"@NEST", "action JUMP *1; action DUCK *1; pad 0 bit6 y0"},
        {"@FWD", "action RELOAD *1"},
        {"@L", "!unknown group @L"},
        {"@", "!unknown group @"},
    };
    check_rows(rows, groups.span());
}

TEST(BindingTargets, a_group_cannot_refer_to_a_later_group) {
    Vec<BindingGroup> groups;
    std::vector<std::string> problems = build_groups(GROUP_FIXTURE, groups);
    // Comparing the whole list also shows that every other word of the fixture parses, among them
    // @lt in NEST, which refers upwards.
    EXPECT_EQ(problems, std::vector<std::string>{"unknown group @LATER"});
}

TEST(BindingTargets, window_prefix_splits_at_the_first_close) {
    // The input is what follows the opening parenthesis. The split needs a ")" directly followed
    // by ":" and takes the first such pair, so the second "):" stays in the rest of the word.
    auto parts = split_window_prefix("350-470):key:F19):x");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->first, "350-470");
    EXPECT_EQ(parts->second, "key:F19):x");
    // Without the colon there is no split. That is why the table expects tap(350-470)JUMP to be
    // reported as a bad action name and not as bad times.
    EXPECT_FALSE(split_window_prefix("350-470)JUMP").has_value());
}

TEST(BindingTargets, press_window_trims_its_numbers) {
    // The second argument is the text between the parentheses, with spaces at both ends and around
    // the dash, so each number has to be trimmed on both sides.
    Result<PressWindow> w = parse_press_window("short( 0 - 80 ):JUMP", " 0 - 80 ", "short");
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.value().from_ms, 0u);
    EXPECT_EQ(w.value().to_ms, 80u);
}

}  // namespace
}  // namespace mx::config
