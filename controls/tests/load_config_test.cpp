/*
 * Runs load_config against the harness's fake files and checks the log lines it gives and the
 * ControlsState it leaves. Most tests use a Loader: they store an ini text, load it by force or as
 * a periodic check would, and compare lines and bindings. Since a failed load must leave the
 * bindings in use alone, those tests load a good file first and then look for its bindings. The
 * ReloadByTheReader tests run the same reload through the frame driver's slow steps, with and
 * without the file threads.
 */
#include "controls/engine/load_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/config/grammar.h"
#include "controls/tests/engine_harness.h"
#include "default_ini.h"
#include "controls/engine/frame_driver.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

// One state lives through all loads of a Loader, so a second load is a reload on top of the first.
// h must be declared before state, which is made from it.
struct Loader {
    EngineHarness h{{.with_image = false}};
    ControlsState state = h.fresh_state();

    // The lines of one load.
    std::vector<std::string> load(bool force = true) {
        // Clearing first makes the returned lines, and those summary() looks through, belong to
        // this load alone.
        state.run_log.buffer.clear();
        load_config(state, force);
        return EngineHarness::messages(state.run_log);
    }
    std::vector<std::string> load_text(const std::string& text) {
        h.put_file("marlinox.ini", text);
        return load();
    }
    // Gives an empty string when the last load kept the old bindings, since only a successful load
    // logs this line.
    std::string summary() {
        for (const std::string& line : EngineHarness::messages(state.run_log))
            if (line.starts_with("CONFIG loaded: ")) return line;
        return "";
    }
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Compares beginnings, for lines whose rest varies; has_line wants the whole line.
std::size_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.starts_with(start) ? 1 : 0;
    return n;
}

TEST(LoadConfig, a_missing_file_gets_the_default_which_is_then_read_in_the_same_call) {
    Loader f;
    auto lines = f.load();
    // Only the first and the last line are pinned; the load may log others between them.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "CONFIG marlinox.ini not found: wrote the default (ok)");
    EXPECT_TRUE(lines.back().starts_with("CONFIG loaded: 0 problem line(s); ")) << lines.back();
    EXPECT_EQ(f.h.file("marlinox.ini"), config::DEFAULT_INI);
    EXPECT_FALSE(f.state.config.sections.empty());
}

TEST(LoadConfig, a_failed_default_write_is_reported_and_the_bindings_stay) {
    Loader f;
    f.load_text("[foot]\nW = MOVE_UD*-1\n");
    f.h.remove_file("marlinox.ini");
    // Every create now fails, so the default is not written and the read after it finds no file:
    // one line for each failure.
    f.h.win.refuse_create = true;
    auto lines = f.load();
    EXPECT_EQ(lines, (std::vector<std::string>{"CONFIG marlinox.ini not found: wrote the default (FAILED)",
                                               "CONFIG could not read the file; keeping the bindings in use"}));
    ASSERT_EQ(f.state.config.sections.size(), 1u);
}

TEST(LoadConfig, only_absence_counts_as_missing_a_passing_failure_keeps_the_users_file) {
    // Errors 2 and 3 say that no file is there, so a default may be written. After 5 or 32 the
    // file may well exist, and a default would overwrite what the user saved.
    struct Case {
        std::uint32_t error;
        bool default_written;
    } cases[] = {{2, true}, {3, true}, {5, false}, {32, false}};  // not found, path not found, denied, sharing
    for (const Case& c : cases) {
        Loader f;
        f.load_text("[foot]\nW = MOVE_UD*-1\n");
        if (!c.default_written) {
            // Two bindings on disk against one in use, so the count below tells which of them the
            // state holds.
            f.h.put_file("marlinox.ini", "[foot]\nS = MOVE_UD\nD = MOVE_LR\n");  // saved, then held
            f.h.win.refuse_create_paths.insert(EngineHarness::path("marlinox.ini"));
        }
        // The attribute query now fails with this code; for the two passing errors the open is
        // refused as well, as with a file that another program holds.
        f.h.fail_attributes("marlinox.ini", c.error);
        auto lines = f.load(true);
        EXPECT_EQ(f.h.file("marlinox.ini") == config::DEFAULT_INI, c.default_written) << c.error;
        EXPECT_EQ(has_line(lines, "CONFIG could not read the file; keeping the bindings in use"), !c.default_written)
            << c.error;
        if (!c.default_written) {
            EXPECT_EQ(f.h.file("marlinox.ini"), "[foot]\nS = MOVE_UD\nD = MOVE_LR\n");
            ASSERT_EQ(f.state.config.sections.size(), 1u);
            EXPECT_EQ(f.state.config.sections[0].bindings.size(), 1u) << "the bindings in use stay";
            f.h.fail_attributes("marlinox.ini", 0);
            f.h.win.refuse_create_paths.clear();
            // An unforced load reads only a file it takes for changed, so the failed attempt must
            // not have marked this one as done.
            EXPECT_EQ(count_starting(f.load(false), "CONFIG loaded: "), 1u) << "read again once it is back";
        }
    }
}

