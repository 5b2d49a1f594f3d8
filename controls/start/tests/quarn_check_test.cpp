/*
 * Checks the launcher-mode code at three levels. The text functions are fed strings and fixture
 * files, where line ends, byte-order marks and ill-formed bytes must come out exactly as listed.
 * check_quarn_mode(bool) then runs against the environment and files that the Quarn fixture sets
 * up in an EngineHarness, comparing outcome, message and the bytes left in the file. The last two
 * tests go through the whole controls start, with the option coming from marlinox.ini.
 */
#include "controls/start/quarn_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

// Opened as binary so that CR LF and byte-order marks arrive unchanged. A file that can't be
// opened yields an empty string, which callers have to rule out themselves.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(MX_SOURCE_DIR) + "/standin/quarn/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string str(const String& s) { return std::string(s.view()); }

// Spelled out here instead of using UNDO_MARKER, so changing the constant alone makes these tests
// fail. Files already edited carry the old spelling, and undo has to find it.
const std::string MARK = "# marlinox; before: ";

TEST(QuarnText, on_off_words) {
    struct Row {
        std::string_view text;
        OnOff expected;
    };
    // Trimming goes beyond ASCII: the ideographic space U+3000 after FALSE is dropped. A blank
    // inside a word is not, so "of f" is Invalid, as is an empty text.
    const Row rows[] = {
        {"1", OnOff::On},         {" on ", OnOff::On},     {"YES", OnOff::On},   {"True", OnOff::On},
        {"0", OnOff::Off},        {"\tNo ", OnOff::Off},   {"off", OnOff::Off},  {" FALSE\u3000", OnOff::Off},
        {"", OnOff::Invalid},     {"2", OnOff::Invalid},   {"of f", OnOff::Invalid},
    };
    for (const Row& r : rows) EXPECT_EQ(parse_on_off(r.text), r.expected) << r.text;
}

TEST(QuarnText, the_mode_as_the_last_enabled_line_says) {
    struct Row {
        std::string text;
        bool on;
    };
    // Only an off word in the deciding line turns the mode off; a missing line or an unknown value
    // leaves it on. The last line counts without a final LF too, as "enabled = no" shows.
    const Row rows[] = {
        {"", true},                                             // no Enabled line
        {"ENABLED=off # x\n", false},                           // caps, no blanks, comment after
        {"Enabled = 2\n", true},                                // an invalid value counts as on
        {"# Enabled = 0\n", true},                              // a comment line is no Enabled line
        {"Enabled = 0\nEnabled = yes\n", true},                 // only the last counts
        {"Enabled = 1\nenabled = no", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "Enabled = 0\n", false},   // both marks skipped
        {"Enabled\n", true},                                    // no "=": no key
        {"Enabled = 0 \r\nX = 1\r\n", false},
    };
    for (const Row& r : rows) EXPECT_EQ(read_host_keyboard_mode(r.text), r.on) << r.text;
}

TEST(QuarnText, switch_off_and_undo) {
    struct Row {
        std::string name;
        std::string before;
        std::string switched;
        std::string undone;  // after switching off, then undoing
    };
    // The undone text is not always the original. "Enabled = 1" followed by two blanks comes back
    // without them, a missing final line end stays added, and one CR LF anywhere turns every line
    // end into CR LF for good. A line that was "not set" disappears again, so an empty file ends
    // up empty.
    const std::vector<Row> rows = {
        {"the last Enabled line replaced, the old line kept less its trailing blanks",
         "A = 1\nEnabled = 1  \nB = 2\n", "A = 1\nEnabled = 0  " + MARK + "Enabled = 1\nB = 2\n",
         "A = 1\nEnabled = 1\nB = 2\n"},
        {"no Enabled line: a first line, removed again by the undo", "B = 2\n",
         "Enabled = 0  " + MARK + "not set\nB = 2\n", "B = 2\n"},
        {"LF without a final line end gains one", "X = 1\nEnabled = on", "X = 1\nEnabled = 0  " + MARK + "Enabled = on\n",
         "X = 1\nEnabled = on\n"},
        {"any CR LF makes every line CR LF", "A\nEnabled = 1\r\nB", "A\r\nEnabled = 0  " + MARK + "Enabled = 1\r\nB\r\n",
         "A\r\nEnabled = 1\r\nB\r\n"},
        {"the mark kept", "\xEF\xBB\xBF" "Enabled = 1\n", "\xEF\xBB\xBF" "Enabled = 0  " + MARK + "Enabled = 1\n",
         "\xEF\xBB\xBF" "Enabled = 1\n"},
        {"only the last of two replaced", "Enabled = 0\nENABLED = yes # c\n",
         "Enabled = 0\nEnabled = 0  " + MARK + "ENABLED = yes # c\n", "Enabled = 0\nENABLED = yes # c\n"},
        {"an empty file", "", "Enabled = 0  " + MARK + "not set\n", ""},
        {"ill-formed bytes go back as they were", "N = \xFF\xFE\nEnabled = 1 \xC3\n",
         "N = \xFF\xFE\nEnabled = 0  " + MARK + "Enabled = 1 \xC3\n", "N = \xFF\xFE\nEnabled = 1 \xC3\n"},
    };
    for (const Row& r : rows) {
        // Kept in a variable because the undo and the mode check below both work on a view of it.
        String switched = switch_host_mode_off(r.before);
        EXPECT_EQ(str(switched), r.switched) << r.name;
        EXPECT_EQ(str(undo_host_mode_switch(switched.view())), r.undone) << r.name;
        // The edit has to read back as off in every row, including those without an Enabled line,
        // where the untouched text would count as on.
        EXPECT_FALSE(read_host_keyboard_mode(switched.view())) << r.name;
    }
}

