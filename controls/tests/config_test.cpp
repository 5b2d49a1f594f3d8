/*
 * Feeds small configuration texts to parse_config and compares the resulting sections, options,
 * native bindings and exact problem messages with expected values, then checks the lookups that
 * work on a parsed config. The expected problem order reflects how parsing runs: groups are
 * collected over the whole file first, then the lines are read in file order, and section parents
 * are checked last. Results are flattened to short strings, so one comparison covers parent,
 * binding order and target order together. The size tests build their text in loops, and their
 * expected line numbers are worked out from that layout, so adding or removing a generated line
 * shifts them. The query tests skip the parser and build their bindings by hand, which lets them
 * use names the parser would have changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "controls/config/config.h"
#include "controls/config/grammar.h"
#include "controls/config/key_facts.h"
#include "controls/tests/describe_config.h"

namespace mx::config {
namespace {

using testing::describe_section;
using testing::describe_sections;

// Turns the recorded problems into standard strings so a whole list can be compared at once. Order
// and duplicates are kept, so a test fails when a message is missing, repeated or out of place.
std::vector<std::string> problems_of(const ParsedConfig& parsed) {
    std::vector<std::string> out;
    for (const String& p : parsed.problems) out.emplace_back(p.view());
    return out;
}

// One row of the parser table. Text, sections and problems are checked together, so a row that is
// about bindings also proves that its text raises no unexpected problem.
struct Scenario {
    const char* name;
    std::string_view text;
    const char* sections;  // describe_sections of the result
    std::vector<std::string> problems;
};

// Each row: a small file, the sections it gives with parents and bindings,
// and its exact problem list.
const Scenario SCENARIOS[] = {
    {"empty_file", "", "", {}},
    {"comments_are_cut_at_the_first_hash",
     "[foot]\nW = JUMP # jump\n# S = DUCK\nS = A#B\n   # indented comment\n",
     "foot : common: W=JUMP S=A",
     {}},
    {"a_semicolon_is_ordinary_text", "[foot]\nW = JUMP;DUCK\n", "foot : common: W=",
     {"line 2: bad action name JUMP;DUCK"}},
    {"reopened_section_keeps_its_bindings_and_takes_the_new_parent",
     "[foot]\nW = JUMP\n[vehicle]\n[foot : vehicle]\nS = DUCK\n",
     "foot : vehicle: W=JUMP S=DUCK | vehicle : common:",
     {}},
    {"sections_reopened_in_turn_replace_only_their_own_bindings",
     "[a]\nW = JUMP\n[b]\nW = DUCK\n[a]\nW = SPRINT\nS = COVER\n[b]\nS = ATTACK\nW = RELOAD\n[b]\nW =\n",
     "a : common: W=SPRINT S=COVER | b : common: W= S=ATTACK",
     {}},
    {"names_parents_and_actions_of_any_length_read_back",
     "[abcdefg]\nW = ABCDEFG ABCDEFGH LONG_ACTION_NAME_OF_MANY_BYTES\n[abcdefgh : abcdefg]\n"
     "[x : a_parent_name_that_no_section_has]\n",
     "abcdefg : common: W=ABCDEFG,ABCDEFGH,LONG_ACTION_NAME_OF_MANY_BYTES | abcdefgh : abcdefg: | "
     "x : a_parent_name_that_no_section_has:",
     {"[x]: parent [a_parent_name_that_no_section_has] does not exist"}},
    {"a_dash_or_empty_parent_part_means_no_parent", "[aim : -]\n[menu :]\n[map]\n",
     "aim: | menu: | map : common:",
     {}},
    {"common_has_no_parent_unless_a_header_gives_one", "[common]\n[foot]\n[common : foot]\n",
     "common : foot: | foot : common:",
     {}},
    {"section_names_keep_their_case", "[Foot]\nW = JUMP\n[foot]\nW = DUCK\n",
     "Foot : common: W=JUMP | foot : common: W=DUCK",
     {}},
    {"a_declared_parent_must_exist", "[x : nowhere]\n[y]\n",
     "x : nowhere: | y : common:",
     {"[x]: parent [nowhere] does not exist"}},
    {"a_reopened_section_gets_common_and_it_is_checked", "[x : y]\n[y : -]\n[x]\n",
     "x : common: | y:",
     {"[x]: parent [common] does not exist"}},
    {"parents_are_checked_byte_for_byte", "[x : Foot]\n[foot]\n",
     "x : Foot: | foot : common:",
     {"[x]: parent [Foot] does not exist"}},
    {"a_groups_line_without_equals_is_reported_by_both_passes", "[groups]\nLS_UP MOVE_UD\n", "",
     {"line 2: expected @name = targets", "line 2: expected key = targets"}},
    {"lines_skipped_on_the_way_to_a_header_are_counted",
     "[foot]\nW = JUMP[\nS = DUCK\n\t[groups\n\n[groups]\nG\n", "foot : common: W= S=DUCK",
     {"line 7: expected @name = targets", "line 2: bad action name JUMP[", "line 4: expected key = targets",
      "line 7: expected key = targets"}},
    {"crlf_lines_count_like_lf_lines", "[foot]\r\nW = JUMP\r\n\r\nFoo = DUCK\r\nS\r\n",
     "foot : common: W=JUMP",
     {"line 4: unknown key Foo", "line 5: expected key = targets"}},
    {"a_binding_before_the_first_header", "\nW = JUMP\n[foot]\n", "foot : common:",
     {"line 2: binding outside a section"}},
    {"an_unknown_key_drops_the_line_without_reading_targets", "[foot]\nFoo = BAD!\n", "foot : common:",
     {"line 2: unknown key Foo"}},
    {"a_bad_word_is_left_out_and_the_others_stay", "[foot]\nW = JUMP BADNAME!, DUCK\n",
     "foot : common: W=JUMP,DUCK",
     {"line 2: bad action name BADNAME!"}},
    {"a_later_line_for_a_key_replaces_its_targets_in_place", "[foot]\nW = JUMP\nS = DUCK\nW = MOVE_UD*-1\n",
     "foot : common: W=MOVE_UD*-1 S=DUCK",
     {}},
    {"an_empty_value_binds_nothing_and_hides_the_parents_binding",
     "[common]\nW = JUMP\n[heli]\nW = DUCK\nW =\n",
     "common: W=JUMP | heli : common: W=",
     {}},
    {"a_line_of_only_bad_words_still_replaces_the_binding", "[foot]\nW = JUMP\nW = BAD!\n",
     "foot : common: W=",
     {"line 3: bad action name BAD!"}},
    {"groups_expand_in_place_and_may_use_earlier_groups",
     "[foot]\nW = @STICK hold:@jumps\n[groups]\n@jumps = JUMP tap:DUCK\nSTICK = @JUMPS MOVE_UD*-1\n",
     "foot : common: W=JUMP,tap:DUCK,MOVE_UD*-1,hold:JUMP,hold:tap:DUCK",
     {}},
    {"a_group_sees_only_the_groups_above_it", "[groups]\n@A = @B JUMP\n@B = DUCK\n[foot]\nW = @A @B\n",
     "foot : common: W=JUMP,DUCK",
     {"line 2: unknown group @B"}},
    {"the_first_group_of_a_name_wins", "[groups]\n@G = JUMP\n@@g = DUCK BAD!\n[foot]\nW = @G\n",
     "foot : common: W=JUMP",
     {"line 3: bad action name BAD!"}},
    {"group_problems_come_first_then_lines_then_parents",
     "[x : nowhere]\nFoo = JUMP\n[groups]\n@G = BAD!\n[foot]\nW = @missing\n",
     "x : nowhere: | foot : common: W=",
     {"line 4: bad action name BAD!", "line 2: unknown key Foo", "line 6: unknown group @missing",
      "[x]: parent [nowhere] does not exist"}},
    {"special_sections_make_no_section_and_ignore_their_parent_part",
     "[options : foot]\nW = JUMP\n[mouse : -]\nsensitivity = 99\n[native : x]\n[groups : y]\n",
     "",
     {"line 2: unknown option W", "line 4: sensitivity: expected a number 0.05-10"}},
    {"special_names_are_exact", "[Options]\nW = JUMP\n", "Options : common: W=JUMP", {}},
    {"one_byte_is_no_header", "[\n[]\nW = JUMP\n", " : common: W=JUMP",
     {"line 1: expected key = targets"}},
    {"a_byte_order_mark_is_dropped", "\xEF\xBB\xBF[foot]\nW = JUMP\n", "foot : common: W=JUMP", {}},
    {"only_one_byte_order_mark_is_dropped", "\xEF\xBB\xBF\xEF\xBB\xBF[foot]\nW = JUMP\n", "",
     {"line 1: expected key = targets", "line 2: binding outside a section"}},
};

// Carries no state of its own; every row is parsed from scratch, so rows can be reordered or run
// alone.
class ParseScenario : public ::testing::TestWithParam<Scenario> {};

// Sections and problems are both non-fatal checks, so a failing row shows both differences. As an
// example of the expansion a row expects, "W = @STICK hold:@jumps" puts the targets of STICK first
// and then repeats hold: before each target of jumps, giving hold:JUMP and hold:tap:DUCK.
TEST_P(ParseScenario, gives_the_sections_and_problems) {
    const Scenario& s = GetParam();
    ParsedConfig parsed = parse_config(s.text);
    EXPECT_EQ(describe_sections(parsed.config), s.sections);
    EXPECT_EQ(problems_of(parsed), s.problems);
}

// The row name becomes the last part of the test name, so GoogleTest needs it to be unique in the
// table and made of letters, digits and underscores; a space or dash there is rejected.
INSTANTIATE_TEST_SUITE_P(Config, ParseScenario, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Pins the values that hold when the file sets nothing. Changing a default in the code must be
// matched here.
TEST(ParseConfig, empty_text_gives_the_code_defaults) {
    ParsedConfig parsed = parse_config("");
    EXPECT_TRUE(parsed.config.sections.empty());
    EXPECT_EQ(parsed.config.options.tap_ms, 120u);
    EXPECT_EQ(parsed.config.options.pressure_key, std::optional<KeyCode>(0xA4));
    EXPECT_FALSE(parsed.config.options.aim_key.has_value());
    EXPECT_EQ(parsed.config.mouse.aim_sensitivity, 0.7f);
    EXPECT_TRUE(parsed.config.native_bindings.empty());
}

TEST(ParseConfig, options_and_mouse_lines_reach_their_readers_and_a_bad_line_keeps_the_earlier_value) {
    ParsedConfig parsed = parse_config(
        "[options]\naim_key = Mouse2\ntap_ms = 150\ntap_ms = soon\n[mouse]\ncamera = look\ncamera = Native\n");
    EXPECT_EQ(parsed.config.options.aim_key, std::optional<KeyCode>(0x02));
    EXPECT_EQ(parsed.config.options.tap_ms, 150u);
    EXPECT_EQ(parsed.config.mouse.camera, CameraMode::Look);
    EXPECT_EQ(problems_of(parsed),
              (std::vector<std::string>{"line 4: tap_ms: expected milliseconds",
                                        "line 7: camera: expected native, direct, look or off"}));
}

// Without dropping the mark, the first line would not start with a bracket, so [options] would not
// open and aim_key would be read as a binding outside a section.
TEST(ParseConfig, a_byte_order_mark_no_longer_hides_the_first_header) {
    ParsedConfig parsed = parse_config("\xEF\xBB\xBF[options]\naim_key = Mouse2\n");
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parsed.config.options.aim_key, std::optional<KeyCode>(0x02));
}

// Writes the bindings as action:key in stored order, separated by spaces, so order and duplicates
// show up in the comparison.
std::string describe_natives(const Config& config) {
    std::string s;
    for (const NativeBinding& b : config.native_bindings) {
        if (!s.empty()) s += " ";
        s += std::string(b.action.view()) + ":" + testing::key_text(b.key);
    }
    return s;
}

// INPUT_INPUT_dive becomes DIVE because the prefix is removed repeatedly, while input_duck keeps
// its lower-case prefix and ends as INPUT_DUCK. Key names ignore case, so "space" adds to Space,
// and the second JUMP is kept as a duplicate. The text literal is split before the last "e", since
// a hex escape would otherwise take that letter as another digit.
TEST(ParseConfig, native_lines_add_one_binding_per_word) {
    ParsedConfig parsed = parse_config(
        "[native]\n"
        "Space = JUMP input_duck, INPUT_INPUT_dive\n"
        "Foo = PICKUP\n"
        "F14 =\n"
        "space = JUMP stra\xC3\x9F" "e\n");
    // INPUT_ goes only in upper case and before upper-casing; upper case is Unicode's.
    EXPECT_EQ(describe_natives(parsed.config),
              "JUMP:Space INPUT_DUCK:Space DIVE:Space JUMP:Space STRASSE:Space");
    // The F14 line has no words, so it adds no binding and is no problem either; the unknown key
    // is the one line reported.
    EXPECT_EQ(problems_of(parsed), (std::vector<std::string>{"line 3: unknown key Foo"}));
}

// The effect depends on position: JUMP:Space above the option is dropped, while ENTER:F below it
// is added to what the option set.
TEST(ParseConfig, a_keybind_option_replaces_the_native_lines_above_it) {
    ParsedConfig parsed = parse_config("[native]\nSpace = JUMP\n[options]\nkeybind = DUCK:LCtrl\n[native]\nF = ENTER\n");
    EXPECT_EQ(describe_natives(parsed.config), "DUCK:LCtrl ENTER:F");
}

// Many distinct sections and groups: lookups must find each one, also after
// the indexes have grown many times.
TEST(ParseConfig, many_sections_and_groups_are_each_found) {
    // Groups go first because a group sees just those above it, although sections could use them
    // from anywhere in the file.
    std::string text = "[groups]\n";
    for (int i = 0; i < 3000; ++i) text += "@g" + std::to_string(i) + " = A" + std::to_string(i) + "\n";
    // Each section names the next one as parent, so nearly every parent is declared before its
    // section exists. This works because parents are checked after the whole file has been read.
    for (int i = 0; i < 3000; ++i) text += "[s" + std::to_string(i) + " : s" + std::to_string(i + 1) + "]\n";
    // Both headers reopen existing sections, so the count stays at 3000. The mixed @G and @g
    // spellings also make the group lookup ignore case among thousands of names.
    text += "[s1500]\nW = @G2999 @g0\n[s0 : -]\nW = @G1500\n";
    ParsedConfig parsed = parse_config(text);
    ASSERT_EQ(parsed.config.sections.size(), 3000u);
    // Sections keep the order of their first header, so index 1500 is s1500 even though it was
    // reopened at the end of the file.
    EXPECT_EQ(describe_section(parsed.config.sections[1500]), "s1500 : common: W=A2999,A0");
    EXPECT_EQ(describe_section(parsed.config.sections[0]), "s0: W=A1500");
    // Only the last section names a parent that is missing; s1500 fell back to common.
    EXPECT_EQ(problems_of(parsed), (std::vector<std::string>{"[s1500]: parent [common] does not exist",
                                                            "[s2999]: parent [s3000] does not exist"}));
}

// @G1 = @G0 @G0 and so on would double to 2^40 targets.
std::string doubling_groups(int count) {
    // Makes count groups, G0 to G(count-1), where Gi stands on line i + 2 and would hold 2^i
    // targets. The callers derive their expected line numbers from this layout, header line
    // included.
    std::string text = "[groups]\n@G0 = JUMP\n";
    for (int i = 1; i < count; ++i)
        text += "@G" + std::to_string(i) + " = @G" + std::to_string(i - 1) + " @G" + std::to_string(i - 1) + "\n";
    return text;
}

TEST(ParseConfig, a_line_past_the_target_limit_is_left_out) {
    ParsedConfig parsed = parse_config(doubling_groups(41) +
                                       "[foot]\nW = @G12\nS = @G40 DUCK\nS = @G11 @g11 DUCK\n");
    // G12 (line 14) is the first with 4096 targets; G13 would have 8192, so it
    // is not defined, G14 finds no G13, and the groups after it are empty.
    EXPECT_EQ(problems_of(parsed), (std::vector<std::string>{
                                       "line 15: more than 4096 targets; the line is left out",
                                       "line 16: unknown group @G13",
                                       "line 16: unknown group @G13",
                                       "line 46: more than 4096 targets; the line is left out",
                                   }));
    // Fatal checks, because the lines below index into these lists and would read past the end if
    // one were shorter.
    ASSERT_EQ(parsed.config.sections.size(), 1u);
    const auto& bindings = parsed.config.sections[0].bindings;
    ASSERT_EQ(bindings.size(), 2u);
    // A list of exactly the limit is accepted: G12 brings 2^12 = 4096 targets.
    EXPECT_EQ(bindings[0].targets.size(), MAX_LIST_TARGETS);
    EXPECT_EQ(testing::describe_binding(bindings[1]), "S=DUCK");  // the refused line changed nothing
}

TEST(ParseConfig, targets_stop_at_the_file_wide_limit_words_and_group_copies_alike) {
    // G0..G11 make 1 + 2 + 4 + ... + 2048 = 4095 targets; then each W line 2048.
    std::string text = doubling_groups(12) + "[foot]\n";
    const int first_line = 15;
    const int lines = 20;
    // Every W line replaces the one before, yet each still uses up the limit: it counts targets
    // made, not targets kept.
    for (int i = 0; i < lines; ++i) text += "W = @G11\n";
    // What is left of the limit still takes a word, exactly up to it.
    const std::size_t left = (MAX_FILE_TARGETS - 4095) % 2048;
    // Guards the arithmetic of the test: 32768 - 4095 = 28673, which is 14 lines of 2048 and one
    // target over. If either limit or group size changes, this stops the test before its
    // expectations become meaningless.
    ASSERT_EQ(left, 1u);
    text += "S = JUMP\nA = DUCK\n";
    ParsedConfig parsed = parse_config(text);
    const int fitting = static_cast<int>((MAX_FILE_TARGETS - 4095) / 2048);
    // Some W lines must be refused, or the test would not reach the limit before the S line.
    ASSERT_LT(fitting, lines);
    std::vector<std::string> expected;
    for (int i = fitting; i < lines; ++i)
        expected.push_back("line " + std::to_string(first_line + i) +
                           ": the file makes more than 32768 targets; the line is left out");
    expected.push_back("line " + std::to_string(first_line + lines + 1) +
                       ": the file makes more than 32768 targets; the line is left out");
    EXPECT_EQ(problems_of(parsed), expected);
    const auto& bindings = parsed.config.sections[0].bindings;
    ASSERT_EQ(bindings.size(), 2u);  // the refused A line made no binding
    // The fourteenth W line still stands, since the refused ones after it did not replace or empty
    // the binding.
    EXPECT_EQ(bindings[0].targets.size(), 2048u);
    EXPECT_EQ(testing::describe_binding(bindings[1]), "S=JUMP");
}

// The 1000 lines without an equals sign and the one bad action name make 1001 problems. The count
// covers them all, while the stored list stops at its limit, so the two must not be used for each
// other.
TEST(ParseConfig, past_the_record_limit_problems_are_only_counted) {
    std::string text = "[foot]\n";
    for (int i = 0; i < 1000; ++i) text += "x\n";
    text += "W = " + std::string(1000, 'A') + "!\n";
    ParsedConfig parsed = parse_config(text);
    EXPECT_EQ(parsed.problem_count, 1001u);
    ASSERT_EQ(parsed.problems.size(), PROBLEM_RECORD_LIMIT);
    EXPECT_EQ(parsed.problems.back().view(), "line " + std::to_string(PROBLEM_RECORD_LIMIT + 1) + ": expected key = targets");
    ParsedConfig long_word = parse_config("[foot]\nW = " + std::string(1000, 'A') + "!\n");
    ASSERT_EQ(long_word.problems.size(), 1u);
    // The three extra bytes are the dots added after the cut, so a stored text can be slightly
    // longer than the limit itself. The cut falls inside the run of A, which is why the closing
    // exclamation mark is gone.
    EXPECT_EQ(long_word.problems[0].size(), PROBLEM_TEXT_LIMIT + 3);
    EXPECT_TRUE(long_word.problems[0].view().ends_with("AAA...")) << long_word.problems[0].view();
}

// ---- Queries -----------------------------------------------------------------

Vec<NativeBinding> natives(std::initializer_list<std::pair<std::string_view, KeyCode>> pairs) {
    // Builds bindings without the parser, so names are neither upper-cased nor stripped of a
    // prefix. That is what allows rows with lower-case or empty actions.
    Vec<NativeBinding> out;
    for (const auto& [action, key] : pairs) {
        NativeBinding b;
        b.action = String(action);
        b.key = key;
        out.push_back(std::move(b));
    }
    return out;
}

// F17 is the key asked about in the tables below; F18 carries bindings that must not affect the
// answer.
constexpr KeyCode F17 = 0x80;
constexpr KeyCode F18 = 0x81;

// One action other than zoom is enough for true, whatever else the key carries. Zoom means
// starting with SNIPER_ZOOM_, trailing underscore included, so SNIPER_ZOOM without it counts as
// another action. Callers must pass upper-case names, since a lower-case zoom action is not
// recognised.
TEST(Queries, has_native_binding_is_true_when_the_key_carries_more_than_zoom) {
    struct Case {
        const char* name;
        Vec<NativeBinding> bindings;
        bool expected;
    };
    const Case cases[] = {
        {"no binding on the key", natives({{"PICKUP", F18}}), false},
        {"only zoom on the key", natives({{"SNIPER_ZOOM_IN_SECONDARY", F17}, {"SNIPER_ZOOM_OUT", F17}}), false},
        {"zoom and another action", natives({{"SNIPER_ZOOM_IN_SECONDARY", F17}, {"PICKUP", F17}}), true},
        {"the prefix alone is zoom", natives({{"SNIPER_ZOOM_", F17}}), false},
        {"shorter than the prefix", natives({{"SNIPER_ZOOM", F17}}), true},
        {"the prefix is compared in upper case", natives({{"sniper_zoom_in", F17}}), true},
        {"an empty action", natives({{"", F17}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(has_native_binding(c.bindings, F17), c.expected) << c.name;
}

// The facts of a key are bits joined over all its lines: AIM_LT and FIRE_RT on the same key set
// both side bits. A side bit needs a pressure action as well as the suffix, so DRIVE_LT sets
// neither the pressure bit nor the left one.
TEST(Queries, key_facts_gather_every_native_line_of_the_key) {
    struct Case {
        const char* name;
        Vec<NativeBinding> bindings;
        std::uint8_t expected;  // the facts of F17
    };
    // Any action that is not zoom sets both bits, so the rows below build on this pair; a key with
    // zoom alone has just KEY_NATIVE.
    const std::uint8_t NATIVE = KEY_NATIVE | KEY_NATIVE_NOT_ZOOM;
    const std::uint8_t PRESSURE = NATIVE | KEY_PRESSURE;
    const Case cases[] = {
        {"no line on the key", natives({{"PICKUP", F18}}), 0},
        {"only zoom on the key", natives({{"SNIPER_ZOOM_IN_SECONDARY", F17}, {"SNIPER_ZOOM_OUT", F17}}), KEY_NATIVE},
        {"zoom then another action", natives({{"SNIPER_ZOOM_IN", F17}, {"PICKUP", F17}}), NATIVE},
        {"the wheel", natives({{"OPEN_WHEEL_MENU", F17}}), NATIVE | KEY_OPENS_WHEEL},
        {"the wheel's name is exact", natives({{"OPEN_WHEEL_MENU_X", F17}}), NATIVE},
        {"a pressure action on neither side", natives({{"ATTACK", F17}}), PRESSURE},
        {"a left pressure action", natives({{"AIM_LT", F17}}), PRESSURE | KEY_PRESSURE_LT},
        {"both sides from two lines", natives({{"AIM_LT", F17}, {"FIRE_RT", F17}}),
         PRESSURE | KEY_PRESSURE_LT | KEY_PRESSURE_RT},
        {"a side suffix outside the pressure list", natives({{"DRIVE_LT", F17}}), NATIVE},
    };
    for (const Case& c : cases) {
        Config config;
        config.native_bindings = c.bindings;
        // The pressure rows depend on these names, which must be in place before the facts are
        // made. ATTACK has no side suffix and so gives pressure without a side.
        for (const char* name : {"ATTACK", "AIM_LT", "FIRE_RT"}) config.pressure_actions.push_back(Name(name));
        const KeyFacts facts = make_key_facts(config);
        EXPECT_EQ(facts.of(F17), c.expected) << c.name;
        // The gathered bit and the direct search answer the same question in two ways. Checking
        // them on every row keeps them from drifting apart when the zoom rule changes in one
        // place.
        EXPECT_EQ(facts.has(F17, KEY_NATIVE_NOT_ZOOM), has_native_binding(c.bindings, F17)) << c.name;
    }
}

// A key beyond the covered range reads as having no facts, even for 0xFFFF, so callers need no
// range check of their own. KEY_WHEEL_UP is in range and gives 0 simply because nothing is bound
// to it.
TEST(Queries, key_facts_cover_the_wheel_keys_and_nothing_past_them) {
    Config config;
    config.native_bindings = natives({{"JUMP", KEY_WHEEL_DOWN}, {"JUMP", 0x20}});
    const KeyFacts facts = make_key_facts(config);
    EXPECT_TRUE(facts.has(KEY_WHEEL_DOWN, KEY_NATIVE));
    EXPECT_TRUE(facts.has(0x20, KEY_NATIVE));
    EXPECT_EQ(facts.of(KEY_WHEEL_UP), 0);
    EXPECT_EQ(facts.of(KEY_WHEEL_DOWN + 1), 0);
    EXPECT_EQ(facts.of(0xFFFF), 0);
}

// With two JUMP lines the earlier one, 0x20, wins over 0x46. Case and a trailing space both
// matter, and no match gives null, as does an empty list, so the result must be checked before
// use.
TEST(Queries, find_native_binding_takes_the_first_exact_match) {
    Vec<NativeBinding> bindings = natives({{"JUMP", 0x20}, {"DUCK", 0xA2}, {"JUMP", 0x46}});
    const NativeBinding* jump = find_native_binding(bindings, "JUMP");
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->key, 0x20);
    EXPECT_EQ(find_native_binding(bindings, "jump"), nullptr);
    EXPECT_EQ(find_native_binding(bindings, "JUMP "), nullptr);
    EXPECT_EQ(find_native_binding({}, "JUMP"), nullptr);
}

// A name matches as a whole: SCRIPT is not found although SCRIPT_LT starts with it. An empty list
// contains nothing, not even the empty name.
TEST(Queries, contains_name_compares_byte_for_byte) {
    Vec<Name> names{Name("SCRIPT_LT"), Name("CONTEXT_RT")};
    EXPECT_TRUE(contains_name(names, "CONTEXT_RT"));
    EXPECT_FALSE(contains_name(names, "context_rt"));
    EXPECT_FALSE(contains_name(names, "SCRIPT"));
    EXPECT_FALSE(contains_name(std::span<const Name>(), ""));
}

}  // namespace
}  // namespace mx::config