// An editor that saves by moving the old file away and the new one into the
// name without replacing: between the two moves the file is missing.
TEST(LoadConfig, a_file_missing_during_play_keeps_the_bindings_and_loads_when_it_is_back) {
    Loader f;
    f.load_text("[foot]\nW = MOVE_UD*-1\n");
    f.h.remove_file("marlinox.ini");
    // The unforced load is the check made during play. Unlike a forced load it writes no default,
    // which would sit in the way of the file the editor is about to move in.
    EXPECT_EQ(f.load(false), (std::vector<std::string>{"CONFIG marlinox.ini is missing; keeping the bindings in use"}));
    EXPECT_FALSE(f.h.has_file("marlinox.ini")) << "no default written under the editor's name";
    EXPECT_TRUE(f.load(false).empty()) << "one line while it stays missing";
    ASSERT_EQ(f.state.config.sections.size(), 1u);
    EXPECT_EQ(f.state.config.sections[0].bindings.size(), 1u);

    f.h.put_file("marlinox.ini", "[foot]\nS = MOVE_UD\nD = MOVE_LR\n");
    EXPECT_EQ(count_starting(f.load(false), "CONFIG loaded: "), 1u);
    EXPECT_EQ(f.state.config.sections[0].bindings.size(), 2u);

    // Moved away and back unchanged: the usual load again.
    const std::string kept = f.h.file("marlinox.ini");
    f.h.remove_file("marlinox.ini");
    f.load(false);
    // The write time is given outright so that the file can come back later with the very same
    // one.
    f.h.put_file("marlinox.ini", kept, 0x01DC0000DEADBEEF);
    f.load(false);
    f.h.remove_file("marlinox.ini");
    // The load in between makes the report due again, so a second gap gets its own line.
    EXPECT_EQ(count_starting(f.load(false), "CONFIG marlinox.ini is missing"), 1u);
    // Content, size and write time equal those of the file last loaded. A comparison of time and
    // size alone would see no change, so having been missing must itself lead to a new read.
    f.h.put_file("marlinox.ini", kept, 0x01DC0000DEADBEEF);
    EXPECT_EQ(count_starting(f.load(false), "CONFIG loaded: "), 1u);
}

TEST(LoadConfig, a_locked_file_is_tried_at_every_check_reported_once_and_applied_once_let_go) {
    Loader f;
    f.load_text("[foot]\nW = MOVE_UD*-1\n");
    const std::string locked_line = "CONFIG could not read the file; keeping the bindings in use";
    f.h.win.refuse_create_paths.insert(EngineHarness::path("marlinox.ini"));  // held without sharing
    // The harness can store the new text although the path is refused: the refusal meets the
    // loader's open, not the save.
    f.h.put_file("marlinox.ini", "[foot]\nS = MOVE_UD\n");
    EXPECT_EQ(f.load(false), (std::vector<std::string>{locked_line}));
    for (int check = 0; check < 3; ++check) EXPECT_TRUE(f.load(false).empty()) << "reported once";
    f.h.put_file("marlinox.ini", "[foot]\nD = MOVE_LR\n");  // saved again while still held
    // The report goes with the saved version: further tries at the same one are silent, a new save
    // that fails gets its line again. The key stays W from the first load.
    EXPECT_EQ(f.load(false), (std::vector<std::string>{locked_line}));
    EXPECT_EQ(config::format_key_name(f.state.config.sections[0].bindings[0].key), "W");

    f.h.win.refuse_create_paths.clear();  // let go, no further save
    // Nothing about the file has changed since the last failed try, so this load happens only
    // because a failed read is tried again at each check.
    EXPECT_EQ(count_starting(f.load(false), "CONFIG loaded: "), 1u);
    EXPECT_EQ(config::format_key_name(f.state.config.sections[0].bindings[0].key), "D");
    EXPECT_TRUE(f.load(false).empty());

    f.h.win.refuse_create_paths.insert(EngineHarness::path("marlinox.ini"));
    f.h.put_file("marlinox.ini", "[foot]\nW = MOVE_UD*-1\n");
    EXPECT_EQ(f.load(false), (std::vector<std::string>{locked_line})) << "a new failure after a load is reported";
}