TEST(QuarnText, undo_keeps_the_text_after_the_first_marker_and_drops_what_was_before) {
    // What follows the marker is restored verbatim, blanks at both ends included, while "junk" in
    // front of it is lost.
    EXPECT_EQ(str(undo_host_mode_switch("junk " + MARK + " Enabled = 1 \nB\n")), " Enabled = 1 \nB\n");
    // "not set" is recognised with blanks around it, and the whole line goes, not just its text.
    EXPECT_EQ(str(undo_host_mode_switch("Enabled = 0  " + MARK + "  not set  \nB\n")), "B\n");
}

TEST(QuarnText, the_shared_fixtures) {
    struct Row {
        std::string file;
        bool on;
        std::string switched;
    };
    // An empty switched text means that only the mode is checked for that file. In
    // two_mode_lines.ini the first Enabled line stays as it is and the last one decides, so the
    // mode is on although the first says 0.
    const Row rows[] = {
        {"mode_on_crlf.ini", true,
         "# keyboard and mouse as a pad\r\nEnabled = 0  " + MARK + "Enabled = 1\r\nStickCurve = 1.5\r\nMouseSpeed = 40\r\n"},
        {"mode_off_caps.ini", false, ""},
        {"two_mode_lines.ini", true,
         "Enabled = 0\nMouseSpeed = 40\nEnabled = 0  " + MARK + "ENABLED = yes\nStickCurve = 1.5\n"},
        {"commented_mode.ini", true, "Enabled = 0  " + MARK + "not set\n# Enabled = 0\nMouseSpeed = 40\n"},
        {"bom_lf.ini", true,
         "\xEF\xBB\xBF# saved by the launcher\nEnabled = 0  " + MARK + "Enabled = true\nMouseSpeed = 40\n"},
        {"mixed_ends.ini", true,
         "# saved by the launcher\r\nEnabled = 0  " + MARK + "Enabled = 1\r\nMouseSpeed = 40\r\nStickCurve = 1.5\r\n"},
        {"not_set_marker.ini", false, ""},
        {"off_without_marker.ini", false, ""},
    };
    for (const Row& r : rows) {
        std::string text = fixture(r.file);
        // An empty text reads as mode on, so without this a fixture that failed to load would pass
        // the mode check in most rows.
        ASSERT_FALSE(text.empty()) << r.file;
        EXPECT_EQ(read_host_keyboard_mode(text), r.on) << r.file;
        if (!r.switched.empty()) { EXPECT_EQ(str(switch_host_mode_off(text)), r.switched) << r.file; }
    }
    // The marked line is removed whole, leaving only the setting after it.
    EXPECT_EQ(str(undo_host_mode_switch(fixture("not_set_marker.ini"))), "MouseSpeed = 40\n");
}

// The check against the environment and the file, as the controls start runs it.
struct Quarn {
    // Holds the simulated environment and files, so a new Quarn for each case keeps one case's
    // edits out of the next.
    EngineHarness h;
    // The same path as NAME below: this form is the environment value and the file key, the other
    // is what the messages show. Change both together.
    static constexpr const char16_t* BINDINGS = u"C:\\quarn\\bindings.ini";
    const std::string NAME = "C:\\quarn\\bindings.ini";

