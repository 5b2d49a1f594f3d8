/*
 * Pins the built-in configuration text down to fixed expectations, so an edit to a binding, group,
 * option or setting usually needs a matching edit here. Most tests read one shared parse result,
 * made on first use and never changed, so they can run in any order or alone. Records are turned
 * into short text by the describe helpers and compared as strings. What the parse result no longer
 * shows is checked another way: groups through extra lines appended to a copy of the text, line
 * counts by scanning the raw text. The last three tests compare characters, not meaning: the
 * allowed character set, the CRLF copy and the source file on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "controls/config/grammar.h"
#include "controls/tests/describe_config.h"
#include "default_ini.h"
#include "default_ini_crlf.h"

namespace mx::config {
namespace {

using testing::describe_binding;
using testing::describe_header;
using testing::key_text;

const ParsedConfig& parsed_default() {
    // The static keeps the result alive until the program ends, so references and section pointers
    // taken from it stay valid in every test.
    static const ParsedConfig parsed = parse_config(DEFAULT_INI);
    return parsed;
}

// Matches the bare name without the parent, so "foot" finds the section whose header reads "foot :
// common". An unknown name gives null, which callers must check before use.
const ConfigSection* section_named(std::string_view name) {
    for (const ConfigSection& s : parsed_default().config.sections)
        if (s.name.view() == name) return &s;
    return nullptr;
}

TEST(DefaultIni, parses_without_a_problem_line) {
    // The problems are copied into plain strings so that a failure prints the offending lines
    // themselves, not just how many there were.
    std::vector<std::string> problems;
    for (const String& p : parsed_default().problems) problems.emplace_back(p.view());
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// The sections in file order with their parents, and the keys each binds.
TEST(DefaultIni, has_its_twenty_sections_in_order_with_their_parents_and_keys) {
    // The whole list is compared at once, so a missing, extra, renamed or moved section fails, and
    // so does a changed key order within one. An empty key column, as for motorbike, means the
    // section has a parent but binds nothing itself.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"common", "P Tab CapsLock V E"},
        {"foot : common", "W S A D E X Mouse3 R G H WheelUp WheelDown 1 2 3 4 5 6 7 8 9 Left"},
        {"aim", "A D WheelUp WheelDown V X"},
        {"pool_ball", "W S A D"},
        {"pool_cue", "W A S D"},
        {"wheel", "Q E Mouse1 R F Mouse2 WheelUp WheelDown"},
        {"vehicle : common", "W S A D Num8 Num5 WheelUp WheelDown Q E Comma Period H"},
        {"radio", "WheelUp WheelDown Mouse1 R Mouse2"},
        {"radio_episodes", "WheelUp WheelDown"},
        {"talk", "Mouse1 Mouse2"},
        {"radio_tabs", "WheelUp WheelDown"},
        {"car : vehicle", "Num8 Num5"},
        {"motorbike : vehicle", ""},
        {"bicycle : vehicle", "W Q"},
        {"boat : vehicle", "A D"},
        {"heli : vehicle", "A D E Num8 Num5 Num4 Num6 WheelUp WheelDown LShift LCtrl"},
        {"plane : vehicle", "A D E Num8 Num5 Num4 Num6 WheelUp WheelDown LShift LCtrl"},
        {"passenger : vehicle", "G A D LShift LCtrl"},
        {"menu", "Tab Q Esc Backspace Mouse2 Enter Mouse1 WheelUp WheelDown"},
        {"map", "WheelUp WheelDown Mouse3 Mouse4 Mouse5"},
    };
    std::vector<std::pair<std::string, std::string>> actual;
    for (const ConfigSection& s : parsed_default().config.sections) {
        std::string keys;
        for (const KeyBinding& b : s.bindings) {
            // The space goes in only before a second or later key, so bicycle gives "W Q" with
            // nothing trailing.
            if (!keys.empty()) keys += ' ';
            keys += key_text(b.key);
        }
        actual.emplace_back(describe_header(s), keys);
    }
    EXPECT_EQ(actual, expected);
}

// One binding of each target form the file uses, exactly.
TEST(DefaultIni, binds_each_target_form_as_written) {
    // The right column is the text describe_binding produces after parsing, with the targets
    // joined by commas. A key bound to no target ends at the equals sign, as in "S=".
    const std::pair<const char*, const char*> cases[] = {
        {"common", "P=key:Esc"},
        {"foot", "E=short(0-80):key:F21,short(115-195):key:F22,hold:key:F22"},
        {"foot", "X=tap:key:Tab"},
        {"foot", "WheelUp=weapon:prev"},
        {"foot", "7=weapon:7"},
        {"foot", "Left=key:F15,layer:radio"},
        {"aim", "D=PARACHUTE_TURN_LR,PARACHUTE_TURN_RIGHT_ONLY,LOCKPICK_LEFT_LR,MOVE_LR,MOVE_RIGHT_ONLY,"
                "SCRIPT_LEFT_AXIS_X,FRONTEND_AXIS_X,SPORTS_LEFT_AXIS_X,FRONTEND_NAV_RIGHT,GAME_MENU_STICK_RIGHT,"
                "SCRIPTED_FLY_LR,MINIGAME_MOVE_LR,MINIGAME_ROTATE_LEFT_STICK_X,INSPECT_LR,ID_290,ID_302*0.35"},
        {"aim", "WheelUp=key:F17,tap:key:F19"},
        {"pool_ball", "A=ID_2FF*-1,ID_2FE*0.01"},
        {"pool_cue", "S="},
        {"vehicle", "W=LOCKPICK_LEFT_UD*-1,VEH_ACCELERATE*level,VEH_CAR_ACCELERATE*level"},
        {"vehicle", "Num5=pad:LS_DOWN"},
        {"vehicle", "Q=toggle:key:F15,toggle:layer:radio"},
        {"vehicle", "Comma=tap(0-650):key:F15,tap(350-470):HUD_QUICK_SELECT_AUDIO_SELECTION_PREV"},
        {"heli", "Num6=VEH_FLY_ROLL_LR,VEH_FLY_ROLL_RIGHT_ONLY,VEH_PLANE_ROLL_LR,VEH_PLANE_ROLL_RIGHT_ONLY,"
                 "VEH_MOVE_LR,MOVE_LR"},
        {"heli", "LCtrl="},
        {"map", "WheelDown="},
        {"menu", "Esc=key:LCtrl"},
    };
    for (const auto& [section, binding] : cases) {
        const ConfigSection* s = section_named(section);
        // Stops the test here, since the loop below dereferences the pointer.
        ASSERT_NE(s, nullptr) << section;
        // The key is whatever stands before the first equals sign: "7=weapon:7" gives "7".
        std::string key(std::string_view(binding).substr(0, std::string_view(binding).find('=')));
        // Stays empty when the section does not bind the key itself, and then cannot equal the
        // expected text. Keys of the parent are not searched.
        std::string found;
        for (const KeyBinding& b : s->bindings)
            if (key_text(b.key) == key) found = describe_binding(b);
        EXPECT_EQ(found, binding) << section;
    }
}

// The groups are gone after parsing, so each is reached through a binding
// appended to the file; the member counts are those of the [groups] lines.
TEST(DefaultIni, defines_its_twenty_eight_groups) {
    // The first and last members are in describe_target's form, so a scale is part of the text:
    // "ID_291*-1" and "ID_291" are different ends. Together with the count they catch a group that
    // was cut short or extended, but not a swap in its middle.
    struct Group {
        const char* name;
        std::size_t members;
        const char* first;
        const char* last;
    };
    const Group groups[] = {
        {"A", 23, "JUMP", "CONTEXT_ACTION_ALT"},
        {"B", 20, "CONTEXT_B", "VEH_PUBLIC_TRANSPORT_EMERGENCY_STOP_ON_DOOR"},
        {"X", 23, "RELOAD", "DANCE_FLOURISH"},
        {"Y", 18, "ENTER", "RACE_QUIT"},
        {"LB", 9, "OPEN_WHEEL_MENU", "POI_CYCLE_PREV"},
        {"RB", 12, "COVER", "POI_CYCLE_NEXT"},
        {"LS", 2, "SPRINT", "FRONTEND_LS"},
        {"RS", 8, "LOOK_BEHIND", "STUNT_JUMP_CANCEL_CINEMATIC_CAMERA"},
        {"UP", 10, "FRONTEND_UP", "FRONTEND_MAP_NAV_UP"},
        {"DOWN", 10, "FRONTEND_DOWN", "FRONTEND_MAP_NAV_DOWN"},
        {"LEFT", 15, "FRONTEND_LEFT", "WEAPON_HOMING_NEW_TARGET"},
        {"RIGHT", 19, "FRONTEND_RIGHT", "VEH_ROOF"},
        {"LT", 17, "AIM", "SCRIPTED_FLY_ZUP"},
        {"RT", 23, "ATTACK", "SCRIPTED_FLY_ZDOWN"},
        {"LS_UP", 17, "PARACHUTE_PITCH_UD*-1", "ID_291*-1"},
        {"LS_DOWN", 17, "PARACHUTE_PITCH_UD", "ID_291"},
        {"LS_LEFT", 15, "PARACHUTE_TURN_LR*-1", "ID_290*-1"},
        {"LS_RIGHT", 15, "PARACHUTE_TURN_LR", "ID_290"},
        {"STEER_LEFT", 8, "LOCKPICK_LEFT_LR*-1", "MOVE_LEFT_ONLY"},
        {"STEER_RIGHT", 8, "LOCKPICK_LEFT_LR", "MOVE_RIGHT_ONLY"},
        {"LEAN_FORWARD", 4, "VEH_MOVE_UD*-1", "MOVE_UP_ONLY"},
        {"LEAN_BACK", 4, "VEH_MOVE_UD", "MOVE_DOWN_ONLY"},
        {"PITCH_DOWN", 6, "VEH_FLY_PITCH_UD*-1", "MOVE_UD*-1"},
        {"PITCH_UP", 6, "VEH_FLY_PITCH_UD", "MOVE_UD"},
        {"ROLL_LEFT", 6, "VEH_FLY_ROLL_LR*-1", "MOVE_LR*-1"},
        {"ROLL_RIGHT", 6, "VEH_FLY_ROLL_LR", "MOVE_LR"},
        {"ACCEPT", 4, "FRONTEND_ACCEPT", "SKIP_CUTSCENE"},
        {"BACK", 4, "FRONTEND_CANCEL", "CELLPHONE_CANCEL"},
    };
    std::string text(DEFAULT_INI);
    text += "[probe : -]\n";
    // One W line for each group in the table. A name the parser did not know would add a problem
    // line of its own, so the single problem expected below shows that all of these were found.
    for (const Group& g : groups) text += std::string("W = @") + g.name + "\n";
    // A 29th name is no group.
    text += "S = @LS_FORWARD\n";
    ParsedConfig parsed = parse_config(text);
    ASSERT_EQ(parsed.problems.size(), 1u);
    // With N line feeds in the default text, the probe header is line N + 1, the W lines start at
    // N + 2, and the S line follows the last of them. For N = 100 and 28 groups the W lines are
    // 102 to 129 and the S line is 130, which is 100 + 2 + 28. This holds only while the default
    // text ends in a line feed.
    const auto probe_line = std::count(DEFAULT_INI.begin(), DEFAULT_INI.end(), '\n') + 2 + std::size(groups);
    EXPECT_EQ(parsed.problems[0].view(), "line " + std::to_string(probe_line) + ": unknown group @LS_FORWARD");

    // Each W line replaces the last, so read them one at a time.
    for (const Group& g : groups) {
        // The probe section is appended last, so it is the back of the section list, and its
        // single W line is binding 0.
        ParsedConfig one = parse_config(std::string(DEFAULT_INI) + "[probe : -]\nW = @" + g.name + "\n");
        ASSERT_TRUE(one.problems.empty()) << g.name;
        const auto& targets = one.config.sections.back().bindings[0].targets;
        // Must stop the test on a mismatch, because the next two checks index the first and last
        // target.
        ASSERT_EQ(targets.size(), g.members) << g.name;
        EXPECT_EQ(testing::describe_target(targets[0]), g.first) << g.name;
        EXPECT_EQ(testing::describe_target(targets[targets.size() - 1]), g.last) << g.name;
    }
    // The same count straight from the text: every key line under [groups].
    std::size_t defined = 0;
    bool in_groups = false;
    for (std::string_view rest = DEFAULT_INI; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        // The extra one steps over the line feed. The text must therefore end in one, or the last
        // step would run past its end.
        rest.remove_prefix(line.size() + 1);
        // Each header line decides anew, so the next section's header ends the count. The
        // comparison is exact: a header with inner spaces or a trailing comment would not open the
        // groups.
        if (line.starts_with('[')) in_groups = line == "[groups]";
        else if (in_groups && line.starts_with('@')) ++defined;
    }
    EXPECT_EQ(defined, std::size(groups));
}

TEST(DefaultIni, has_479_native_pairs_and_one_action_on_two_keys) {
    const Vec<NativeBinding>& natives = parsed_default().config.native_bindings;
    EXPECT_EQ(natives.size(), 479u);
    // Sets of key names make a pair that is listed twice with the same key count once; only an
    // action on different keys reaches a size above one.
    std::map<std::string, std::set<std::string>> keys_of;
    for (const NativeBinding& b : natives) keys_of[std::string(b.action.view())].insert(key_text(b.key));
    std::map<std::string, std::set<std::string>> on_two_keys;
    for (const auto& [action, keys] : keys_of)
        if (keys.size() > 1) on_two_keys[action] = keys;
    // The parentheses around the map keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(on_two_keys, (std::map<std::string, std::set<std::string>>{{"SPECIAL_ABILITY", {"CapsLock", "F14"}}}));
    // The pad's RB actions would be held whenever the right mouse button aims.
    EXPECT_EQ(keys_of.count("SELECT_NEXT_WHEEL"), 0u);
    EXPECT_EQ(keys_of.count("SELECT_ITEM_WHEEL"), 0u);
    // The two ends of the list are pinned, which shows that the pairs keep a fixed order.
    EXPECT_EQ(natives[0].action.view(), "JUMP");
    EXPECT_EQ(natives[natives.size() - 1].action.view(), "HUD_QUICK_SELECT_AUDIO_VOLUME_DECREASE");
    // This lookup goes by action name, while has_native_binding below goes by key. F17 is in the
    // list and still answers false there.
    const NativeBinding* zoom_in = find_native_binding(natives, "SNIPER_ZOOM_IN_SECONDARY");
    ASSERT_NE(zoom_in, nullptr);
    EXPECT_EQ(key_text(zoom_in->key), "F17");
    EXPECT_FALSE(has_native_binding(natives, zoom_in->key));  // F17 carries zoom only
    EXPECT_TRUE(has_native_binding(natives, 0x20));            // Space
}

TEST(DefaultIni, sets_the_options_of_its_table_and_leaves_the_rest_at_their_defaults) {
    const Config& c = parsed_default().config;
    const ConfigOptions& o = c.options;
    // Comparing with a filled optional makes an unset key fail as well as a wrong one.
    EXPECT_EQ(o.aim_key, std::optional<KeyCode>(0x02));
    EXPECT_EQ(o.tap_ms, 120u);
    EXPECT_EQ(o.hold_ms, 220u);
    EXPECT_EQ(o.pressure_key, std::optional<KeyCode>(0xA4));
    EXPECT_TRUE(o.pressure_note);
    EXPECT_EQ(o.pressure_counts, 500.0f);
    // Compared as an ordered list, so the order of the actions counts too.
    std::vector<std::string> pressure;
    for (const Name& a : c.pressure_actions) pressure.emplace_back(a.view());
    EXPECT_EQ(pressure, (std::vector<std::string>{"SCRIPT_LT", "SCRIPT_RT", "CONTEXT_LT", "CONTEXT_RT"}));
    EXPECT_EQ(o.host_pad, HostPadMode::Auto);
    EXPECT_FALSE(o.quarn);
    EXPECT_EQ(o.map_pan_speed, 300.0f);
    EXPECT_EQ(o.map_click_slop, 30u);
    EXPECT_FALSE(o.map_drag_invert);
    EXPECT_FALSE(o.map_wheel_invert);
    EXPECT_FALSE(o.write_watch);
    EXPECT_EQ(o.wheel_ms, 120u);
    std::vector<std::pair<int, std::string>> kinds;
    for (const VehicleKindSection& k : c.vehicle_kinds) kinds.emplace_back(k.kind, std::string(k.section.view()));
    EXPECT_EQ(kinds, (std::vector<std::pair<int, std::string>>{
                         {0, "car"}, {1, "plane"}, {5, "heli"}, {7, "motorbike"}, {8, "bicycle"}, {9, "boat"}}));
    // Not set by the file.
    EXPECT_EQ(o.wheel_gap_ms, 130u);
    EXPECT_EQ(o.map_cursor_speed, 1.0f);
    EXPECT_FALSE(o.log_reads);
    EXPECT_TRUE(c.rebinds.empty());
    EXPECT_TRUE(c.rebind_copies.empty());
    EXPECT_TRUE(c.native_actions.empty());
    EXPECT_TRUE(c.write_actions.empty());
    EXPECT_FALSE(c.snap_action || c.caller_action || c.watch_action || c.scan_action || c.memscan_action);
}

TEST(DefaultIni, sets_every_mouse_setting_of_its_table) {
    const MouseSettings& m = parsed_default().config.mouse;
    EXPECT_EQ(m.camera, CameraMode::Native);
    EXPECT_EQ(m.sensitivity, 1.0f);
    // 0.7 has no exact binary form, so this exact comparison needs the parser to round it to the
    // same float as the compiler does.
    EXPECT_EQ(m.aim_sensitivity, 0.7f);
    EXPECT_EQ(m.vehicle_sensitivity, 1.0f);
    EXPECT_FALSE(m.invert_y);
    EXPECT_TRUE(m.zoom_scale);
    EXPECT_EQ(m.wheel_sensitivity, 1.0f);
    EXPECT_EQ(m.vertical_sensitivity, 1.0f);
    EXPECT_FALSE(m.no_coast);
    EXPECT_EQ(m.vehicle_auto_center, AutoCenterMode::Off);
    EXPECT_TRUE(m.menu_hover);
    EXPECT_TRUE(m.menu_click_on_item);
    EXPECT_TRUE(m.menu_cursor);
    EXPECT_TRUE(m.confine_cursor);
    EXPECT_EQ(m.menu_pointer_speed, 1.0f);
    EXPECT_EQ(m.phone_navigation_sensitivity, 0.0f);
    // Each of the sixteen settings has its own line in [mouse].
    std::size_t lines = 0;
    bool in_mouse = false;
    for (std::string_view rest = DEFAULT_INI; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(line.size() + 1);
        // Blank lines and lines starting with # are not counted. A setting deleted from the file
        // could still pass the checks above if its default has the same value; the count would
        // then be 15.
        if (line.starts_with('[')) in_mouse = line == "[mouse]";
        else if (in_mouse && !line.empty() && !line.starts_with('#')) ++lines;
    }
    EXPECT_EQ(lines, 16u);
}

TEST(DefaultIni, is_printable_ascii_with_line_feeds_and_ends_in_one) {
    // Must come first, because back() on an empty view is undefined.
    ASSERT_FALSE(DEFAULT_INI.empty());
    EXPECT_EQ(DEFAULT_INI.back(), '\n');
    std::size_t line = 1;
    for (char c : DEFAULT_INI) {
        if (c == '\n') {
            ++line;
            continue;
        }
        // Tabs and carriage returns fail here too. A byte above 0x7E fails whether char is signed
        // or not, being either negative or too large.
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "line " << line << " byte " << static_cast<int>(c);
    }
}

TEST(DefaultIni, the_installer_copy_differs_only_in_crlf_line_ends) {
    std::string expected;
    for (char c : DEFAULT_INI) {
        // Puts a carriage return before each line feed, so "a\nb\n" becomes "a\r\nb\r\n". All
        // other characters must match exactly.
        if (c == '\n') expected += '\r';
        expected += c;
    }
    EXPECT_EQ(std::string(installer::DEFAULT_INI), expected);
    // And it reads the same.
    ParsedConfig crlf = parse_config(installer::DEFAULT_INI);
    EXPECT_TRUE(crlf.problems.empty());
    // Covers sections and bindings only; options and mouse settings are not part of this text.
    EXPECT_EQ(testing::describe_sections(crlf.config), testing::describe_sections(parsed_default().config));
}

TEST(DefaultIni, the_compiled_text_is_the_source_file) {
    // Binary mode keeps the line ends as they are on disk, so a checkout that converted them to
    // CRLF would fail.
    std::ifstream source(MX_SOURCE_DIR "/controls/config/default.ini", std::ios::binary);
    ASSERT_TRUE(source.good());
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function instead of building a string.
    std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(DEFAULT_INI));
}

}  // namespace
}  // namespace mx::config