TEST(LoadConfig, a_new_write_time_reloads_and_an_untouched_file_does_not) {
    Loader f;
    f.load_text("[foot]\nW = MOVE_UD*-1\n");
    // Counted before the check, so that the two comparisons below see only what this one unforced
    // load costs: at most two attribute queries and no read.
    std::size_t queries = f.h.attribute_queries();
    std::size_t reads = f.h.win.read_requests.size();
    EXPECT_TRUE(f.load(false).empty());
    EXPECT_LE(f.h.attribute_queries() - queries, 2u);
    EXPECT_EQ(f.h.win.read_requests.size(), reads) << "an unchanged file is not read";

    f.h.set_write_time("marlinox.ini", 0x01DC00000000FFFF);  // saved again, same bytes
    EXPECT_EQ(count_starting(f.load(false), "CONFIG loaded: "), 1u);
    // The write time stays and only the size differs; the step before changed only the time.
    // Either difference is enough for a reload.
    f.h.put_file("marlinox.ini", "[foot]\nW = MOVE_UD*-1\nS = MOVE_UD\n", 0x01DC00000000FFFF);  // same time, new size
    EXPECT_EQ(count_starting(f.load(false), "CONFIG loaded: "), 1u);
}

TEST(LoadConfig, a_file_over_one_mib_is_refused_and_the_old_bindings_stay) {
    Loader f;
    f.load_text("[foot]\nW = MOVE_UD*-1\n");
    std::string big = "[foot]\n";
    // The limit is 1 MiB, 1,048,576 bytes, and resize sets the whole length with the header, so
    // the file is one byte over.
    big.resize(1'048'577, '#');
    auto lines = f.load_text(big);
    EXPECT_EQ(lines, (std::vector<std::string>{"CONFIG could not read the file; keeping the bindings in use"}));
    ASSERT_EQ(f.state.config.sections.size(), 1u);
    EXPECT_EQ(f.state.config.sections[0].bindings.size(), 1u);
}

TEST(LoadConfig, the_key_facts_follow_the_bindings_in_use) {
    Loader f;
    f.load_text("[native]\nT = OPEN_WHEEL_MENU\n");
    EXPECT_TRUE(f.state.key_facts.has('T', config::KEY_OPENS_WHEEL));
    f.load_text("[native]\nY = OPEN_WHEEL_MENU\n");
    // The facts are built anew at each load; merged into the old ones, T would still count as
    // opening the wheel.
    EXPECT_EQ(f.state.key_facts.of('T'), 0) << "a reload forgets the old lines";
    EXPECT_TRUE(f.state.key_facts.has('Y', config::KEY_OPENS_WHEEL));
    // The oversized file begins with a valid line for T, so a loader that took in its start before
    // refusing it would show up here.
    std::string big = "[native]\nT = OPEN_WHEEL_MENU\n";
    big.resize(1'048'577, '#');
    f.load_text(big);
    EXPECT_EQ(f.state.key_facts.of('T'), 0) << "a refused file changes nothing";
    EXPECT_TRUE(f.state.key_facts.has('Y', config::KEY_OPENS_WHEEL));
}

TEST(LoadConfig, invalid_utf8_reads_as_the_replacement_character) {
    Loader f;
    // The byte 0xFF can never occur in UTF-8. It becomes U+FFFD, the bytes EF BF BD, and the
    // section is kept under that name. A header without a parent shows common as its parent.
    f.load_text("[f\xFFot]\n");
    EXPECT_NE(f.summary().find("[f\xEF\xBF\xBDot : common] 0 keys"), std::string::npos) << f.summary();
}