    void env(const char16_t* name, const char16_t* value) { h.win.environment[name] = value; }
    // Sets only the path. QOVE_MNK stays unset unless a test adds it, and the check then goes by
    // the file.
    void launched_by_quarn() { env(u"QOVE_MNK_BINDINGS", BINDINGS); }
    void put(const std::string& text) { h.win.files[BINDINGS] = text; }
    bool has() { return h.win.files.count(BINDINGS) != 0; }
    std::string bytes() { return h.win.files[BINDINGS]; }
};

// An off word in QOVE_MNK settles the check whatever the quarn option says. The message reads
// QOVE_MNK=0 for all four spellings, and the outcome is None, not ModeOff.
TEST(QuarnCheck, a_launcher_mode_switched_off_says_so_before_the_file_is_read) {
    for (const char16_t* value : {u"0", u"off", u" No ", u"\tFALSE "}) {
        for (bool quarn : {true, false}) {
            Quarn q;
            q.env(u"QOVE_MNK", value);
            q.launched_by_quarn();
            q.put("Enabled = 1\n");
            q.h.win.read_fails_at = 0;  // a read would fail: it must not happen
            QuarnCheck c = check_quarn_mode(quarn);
            EXPECT_EQ(c.outcome, QuarnOutcome::None);
            EXPECT_EQ(str(c.message), "QUARN: its own keyboard mode is off (QOVE_MNK=0)");
            EXPECT_EQ(q.bytes(), "Enabled = 1\n");
        }
    }
}

// Each row is one combination of environment, option and file state, with the outcome, the message
// and the file's bytes that must result.
TEST(QuarnCheck, decision_rows) {
    enum class File { Absent, ModeOn, ModeOff, MarkedModeOff, Unreadable };
    struct Row {
        // Unset, "1" and "maybe" all let the check go on; only an off word would end it.
        const char16_t* qove_mnk;  // nullptr: not set
        bool bindings_set;
        bool quarn;
        File file;
        bool write_fails;
        QuarnOutcome outcome;
        std::string message;  // "{}" is the bindings path
        std::string after;    // the file afterwards ("-": no file)
    };
    const std::string on = "Enabled = 1\n", off = "Enabled = 0\n";
    // The file as an earlier switch-off left it; the undo rows start from it.
    const std::string marked = "Enabled = 0  " + MARK + "Enabled = 1\n";
    const std::string switched_on = "Enabled = 0  " + MARK + "Enabled = 1\n";
    // With quarn on, a mode that is on gets switched off, and an absent file is treated like an
    // empty one, so it is created with a "not set" line. With quarn off, only a marked line is put
    // back; an unmarked "Enabled = 1" is left alone and gives a Warning. A failed undo keeps the
    // outcome None, and only its message carries the warning. Without the bindings path the file
    // is not touched, and there is a message only when quarn is on.
    const std::vector<Row> rows = {
        {nullptr, false, true, File::ModeOn, false, QuarnOutcome::None,
         "QUARN: quarn = on, but the game wasn't started by QUARN's launcher (no QOVE_MNK_BINDINGS): nothing to "
         "check",
         on},
        {u"1", false, false, File::ModeOn, false, QuarnOutcome::None, "", on},
        {u"1", true, true, File::ModeOff, false, QuarnOutcome::ModeOff, "QUARN: its own keyboard mode is off ({})",
         off},
        {u"maybe", true, true, File::ModeOn, false, QuarnOutcome::SwitchedOff,
         "QUARN: its own keyboard mode was on; switched off in {} (Enabled = 0): restart the game once for it to "
         "apply",
         switched_on},
        {nullptr, true, true, File::Absent, false, QuarnOutcome::SwitchedOff,
         "QUARN: its own keyboard mode was on; switched off in {} (Enabled = 0): restart the game once for it to "
         "apply",
         "Enabled = 0  " + MARK + "not set\n"},
        {nullptr, true, true, File::ModeOn, true, QuarnOutcome::Warning,
         "QUARN WARNING: its own keyboard mode is on and {} couldn't be written: put Enabled = 0 in it by hand", on},
        // A file that is there but cannot be read is never replaced by one line.
        {nullptr, true, true, File::Unreadable, false, QuarnOutcome::Warning,
         "QUARN WARNING: its own keyboard mode is on and {} couldn't be written: put Enabled = 0 in it by hand", on},
        {nullptr, true, false, File::MarkedModeOff, false, QuarnOutcome::None,
         "QUARN: quarn = off, so its own keyboard mode setting is back as it was ({}); restart the game for it to "
         "apply",
         on},
        {nullptr, true, false, File::MarkedModeOff, true, QuarnOutcome::None,
         "QUARN WARNING: quarn = off, but {} couldn't be written to put its Enabled line back", marked},
        {nullptr, true, false, File::ModeOn, false, QuarnOutcome::Warning,
         "QUARN WARNING: its own keyboard and mouse mode is on ({}) and fights marlinox' keys and mouse: run the "
         "marlinox installer with the QUARN option, or put Enabled = 0 in that file",
         on},
        {nullptr, true, false, File::ModeOff, false, QuarnOutcome::ModeOff, "QUARN: its own keyboard mode is off ({})",
         off},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        Quarn q;
        // A null pointer leaves the variable unset, which is a different case from an empty value.
        if (r.qove_mnk) q.env(u"QOVE_MNK", r.qove_mnk);
        if (r.bindings_set) q.launched_by_quarn();
        switch (r.file) {
            case File::Absent: break;
            case File::ModeOn: q.put(on); break;
            case File::ModeOff: q.put(off); break;
            case File::MarkedModeOff: q.put(marked); break;
            case File::Unreadable:
                // The file exists with its content but reads fail, which sets this case apart from
                // Absent.
                q.put(on);
                q.h.win.read_fails_at = 0;
                break;
        }
        // The temporary file cannot be made: nothing reaches the target.
        if (r.write_fails) q.h.win.refuse_create_paths.insert(std::u16string(Quarn::BINDINGS) + u".tmp");
        QuarnCheck c = check_quarn_mode(r.quarn);
        std::string message = r.message;
        // Replaces the first "{}" only, which is enough because no message names the path twice.
        if (auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, q.NAME);
        EXPECT_EQ(c.outcome, r.outcome) << "row " << i;
        EXPECT_EQ(str(c.message), message) << "row " << i;
        if (r.after == "-")
            EXPECT_FALSE(q.has()) << "row " << i;
        else
            EXPECT_EQ(q.bytes(), r.after) << "row " << i;
    }
}