TEST(LoadConfig, names_not_in_the_table_are_listed_once_in_first_seen_order) {
    Loader f;
    // NOT_AN_ACTION stands on two keys but is listed once, ahead of ALSO_MISSING because it was
    // seen first.
    auto lines = f.load_text("[foot]\nW = NOT_AN_ACTION\nS = NOT_AN_ACTION ALSO_MISSING MOVE_UD\n");
    EXPECT_TRUE(has_line(lines, "CONFIG not in the game's action table (ignored): NOT_AN_ACTION ALSO_MISSING"));
    const auto& targets = f.state.config.sections[0].bindings[1].targets;
    // Unknown names keep their place among the targets as ActionByName, so MOVE_UD is still the
    // third. Only a name found in the table becomes an index, which action_names turns back into
    // the name.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].kind, config::TargetKind::ActionByName);
    EXPECT_EQ(targets[2].kind, config::TargetKind::ActionByIndex);
    EXPECT_EQ(*f.state.action_names.find(static_cast<config::ActionIndex>(targets[2].action_index)), "MOVE_UD");
}

// Three pad targets on two keys still give a single line, and none at all once the state says the
// pad hooks are in.
TEST(LoadConfig, pad_targets_without_the_pad_hooks_give_one_line) {
    const std::string ini = "[foot]\nW = pad:A\nS = pad:B pad:LT\n";
    const std::string line = "CONFIG uses pad: targets but the pad hooks are not installed (another hook holds them?)";
    Loader without;
    EXPECT_EQ(count_starting(without.load_text(ini), line), 1u);
    Loader with;
    with.state.hook_flags.pad = 1;
    EXPECT_EQ(count_starting(with.load_text(ini), line), 0u);
}

TEST(LoadConfig, the_first_problems_are_listed_and_the_rest_counted_in_one_line) {
    Loader f;
    std::string ini = "[foot]\n";
    for (int i = 0; i < 1000; ++i) ini += "x\n";
    auto lines = f.load_text(ini);
    ASSERT_EQ(count_starting(lines, "CONFIG marlinox.ini line "), config::PROBLEM_RECORD_LIMIT);
    EXPECT_EQ(lines[0], "CONFIG marlinox.ini line 2: expected key = targets");
    EXPECT_TRUE(has_line(lines, "CONFIG marlinox.ini: 960 more problem line(s) not listed"));
    EXPECT_TRUE(f.summary().starts_with("CONFIG loaded: 1000 problem line(s); ")) << f.summary();
}

std::string repeated(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

TEST(LoadConfig, echoed_text_is_cut_and_its_control_characters_escaped) {
    struct Case {
        std::string key;
        std::string logged;
    } cases[] = {
        {"\x1b[2JW", "CONFIG marlinox.ini line 2: unknown key \\x1b[2JW"},
        {"W\rX", "CONFIG marlinox.ini line 2: unknown key W\\x0dX"},
        {std::string("A\0B", 3), "CONFIG marlinox.ini line 2: unknown key A\\x00B"},
        {"\x07\x7f\xc2\x9b", "CONFIG marlinox.ini line 2: unknown key \\x07\\x7f\\x9b"},
        {"\xc3\xa9t\xc3\xa9", "CONFIG marlinox.ini line 2: unknown key \xc3\xa9t\xc3\xa9"},
        // Cut at a character's start: "x" and then two-byte characters.
        {"x" + repeated("\xc3\xa9", 3000), "CONFIG marlinox.ini line 2: unknown key x" + repeated("\xc3\xa9", 89) + "..."},
        {std::string(5000, 'k'), "CONFIG marlinox.ini line 2: unknown key " +
                                     std::string(config::PROBLEM_TEXT_LIMIT - std::string("line 2: unknown key ").size(), 'k') +
                                     "..."},
    };
    for (const Case& c : cases) {
        Loader f;
        auto lines = f.load_text("[foot]\n" + c.key + " = JUMP\n");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.logged);
    }
    Loader f;
    // The name itself holds a closing bracket, so the header's name runs to the last one. Section
    // names in the summary are escaped like the problem lines.
    f.load_text("[s\x1b]7;\x07]\nW = JUMP\n");
    EXPECT_NE(f.summary().find("[s\\x1b]7;\\x07 : common] 1 keys"), std::string::npos) << f.summary();
}

TEST(LoadConfig, long_lists_stop_at_a_few_kib_and_count_what_they_left_out) {
    Loader f;
    std::string ini = "[foot]\nW =";
    // All the names are targets of one key, so they end up in one log line, which has to be cut.
    for (int i = 0; i < 3000; ++i) ini += " UNKNOWN_" + std::to_string(i);
    ini += "\n";
    for (int i = 0; i < 3000; ++i) ini += "[section_" + std::to_string(i) + "]\n";
    auto lines = f.load_text(ini);
    std::string missing;
    for (const std::string& l : lines)
        if (l.starts_with("CONFIG not in the game's action table (ignored): UNKNOWN_0 UNKNOWN_1 ")) missing = l;
    ASSERT_FALSE(missing.empty());
    EXPECT_LE(missing.size(), 4200u);
    EXPECT_TRUE(missing.ends_with(" more name(s) not listed")) << missing.substr(missing.size() - 40);
    std::size_t listed = 0;
    // Names listed and names counted as left out must add up to 3000. A name lost at the cut, or
    // counted twice, breaks the sum.
    for (std::size_t at = missing.find("UNKNOWN_"); at != std::string::npos; at = missing.find("UNKNOWN_", at + 1))
        ++listed;
    EXPECT_TRUE(missing.ends_with("; " + std::to_string(3000 - listed) + " more name(s) not listed"))
        << missing.substr(missing.size() - 40);

    const std::string summary = f.summary();
    EXPECT_LE(summary.size(), 4300u);
    EXPECT_TRUE(summary.find("; [foot : common] 1 keys; [section_0 : common] 0 keys; ") != std::string::npos);
    // Each section shown opens with one bracket, so the brackets count the sections. The total is
    // 3001 because [foot] comes on top of the 3000.
    const std::size_t shown = static_cast<std::size_t>(std::count(summary.begin(), summary.end(), '['));
    EXPECT_TRUE(summary.ends_with("; " + std::to_string(3001 - shown) + " more section(s) not listed"))
        << summary.substr(summary.size() - 60);
}

std::string key_or_dash(const std::optional<config::KeyCode>& key) {
    return key ? std::string(config::format_key_name(*key).view()) : "-";
}

// A movement target's sign gives the direction: MOVE_UD*-1 is up, MOVE_UD is down, and a factor of
// 0 gives none. Mouse buttons do not serve as pan keys. A missing pan key stays empty, while side
// keys fall back to A and D and the tab key to Q. The tab key is the one the menu section binds to
// key:F13; F13 itself and Mouse4 do not count for it, so that case gives Q.
TEST(LoadConfig, derived_keys_follow_the_foot_chain_and_the_menu_section) {
    struct Case {
        std::string ini;
        std::string pan;  // up down left right
        std::string side;  // left right
        std::string tab;
    } cases[] = {
        {"[groups]\n@LS_UP = MOVE_UD*-1\n@LS_DOWN = MOVE_UD\n[foot]\nW = @LS_UP\nS = @LS_DOWN\n", "W S - -", "A D",
         "Q"},
        // A left key the map binds leaves the map's pan keys, not the foot's side keys.
        {"[foot]\nLeft = MOVE_LR*-1\nRight = MOVE_LR\n[map : -]\nLeft = MAP_ZOOM_IN\n", "- - - Right", "Left Right",
         "Q"},
        // An empty binding in the map section counts as not bound there.
        {"[foot]\nLeft = MOVE_LEFT_ONLY\n[map : -]\nLeft =\n", "- - Left -", "Left D", "Q"},
        // The first section of the chain that binds the key decides, even with nothing in it.
        {"[common]\nUp = MOVE_UP_ONLY\nDown = MOVE_DOWN_ONLY\n[foot]\nUp =\n", "- Down - -", "A D", "Q"},
        {"[foot]\nMouse1 = MOVE_UP_ONLY\nJ = MOVE_LR*0\n", "- - - -", "A D", "Q"},
        {"[menu : -]\nE = key:F13\n", "- - - -", "A D", "E"},
        {"[menu : -]\nF13 = key:F13\nMouse4 = key:F13\n", "- - - -", "A D", "Q"},
        {"", "- - - -", "A D", "Q"},
    };
    for (const Case& c : cases) {
        // A new Loader for each case, so that no derived key can be left over from the case
        // before.
        Loader f;
        f.load_text(c.ini);
        const MovementKeys& pan = f.state.map_pan_keys;
        EXPECT_EQ(key_or_dash(pan.up) + " " + key_or_dash(pan.down) + " " + key_or_dash(pan.left) + " " +
                      key_or_dash(pan.right),
                  c.pan)
            << c.ini;
        // Both side keys share one 32-bit value, left in the low 16 bits and right in the high
        // ones: A and D make 0x00440041.
        std::uint32_t side = f.state.foot_side_keys;
        EXPECT_EQ(std::string(config::format_key_name(side & 0xFFFF).view()) + " " +
                      std::string(config::format_key_name(side >> 16).view()),
                  c.side)
            << c.ini;
        EXPECT_EQ(config::format_key_name(f.state.menu_tab_key), c.tab) << c.ini;
    }
}