// The marked line reads as off, and so does the old line under it. The undo must still be written,
// or the marker would stay in the file, and the outcome is None where an unmarked off line would
// give ModeOff.
TEST(QuarnCheck, the_undo_is_written_even_when_the_mode_is_already_off) {
    Quarn q;
    q.launched_by_quarn();
    q.put("Enabled = 0  " + MARK + "Enabled = 0 # mine\nB\n");
    QuarnCheck c = check_quarn_mode(false);
    EXPECT_EQ(q.bytes(), "Enabled = 0 # mine\nB\n");
    EXPECT_EQ(c.outcome, QuarnOutcome::None);
}

TEST(QuarnCheck, an_undo_that_leaves_nothing_writes_an_empty_file) {
    Quarn q;
    q.launched_by_quarn();
    q.put("Enabled = 0  " + MARK + "not set\n");
    check_quarn_mode(false);
    // Asserted before the bytes are compared, since an absent file and an empty one must not be
    // confused: the undo empties the file and does not delete it.
    ASSERT_TRUE(q.has());
    EXPECT_EQ(q.bytes(), "");
}

TEST(QuarnCheck, the_controls_start_writes_the_message_into_the_run_log) {
    Quarn q;
    q.launched_by_quarn();
    q.put("Enabled = 1\n");
    // Both files and the environment have to be in place before start(), which loads the
    // configuration and runs the check in the same call.
    q.h.put_file("marlinox.ini", "[options]\nquarn = on\n");
    ASSERT_TRUE(q.h.start().started);
    // Run log 1 is the first number open_run_log tries.
    std::vector<std::string> lines = q.h.log_messages(1);
    std::string expected = "QUARN: its own keyboard mode was on; switched off in " + q.NAME +
                           " (Enabled = 0): restart the game once for it to apply";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    EXPECT_EQ(q.bytes(), "Enabled = 0  " + MARK + "Enabled = 1\n");
    // Only SwitchedOff arms the notice, so this also shows that the outcome reached
    // start_controls.
    EXPECT_EQ(q.h.state().quarn_notice.pending, 1);  // the game-state stage shows it in the world
}

// Counterpart of the test above: the outcome is ModeOff, nothing was changed, and so no restart is
// asked for.
TEST(QuarnCheck, a_mode_already_off_arms_no_notice) {
    Quarn q;
    q.launched_by_quarn();
    q.put("Enabled = 0\n");
    q.h.put_file("marlinox.ini", "[options]\nquarn = on\n");
    ASSERT_TRUE(q.h.start().started);
    EXPECT_EQ(q.h.state().quarn_notice.pending, 0);
}

}  // namespace
}  // namespace mx::controls