TEST(LoadConfig, used_keys_are_every_bound_key_the_aim_and_pressure_keys_and_native_keys_once) {
    Loader f;
    // T is bound only natively; Space both natively and in [foot].
    auto lines = f.load_text("[options]\naim_key = Mouse2\npressure_key = LAlt\n[native]\nT = OPEN_WHEEL_MENU\n"
                             "Space = JUMP\n[foot]\nW = MOVE_UD*-1\nSpace = JUMP\n[car]\nW = key:F13\n"
                             "F13 = VEH_HORN\n");
    EXPECT_TRUE(f.summary().starts_with("CONFIG loaded: 0 problem line(s); ")) << ::testing::PrintToString(lines);
    // In order of code: Mouse2, Space, T, W, F13, LAlt. Space and W are each bound in two sections
    // but appear once; Mouse2 and LAlt come from the options alone.
    EXPECT_EQ(f.state.used_keys, (Vec<config::KeyCode>{0x02, 0x20, 0x54, 0x57, 0x7C, 0xA4}));
}

// The default text must load without a single problem line, so a mistake in it fails here.
TEST(LoadConfig, the_summary_of_the_default_names_the_sections_parents_and_keys) {
    Loader f;
    f.load();
    std::string line = f.summary();
    EXPECT_TRUE(line.starts_with("CONFIG loaded: 0 problem line(s); aim key Mouse2; pressure key LAlt (")) << line;
    EXPECT_NE(line.find(" pressure action(s)); [common] "), std::string::npos) << line;
    EXPECT_NE(line.find("; [foot : common] "), std::string::npos) << line;
    EXPECT_FALSE(line.ends_with("; ")) << line;
    // These two are globals outside the state and keep their values from test to test, so they
    // mean something only after a load. The next test expects 0 for both from opposite options.
    EXPECT_EQ(pressure_key_is_alt.load(), 1);
    EXPECT_EQ(confine_cursor_now.load(), 1);
}

TEST(LoadConfig, an_empty_aim_key_prints_as_none) {
    Loader f;
    f.load_text("[options]\naim_key =\npressure_key = Q\n[mouse]\nconfine_cursor = false\n[foot]\nW = MOVE_UD*-1\n");
    // The whole line is compared, which pins its separators and order. An empty aim key is a valid
    // setting and adds no problem line.
    EXPECT_EQ(f.summary(),
              "CONFIG loaded: 0 problem line(s); aim key none; pressure key Q (0 pressure action(s)); "
              "[foot : common] 1 keys");
    EXPECT_EQ(pressure_key_is_alt.load(), 0);
    EXPECT_EQ(confine_cursor_now.load(), 0);
}

// The controls started on one file with the file threads the start starts
// (`threads`) or without them, and slow steps as the frame driver runs them,
// 250 ms apart, the threads' time after each.
struct ReloadPlay {
    // Declared before h so that the threads exist before the controls start and are destroyed only
    // after the harness. Null means a run without them.
    std::unique_ptr<mx::testing::FileThreads> file_threads;
    EngineHarness h;

    explicit ReloadPlay(bool threads)
        : file_threads(threads ? std::make_unique<mx::testing::FileThreads>() : nullptr) {
        h.set_ms(100'000);
        h.put_file("marlinox.ini", "[foot]\nW = MOVE_UP_ONLY\n");
        EXPECT_TRUE(h.start().started);
        // Makes sure that the two kinds of run really differ; otherwise comparing them would prove
        // nothing.
        EXPECT_EQ(file_reader_running(), threads);
    }
    void slow_step() {
        h.advance_ms(SLOW_STEP_INTERVAL_MS);
        h.slow_step();
        // Waiting for the threads here means that work handed over in one step is done before the
        // next, so the results do not depend on how fast the threads run.
        mx::testing::FileThreads::settle();
    }
    // Needs a loaded file with at least one section and one binding in it; nothing here checks for
    // that.
    config::KeyCode first_key() { return h.state().config.sections[0].bindings[0].key; }
};

// The slow step's reload with the reader's thread examining the file, as
// the controls start starts it, and without it: every file event of play
// gives the same lines in the same order, each within a second of the event
// (the examination is handed a slow step before the check, so its answer is
// there at the check).
TEST(ReloadByTheReader, every_rule_of_the_reload_holds_within_a_second) {
    // The events build on each other, so their order matters: the file must be gone before it can
    // be back, and held before it can be let go.
    struct Event {
        const char* what;
        void (*act)(EngineHarness&);
    } events[] = {
        {"a save", [](EngineHarness& h) { h.put_file("marlinox.ini", "[foot]\nS = MOVE_UD\n"); }},
        {"the gap of a rename save", [](EngineHarness& h) { h.remove_file("marlinox.ini"); }},
        {"the file back", [](EngineHarness& h) { h.put_file("marlinox.ini", "[foot]\nD = MOVE_LR\n"); }},
        {"a save held without sharing",
         [](EngineHarness& h) {
             h.put_file("marlinox.ini", "[foot]\nA = MOVE_LR*-1\n");
             // The reader's thread may look at the refused paths at the same moment, so they are
             // changed under the fake's mutex.
             std::lock_guard hold(h.win.mutex);
             h.win.refuse_create_paths.insert(EngineHarness::path("marlinox.ini"));
         }},
        {"let go",
         [](EngineHarness& h) {
             std::lock_guard hold(h.win.mutex);
             h.win.refuse_create_paths.clear();
         }},
        {"a save over 1 MiB", [](EngineHarness& h) { h.put_file("marlinox.ini", std::string(CONFIG_SIZE_LIMIT + 1, ';')); }},
    };
    // Each line with its event and the slow steps from the event to it.
    auto play = [&](bool threads) {
        ReloadPlay p(threads);
        std::vector<std::string> lines;
        // Starts behind the lines that the start itself logged, so only lines caused by the events
        // are gathered.
        std::size_t seen = p.h.log_messages(1).size();
        for (std::size_t e = 0; e < std::size(events); ++e) {
            events[e].act(p.h);
            // Eight steps of 250 ms are two seconds for each event, long enough for a late or
            // repeated line to show up.
            for (int slow = 1; slow <= 8; ++slow) {
                p.slow_step();
                const std::vector<std::string> log = p.h.log_messages(1);
                // An entry reads like "0 +4 CONFIG loaded: ...": event 0, fourth slow step. The
                // text is cut at 60 characters.
                for (; seen < log.size(); ++seen)
                    if (log[seen].starts_with("CONFIG "))
                        lines.push_back(std::to_string(e) + " +" + std::to_string(slow) + " " + log[seen].substr(0, 60));
            }
        }
        EXPECT_FALSE(p.h.has_file("marlinox.ini.tmp"));
        EXPECT_EQ(p.h.state().config.sections.size(), 1u);
        // A was saved while the file was held and loaded once it was let go; the oversized file
        // after it must not have replaced it.
        EXPECT_EQ(p.first_key(), 'A') << "the last file read whole";
        return lines;
    };
    const std::vector<std::string> here = play(false), read = play(true);
    // One line for each of the six events. The ASSERTs stop the test before the loop below indexes
    // both lists with one counter.
    ASSERT_EQ(here.size(), 6u) << ::testing::PrintToString(here);
    ASSERT_EQ(read.size(), here.size()) << ::testing::PrintToString(read);
    const std::size_t most = CONFIG_CHECK_INTERVAL_MS / SLOW_STEP_INTERVAL_MS;
    for (std::size_t i = 0; i < here.size(); ++i) {
        SCOPED_TRACE(here[i] + " / " + read[i]);
        EXPECT_EQ(here[i].substr(0, here[i].find(' ')), std::to_string(i)) << "one line an event";
        EXPECT_EQ(read[i].substr(0, read[i].find(' ')), std::to_string(i));
        // The search from position 3 starts behind the plus sign, so it finds the space before the
        // log text. The step numbers are left out, since the two runs may differ in them within
        // the limit checked next. This relies on event numbers of one digit.
        EXPECT_EQ(read[i].substr(read[i].find(' ', 3)), here[i].substr(here[i].find(' ', 3)));
        for (const std::string* line : {&here[i], &read[i]})
            EXPECT_LE(std::stoul(line->substr(line->find('+') + 1)), most) << "within a second";
    }
}

// A save is in use within a second whenever it comes: saves at every phase
// of the checks, slow steps every 250 ms, with the reader's thread and
// without.
TEST(ReloadByTheReader, a_save_at_any_phase_is_in_use_within_a_second) {
    for (const bool threads : {false, true}) {
        ReloadPlay p(threads);
        std::uint64_t slowest = 0;
        for (int save = 0; save < 12; ++save) {
            SCOPED_TRACE((threads ? "with the reader's thread, save " : "without, save ") + std::to_string(save));
            // Saves 0 to 11 use the keys A to L, each different from the one before and from the W
            // of the start, so the first key tells which save is in use.
            const config::KeyCode key = static_cast<config::KeyCode>('A' + save);
            p.h.put_file("marlinox.ini", std::string("[foot]\n") + static_cast<char>(key) + " = MOVE_UP_ONLY\n");
            std::uint64_t waited = 0;
            // The 3000 ms bound ends the loop when a save is never taken up, so the test fails
            // instead of hanging.
            for (; p.first_key() != key && waited < 3000; waited += SLOW_STEP_INTERVAL_MS) p.slow_step();
            EXPECT_LE(waited, CONFIG_CHECK_INTERVAL_MS);
            slowest = std::max(slowest, waited);
            p.slow_step();  // the next save one slow step later in the checks' cycle
        }
        // Equality, not just a bound: the saves must really have hit the worst moment, or the
        // check inside the loop would show less than it seems to.
        EXPECT_EQ(slowest, CONFIG_CHECK_INTERVAL_MS) << "a save just after an examination waits for the next";
    }
}

// A write that never returns (a stalled disk, a file that is a pipe nobody
// reads) holds up the files behind it, never the reload: its examination
// and read go by the reader's thread.
TEST(ReloadByTheReader, a_write_that_never_returns_holds_up_no_reload) {
    ReloadPlay p(true);
    EngineHarness& h = p.h;
    mx::testing::StalledDisk disk(mx::testing::Stall::Writes, u"marlinox-run1.log");
    // The harness is stepped directly here, because p.slow_step() also waits for the writer, which
    // is about to hang.
    h.advance_ms(SLOW_STEP_INTERVAL_MS);
    h.slow_step();  // its run-log flush goes to the writer, which stays in the write
    // The write must be stuck before the file is saved, otherwise the reload would be tested with
    // a working writer.
    ASSERT_TRUE(disk.held(1));
    h.put_file("marlinox.ini", "[foot]\nS = MOVE_UP_ONLY\n");
    for (std::uint64_t ms = 0; ms < CONFIG_CHECK_INTERVAL_MS; ms += SLOW_STEP_INTERVAL_MS) {
        h.advance_ms(SLOW_STEP_INTERVAL_MS);
        h.slow_step();
        // Waits for the reads alone; settle() would also wait for the write that is being held.
        mx::testing::FileThreads::settle_reads();
    }
    EXPECT_EQ(h.state().config.sections[0].bindings[0].key, 'S') << "the save is in use while the write hangs";
    // The disk has to go on before settle(), which waits for the writer too.
    disk.go_on();
    mx::testing::FileThreads::settle();
    // One line is from the start, the other from the save. Log lines are written by the stalled
    // writer, so the second can reach the log only now, although its bindings were in use before.
    EXPECT_EQ(count_starting(h.log_messages(1), "CONFIG loaded: "), 2u) << "the lines come once the disk goes on";
}

}  // namespace
}  // namespace mx::controls
