/*
 * Runs the option and mouse-setting parsers over tables of key, value, expected field text and
 * expected error, then compares plain strings. A lookup by key finds how to seed a field and how
 * to print it. Each table row gets a new Config, has the seed line applied, then the row's own
 * line, and both the message and the printed field are checked. Because the field starts off its
 * default, a value that was kept can be told from one that was reset. Separate tests cover
 * defaults, unknown keys, ordered lists, flag words and word splitting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/config/mouse_settings.h"
#include "controls/config/options.h"
#include "controls/config/values.h"

#include "controls/tests/describe.h"

namespace mx::config {
namespace {

using testing::hex;
using testing::number;

// Appends one list entry, comma-separated.
void add(std::string& list, const std::string& item) {
    // The comma goes in front of an item once the text is non-empty, so "A" then "B" gives "A,B".
    // An empty first item leaves the text empty, so the next item gets no comma either.
    if (!list.empty()) list += ',';
    list += item;
}

std::string flag(bool on) { return on ? "on" : "off"; }

// An unset key prints as "none", which keeps it apart from a key whose code happens to be zero.
std::string key_text(const std::optional<KeyCode>& key) { return key ? hex(*key) : "none"; }

// Unset and empty are different results here: the row with an empty value for memscan_action
// expects "none", while "INPUT_" for snap_action expects a name that is present but has no
// characters.
std::string action_text(const std::optional<String>& name) {
    return name ? std::string(name->view()) : "none";
}

// Keeps the list's own order, so a comparison also catches names stored in the wrong sequence.
std::string names(const Vec<Name>& list) {
    std::string s;
    for (const Name& n : list) add(s, std::string(n.view()));
    return s;
}

// Every field an [options] or [mouse] key sets, as text, with the line that
// puts it off its code default; a bad value must leave that line's value.
struct Field {
    // Used both to look the entry up and as the key of the seed line, so it must be a key the
    // parser accepts.
    const char* key;
    // Must parse without error and print differently from the default. tap_ms starts at 120, for
    // example, so 77 shows whether a refused value left the field alone.
    const char* seed;
    // Prints this one field or list, so a row does not notice a change made to another field.
    std::function<std::string(const Config&)> show;
};

// Text lets numbers, flags, enums and lists share one row type. Enums print as their underlying
// number: host_pad shows 1 for the seed "keep" and 2 for its default. A new option needs an entry
// here before a row can name it.
const std::vector<Field> OPTION_FIELDS = {
    {"aim_key", "F1", [](const Config& c) { return key_text(c.options.aim_key); }},
    {"pressure_key", "F2", [](const Config& c) { return key_text(c.options.pressure_key); }},
    {"tap_ms", "77", [](const Config& c) { return std::to_string(c.options.tap_ms); }},
    {"hold_ms", "77", [](const Config& c) { return std::to_string(c.options.hold_ms); }},
    {"wheel_ms", "77", [](const Config& c) { return std::to_string(c.options.wheel_ms); }},
    {"wheel_gap_ms", "77", [](const Config& c) { return std::to_string(c.options.wheel_gap_ms); }},
    {"pressure_counts", "1000", [](const Config& c) { return number(c.options.pressure_counts); }},
    {"map_pan_speed", "7", [](const Config& c) { return number(c.options.map_pan_speed); }},
    {"map_cursor_speed", "7", [](const Config& c) { return number(c.options.map_cursor_speed); }},
    {"map_click_slop", "77", [](const Config& c) { return std::to_string(c.options.map_click_slop); }},
    {"log_reads", "on", [](const Config& c) { return flag(c.options.log_reads); }},
    {"pressure_note", "off", [](const Config& c) { return flag(c.options.pressure_note); }},
    {"quarn", "on", [](const Config& c) { return flag(c.options.quarn); }},
    {"write_watch", "on", [](const Config& c) { return flag(c.options.write_watch); }},
    {"map_drag_invert", "on", [](const Config& c) { return flag(c.options.map_drag_invert); }},
    {"map_wheel_invert", "on", [](const Config& c) { return flag(c.options.map_wheel_invert); }},
    {"host_pad", "keep", [](const Config& c) { return std::to_string(static_cast<int>(c.options.host_pad)); }},
    {"pressure_actions", "SEED", [](const Config& c) { return names(c.pressure_actions); }},
    {"native_actions", "SEED", [](const Config& c) { return names(c.native_actions); }},
    {"write_actions", "SEED", [](const Config& c) { return names(c.write_actions); }},
    {"memscan_action", "SEED", [](const Config& c) { return action_text(c.memscan_action); }},
    {"scan_action", "SEED", [](const Config& c) { return action_text(c.scan_action); }},
    {"watch_action", "SEED", [](const Config& c) { return action_text(c.watch_action); }},
    {"caller_action", "SEED", [](const Config& c) { return action_text(c.caller_action); }},
    {"snap_action", "SEED", [](const Config& c) { return action_text(c.snap_action); }},
    {"keybind", "SEED:F1",
     [](const Config& c) {
         // The list is printed whole, so a row sees leftover bindings as well as new ones. The
         // seed prints as "SEED:0x70", F1 being 0x70.
         std::string s;
         for (const NativeBinding& b : c.native_bindings)
             add(s, std::string(b.action.view()) + ":" + hex(b.key));
         return s;
     }},
    {"rebind", "SEED:0x7",
     [](const Config& c) {
         // Sources print in lower-case hex whatever form the input had, so "B:2a" is expected as
         // "B:0x2a".
         std::string s;
         for (const SourceRebind& r : c.rebinds)
             add(s, std::string(r.action.view()) + ":" + hex(r.source));
         return s;
     }},
    {"rebind_copy", "SEED=COPY",
     [](const Config& c) {
         // Both names are printed as stored, which shows that the prefix and case rules apply to
         // each side: "INPUT_C=input_d" becomes "C=INPUT_D".
         std::string s;
         for (const RebindCopy& r : c.rebind_copies)
             add(s, std::string(r.action.view()) + "=" + std::string(r.other.view()));
         return s;
     }},
    {"kind.7", "seed",
     [](const Config& c) {
         // Prints all kinds and not just 7, because a line for another kind adds to the same list:
         // after the seed, "kind.9" with "boat" gives "7=seed,9=boat".
         std::string s;
         for (const VehicleKindSection& k : c.vehicle_kinds)
             add(s, std::to_string(k.kind) + "=" + std::string(k.section.view()));
         return s;
     }},
};

// The member pointer picks the setting, so the float entries below differ only in the member they
// name.
std::string show_mouse_float(const Config& c, float MouseSettings::*field) { return number(c.mouse.*field); }

// The seed 2 suits all the float settings: it lies inside both 0.05-10 and 0-4 and equals none of
// their defaults, which are 1, 0.7 and 0. The switches are seeded with the opposite of their
// default for the same reason.
const std::vector<Field> MOUSE_FIELDS = {
    {"camera", "look", [](const Config& c) { return std::to_string(static_cast<int>(c.mouse.camera)); }},
    {"sensitivity", "2", [](const Config& c) { return show_mouse_float(c, &MouseSettings::sensitivity); }},
    {"aim_sensitivity", "2", [](const Config& c) { return show_mouse_float(c, &MouseSettings::aim_sensitivity); }},
    {"vehicle_sensitivity", "2",
     [](const Config& c) { return show_mouse_float(c, &MouseSettings::vehicle_sensitivity); }},
    {"wheel_sensitivity", "2",
     [](const Config& c) { return show_mouse_float(c, &MouseSettings::wheel_sensitivity); }},
    {"vertical_sensitivity", "2",
     [](const Config& c) { return show_mouse_float(c, &MouseSettings::vertical_sensitivity); }},
    {"menu_pointer_speed", "2",
     [](const Config& c) { return show_mouse_float(c, &MouseSettings::menu_pointer_speed); }},
    {"phone_navigation_sensitivity", "2",
     [](const Config& c) { return show_mouse_float(c, &MouseSettings::phone_navigation_sensitivity); }},
    {"vehicle_auto_center", "auto",
     [](const Config& c) { return std::to_string(static_cast<int>(c.mouse.vehicle_auto_center)); }},
    {"invert_y", "on", [](const Config& c) { return flag(c.mouse.invert_y); }},
    {"zoom_scale", "off", [](const Config& c) { return flag(c.mouse.zoom_scale); }},
    {"no_coast", "on", [](const Config& c) { return flag(c.mouse.no_coast); }},
    {"menu_hover", "off", [](const Config& c) { return flag(c.mouse.menu_hover); }},
    {"menu_click_on_item", "off", [](const Config& c) { return flag(c.mouse.menu_click_on_item); }},
    {"menu_cursor", "off", [](const Config& c) { return flag(c.mouse.menu_cursor); }},
    {"confine_cursor", "off", [](const Config& c) { return flag(c.mouse.confine_cursor); }},
};

using Apply = Result<void> (*)(Config&, std::string_view, std::string_view);

// Keys match exactly, except that anything starting with "kind." maps to the single "kind.7"
// entry. Malformed keys such as "kind.x" therefore still find the list they must leave unchanged.
// The table must not be empty, since its first entry is the fallback.
const Field& field_of(const std::vector<Field>& fields, std::string_view key) {
    for (const Field& f : fields)
        if (key == f.key || (key.starts_with("kind.") && std::string_view(f.key).starts_with("kind.")))
            return f;
    // Records a failure without leaving the function, which still has to return a reference. The
    // test goes on with the wrong field but is already marked as failed.
    ADD_FAILURE() << "no field for " << key;
    return fields.front();
}

// One line to apply on top of the seed, with both outcomes it must produce.
struct Row {
    // Passed to the parser as written. It can differ from the seed's key, as "kind.9" does from
    // "kind.7".
    std::string key;
    std::string value;
    // For a refused scalar this is the seed's printed form, not its spelling: aim_key is seeded
    // with "F1" and expects "0x70".
    std::string field;    // the field afterwards
    std::string message;  // empty on success
};

// Each row starts from a Config whose field holds its seed line's value.
void check_rows(const std::vector<Field>& fields, Apply apply, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const Field& f = field_of(fields, row.key);
        // Declared inside the loop so that no row depends on the rows before it.
        Config config;
        // The seed goes in under the table's key, not the row's. A refused seed would make the row
        // meaningless, so the assertion leaves this function and skips the remaining rows. Fatal
        // assertions need a function that returns void.
        ASSERT_TRUE(apply(config, f.key, f.seed).ok()) << f.key;
        Result<void> r = apply(config, row.key, row.value);
        // The error is read only when the call failed; success maps to the empty message that rows
        // use.
        std::string message = r ? "" : std::string(r.error().text());
        EXPECT_EQ(message, row.message) << row.key << " = " << row.value;
        // Checked after failures too, since an error message alone does not show that the field
        // was left intact. Neither expectation is fatal, so one run reports all the mismatching
        // rows.
        EXPECT_EQ(f.show(config), row.field) << row.key << " = " << row.value;
    }
}

// Nothing is applied here, so these strings come straight from the initial values of Config.
// Changing a default means changing its string here, and checking that the seed in the field table
// still differs from it.
TEST(Options, a_fresh_config_holds_the_code_defaults) {
    const std::vector<std::pair<const char*, const char*>> defaults = {
        {"aim_key", "none"},         {"pressure_key", "0xa4"},    {"tap_ms", "120"},
        {"hold_ms", "220"},          {"wheel_ms", "120"},         {"wheel_gap_ms", "130"},
        {"pressure_counts", "500"},  {"map_pan_speed", "600"},    {"map_cursor_speed", "1"},
        {"map_click_slop", "30"},    {"log_reads", "off"},        {"pressure_note", "on"},
        {"quarn", "off"},            {"write_watch", "off"},      {"map_drag_invert", "off"},
        {"map_wheel_invert", "off"}, {"host_pad", "2"},           {"pressure_actions", ""},
        {"memscan_action", "none"},  {"keybind", ""},             {"kind.7", ""},
    };
    Config config;
    // The printed value is a std::string, so this compares characters and not pointers. Unset
    // optionals expect "none", empty lists expect "".
    for (auto [key, shown] : defaults) EXPECT_EQ(field_of(OPTION_FIELDS, key).show(config), shown) << key;

    // The mouse settings live inside the same Config, so the untouched object above serves for
    // both tables.
    const std::vector<std::pair<const char*, const char*>> mouse = {
        {"camera", "0"},
        {"sensitivity", "1"},
        {"aim_sensitivity", "0.7"},
        {"vehicle_sensitivity", "1"},
        {"wheel_sensitivity", "1"},
        {"vertical_sensitivity", "1"},
        {"menu_pointer_speed", "1"},
        {"phone_navigation_sensitivity", "0"},
        {"vehicle_auto_center", "1"},
        {"invert_y", "off"},
        {"zoom_scale", "on"},
        {"no_coast", "off"},
        {"menu_hover", "on"},
        {"menu_click_on_item", "on"},
        {"menu_cursor", "on"},
        {"confine_cursor", "on"},
    };
    for (auto [key, shown] : mouse) EXPECT_EQ(field_of(MOUSE_FIELDS, key).show(config), shown) << key;
}

// Scalars keep their seed when a value is refused, but the structured lists do not: they are
// emptied before parsing starts. "A:Space B C:W" for keybind leaves "A:0x20", because the seed is
// gone, A was stored, B stopped the parse and C was not reached.
TEST(Options, values_set_their_field_and_bad_ones_keep_the_previous_value) {
    // Several rows sit on an edge. 19.9 is refused, so it is not rounded to 20 before the range
    // check. 4294967296 is 2^32, which would wrap to a valid 0 in 32 bits. "-0" is a good slop but
    // not a speed above 0. In rebind, FFFFFFFF fits in 32 bits and 100000000 does not. "INPUT_" is
    // removed before upper-casing and only in capitals, so "input_jump" keeps it, while
    // "INPUT_INPUT_c" loses it twice.
    std::vector<Row> rows = {
        {"aim_key", "", "none", ""},
        {"aim_key", "Space", "0x20", ""},
        {"aim_key", "Foo", "0x70", "unknown key Foo"},
        {"pressure_key", "", "none", ""},
        {"pressure_key", "mouse4", "0x5", ""},
        {"pressure_key", "Alt", "0x71", "unknown key Alt"},
        {"pressure_counts", "20", "20", ""},
        {"pressure_counts", "20000", "20000", ""},
        {"pressure_counts", "19.9", "1000", "pressure_counts: expected 20-20000 mouse counts"},
        {"pressure_counts", "20000.5", "1000", "pressure_counts: expected 20-20000 mouse counts"},
        {"pressure_counts", "inf", "1000", "pressure_counts: expected 20-20000 mouse counts"},
        {"pressure_counts", "nan", "1000", "pressure_counts: expected 20-20000 mouse counts"},
        {"pressure_counts", "", "1000", "pressure_counts: expected 20-20000 mouse counts"},
        {"map_pan_speed", "0.001", "0.001", ""},
        {"map_pan_speed", "1e6", "1e+06", ""},
        {"map_pan_speed", "0", "7", "map_pan_speed: expected a number above 0"},
        {"map_pan_speed", "-1", "7", "map_pan_speed: expected a number above 0"},
        {"map_pan_speed", "inf", "7", "map_pan_speed: expected a number above 0"},
        {"map_pan_speed", "nan", "7", "map_pan_speed: expected a number above 0"},
        {"map_cursor_speed", "2.5", "2.5", ""},
        {"map_cursor_speed", "-0", "7", "map_cursor_speed: expected a number above 0"},
        {"map_cursor_speed", "fast", "7", "map_cursor_speed: expected a number above 0"},
        {"map_click_slop", "0", "0", ""},
        {"map_click_slop", "200", "200", ""},
        {"map_click_slop", "+5", "5", ""},
        {"map_click_slop", "-0", "0", ""},
        {"map_click_slop", "201", "77", "map_click_slop: expected 0-200"},
        {"map_click_slop", "-1", "77", "map_click_slop: expected 0-200"},
        {"map_click_slop", "4294967296", "77", "map_click_slop: expected 0-200"},
        {"map_click_slop", "1.5", "77", "map_click_slop: expected 0-200"},
        {"quarn", "ON", "on", ""},
        {"quarn", "off", "off", ""},
        {"quarn", "yes", "on", "quarn: expected on or off, not yes"},
        {"pressure_note", "on", "on", ""},
        {"pressure_note", "1", "off", "pressure_note: expected on or off, not 1"},
        {"log_reads", "yes", "on", "log_reads: expected on or off, not yes"},
        {"write_watch", "no", "on", "write_watch: expected on or off"},
        {"map_drag_invert", "yes", "on", ""},
        {"map_wheel_invert", "maybe", "on", "map_wheel_invert: expected on or off"},
        {"host_pad", "auto", "2", ""},
        {"host_pad", "ignore", "0", ""},
        {"host_pad", "keep", "1", ""},
        {"host_pad", "on", "1", ""},
        {"host_pad", "off", "0", ""},
        {"host_pad", "IGNORE", "0", ""},
        {"host_pad", "yes", "1", "host_pad: expected auto, ignore or keep, not yes"},
        // action lists and single action names
        {"pressure_actions", "script_lt, INPUT_SCRIPT_RT", "SCRIPT_LT,SCRIPT_RT", ""},
        {"pressure_actions", "", "", ""},
        {"native_actions", ",,a ,b,, INPUT_INPUT_c", "A,B,C", ""},
        {"write_actions", "straße", "STRASSE", ""},
        {"memscan_action", "input_jump", "INPUT_JUMP", ""},
        {"memscan_action", "INPUT_jump", "JUMP", ""},
        {"memscan_action", "", "none", ""},
        {"scan_action", "a b", "A B", ""},
        {"watch_action", "", "none", ""},
        {"caller_action", "x", "X", ""},
        {"snap_action", "INPUT_", "", ""},
        // structured lists: emptied first, words before a bad one stay
        {"keybind", "JUMP:Space INPUT_duck:c", "JUMP:0x20,DUCK:0x43", ""},
        {"keybind", "", "", ""},
        {"keybind", "A:Space B C:W", "A:0x20", "keybind: expected ACTION:Key, got B"},
        {"keybind", "A:Space C:Foo D:W", "A:0x20", "keybind: unknown key Foo"},
        {"keybind", "B", "", "keybind: expected ACTION:Key, got B"},
        {"keybind", "A:B:C", "", "keybind: unknown key B:C"},
        {"rebind", "A:0x1F B:2a", "A:0x1f,B:0x2a", ""},
        {"rebind", "a:0x0x10 b:+ff c:FFFFFFFF", "A:0x10,B:0xff,C:0xffffffff", ""},
        {"rebind", "A:0x1 B:0xZZ C:0x2", "A:0x1", "rebind: bad source 0xZZ"},
        {"rebind", "A:0x", "", "rebind: bad source 0x"},
        {"rebind", "A:0X1F", "", "rebind: bad source 0X1F"},
        {"rebind", "A:100000000", "", "rebind: bad source 100000000"},
        {"rebind", "A", "", "rebind: expected ACTION:0xSOURCE, got A"},
        {"rebind_copy", "a=b INPUT_C=input_d", "A=B,C=INPUT_D", ""},
        {"rebind_copy", "A=B=C", "A=B=C", ""},
        {"rebind_copy", "A=B CD", "A=B", "rebind_copy: expected ACTION=OTHER, got CD"},
        // kind.<n>: one entry a kind, the newest at the end
        {"kind.9", "boat", "7=seed,9=boat", ""},
        {"kind.7", "car", "7=car", ""},
        {"kind.+9", "", "7=seed,9=", ""},
        {"kind.0", "Bike", "7=seed,0=Bike", ""},
        {"kind.255", "x", "7=seed,255=x", ""},
        {"kind.007", "foot", "7=foot", ""},
        {"kind.", "x", "7=seed", "kind.: expected kind.<0-255>"},
        {"kind.+", "x", "7=seed", "kind.+: expected kind.<0-255>"},
        {"kind.256", "x", "7=seed", "kind.256: expected kind.<0-255>"},
        {"kind.x", "x", "7=seed", "kind.x: expected kind.<0-255>"},
        {"kind.-1", "x", "7=seed", "kind.-1: expected kind.<0-255>"},
    };
    // The millisecond options share one reader and have no upper bound.
    for (const char* key : {"tap_ms", "hold_ms", "wheel_ms", "wheel_gap_ms"}) {
        // A single leading plus is accepted, while "++1" and a lone "+" are among the bad values
        // below.
        rows.push_back({key, "+150", "150", ""});
        rows.push_back({key, "0", "0", ""});
        // This is 2^64 - 1, the largest unsigned 64-bit value, and it must come back digit for
        // digit. One more, in the bad list below, must be refused and not wrapped to 0 or clamped.
        rows.push_back({key, "18446744073709551615", "18446744073709551615", ""});
    }
    // All four options are seeded with 77, so one expected value serves the whole product of keys
    // and bad strings. The message must name the option that was being set.
    for (const char* key : {"tap_ms", "hold_ms", "wheel_ms", "wheel_gap_ms"})
        for (const char* bad : {"-1", "1.5", "", "+", "++1", "18446744073709551616", "1 2"})
            rows.push_back({key, bad, "77", std::string(key) + ": expected milliseconds"});
    check_rows(OPTION_FIELDS, apply_option, rows);
}

// Each line moves its kind to the end of the list; the one at the end set
// again stays there, one from the front or the middle goes behind the others.
TEST(Options, kind_lines_leave_one_entry_a_kind_in_the_order_last_set) {
    // In the five-key case, 1=a,2=b,3=c turns into 2=b,3=c,1=d, then 2=b,1=d,3=e, then
    // 1=d,3=e,2=f. The last case shows that an empty section name is stored as an entry and does
    // not remove the kind.
    struct Case {
        std::vector<std::pair<const char*, const char*>> lines;
        std::string kinds;
    } cases[] = {
        {{{"kind.1", "a"}, {"kind.2", "b"}, {"kind.3", "c"}}, "1=a,2=b,3=c"},
        {{{"kind.1", "a"}, {"kind.2", "b"}, {"kind.3", "c"}, {"kind.1", "d"}}, "2=b,3=c,1=d"},
        {{{"kind.1", "a"}, {"kind.2", "b"}, {"kind.3", "c"}, {"kind.3", "e"}}, "1=a,2=b,3=e"},
        {{{"kind.1", "a"}, {"kind.2", "b"}, {"kind.3", "c"}, {"kind.2", "f"}}, "1=a,3=c,2=f"},
        {{{"kind.1", "a"}, {"kind.2", "b"}, {"kind.3", "c"}, {"kind.1", "d"}, {"kind.3", "e"}, {"kind.2", "f"}},
         "1=d,3=e,2=f"},
        {{{"kind.4", "a"}, {"kind.4", "a much longer section name"}, {"kind.4", ""}}, "4="},
    };
    for (const Case& c : cases) {
        // One Config takes all lines of a case, unlike in the row tables, because the order left
        // by earlier lines is what is being tested.
        Config config;
        // Collects the lines applied so far, so a mismatch prints the sequence that led to it.
        std::string trace;
        for (const auto& [key, value] : c.lines) {
            trace += std::string(key) + "=" + value + " ";
            ASSERT_TRUE(apply_option(config, key, value).ok());
        }
        std::string kinds;
        for (const VehicleKindSection& k : config.vehicle_kinds)
            add(kinds, std::to_string(k.kind) + "=" + std::string(k.section.view()));
        EXPECT_EQ(kinds, c.kinds) << trace;
        // Each printed entry has exactly one equals sign, as no section name in these cases
        // contains one, so counting them gives the expected number of entries.
        EXPECT_EQ(config.vehicle_kinds.size(), static_cast<std::size_t>(std::count(c.kinds.begin(), c.kinds.end(), '=')));
    }
}

// No entry in the field table belongs to this key, so the test looks at the result alone: a number
// is accepted and a word gets the same message as the other millisecond options.
TEST(Options, throttle_reset_ms_is_checked_and_discarded) {
    Config config;
    EXPECT_TRUE(apply_option(config, "throttle_reset_ms", "500").ok());
    Result<void> r = apply_option(config, "throttle_reset_ms", "soon");
    // Fatal, so that the error is not read from a result that succeeded.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "throttle_reset_ms: expected milliseconds");
}

TEST(Options, unknown_keys_are_named_in_the_message) {
    // Most of these are near misses of real keys. They show that matching is exact: case counts, a
    // trailing space is not trimmed, "kind" without its dot is not a kind line, and neither a
    // shortened nor a lengthened name is accepted. The value "1" would suit tap_ms, so the key is
    // what causes the failure.
    for (const char* key : {"Tap_ms", "tap_ms ", "kind", "x", "", "rebinds", "aim"}) {
        Config config;
        Result<void> r = apply_option(config, key, "1");
        ASSERT_FALSE(r.ok()) << key;
        // The key is quoted unchanged, so an empty key leaves the message ending in a space.
        EXPECT_EQ(r.error().text(), "unknown option " + std::string(key));
    }
}

// Neither old action is named in the keybind value, yet both must go: the option clears the whole
// list and does not merge by action.
TEST(Options, keybind_replaces_the_native_section_bindings) {
    Config config;
    // What [native] lines above the option left in the model.
    config.native_bindings.push_back(NativeBinding{"DUCK", 0x43});
    config.native_bindings.push_back(NativeBinding{"SPRINT", 0xA0});
    ASSERT_TRUE(apply_option(config, "keybind", "JUMP:Space").ok());
    // Fatal because the lines below index the first element, which must exist.
    ASSERT_EQ(config.native_bindings.size(), 1u);
    EXPECT_EQ(config.native_bindings[0].action.view(), "JUMP");
    EXPECT_EQ(config.native_bindings[0].key, 0x20);
}

// The three flag word sets, each read by the options that use it.
TEST(Options, each_flag_family_takes_its_own_words) {
    // Each column holds the printed flag a word should give, or "bad" if the parser must refuse
    // it. From left to right the sets widen: on and off, then also 1, 0, true and false, then also
    // yes and no. Case is ignored in all three.
    struct WordRow {
        const char* word;
        const char* strict;  // quarn, pressure_note
        const char* digits;  // log_reads, write_watch
        const char* sw;      // map_drag_invert, map_wheel_invert and the mouse switches
    };
    const std::vector<WordRow> words = {
        {"on", "on", "on", "on"},       {"off", "off", "off", "off"},  {"ON", "on", "on", "on"},
        {"Off", "off", "off", "off"},   {"1", "bad", "on", "on"},      {"0", "bad", "off", "off"},
        {"true", "bad", "on", "on"},    {"FALSE", "bad", "off", "off"}, {"yes", "bad", "bad", "on"},
        {"No", "bad", "bad", "off"},    {"2", "bad", "bad", "bad"},    {"", "bad", "bad", "bad"},
        {"o n", "bad", "bad", "bad"},   {"onn", "bad", "bad", "bad"},
    };
    for (const WordRow& w : words) {
        // Starts from a new Config per call, so a refused word cannot be hidden by an earlier one.
        // The explicit std::string makes both return statements deduce the same type, which a
        // lambda without a declared return type requires.
        auto option = [&](const char* key) {
            Config config;
            if (!apply_option(config, key, w.word).ok()) return std::string("bad");
            return field_of(OPTION_FIELDS, key).show(config);
        };
        // The same steps through the mouse parser and its own field table.
        auto mouse = [&](const char* key) {
            Config config;
            if (!apply_mouse_setting(config, key, w.word).ok()) return std::string("bad");
            return field_of(MOUSE_FIELDS, key).show(config);
        };
        // Two options stand for each family, so moving one of them to another word set shows up
        // here. A word such as "yes" separates the families: it is refused by the first two and
        // means on in the third.
        EXPECT_EQ(option("quarn"), w.strict) << w.word;
        EXPECT_EQ(option("pressure_note"), w.strict) << w.word;
        EXPECT_EQ(option("log_reads"), w.digits) << w.word;
        EXPECT_EQ(option("write_watch"), w.digits) << w.word;
        EXPECT_EQ(option("map_drag_invert"), w.sw) << w.word;
        EXPECT_EQ(option("map_wheel_invert"), w.sw) << w.word;
        EXPECT_EQ(mouse("invert_y"), w.sw) << w.word;
        EXPECT_EQ(mouse("confine_cursor"), w.sw) << w.word;
    }
}

// Case handling differs by setting: camera refuses "Native", while vehicle_auto_center takes
// "AUTO". The latter also takes the switch words and stores on as 0, off as 1 and auto as 2, so
// the printed digit is not the flag's usual number. A phone sensitivity of 0 is valid, though the
// speeds below start at 0.05.
TEST(MouseSettings, values_set_their_setting_and_bad_ones_keep_the_previous_value) {
    std::vector<Row> rows = {
        {"camera", "native", "0", ""},
        {"camera", "direct", "1", ""},
        {"camera", "look", "2", ""},
        {"camera", "off", "3", ""},
        {"camera", "Native", "2", "camera: expected native, direct, look or off"},
        {"camera", "", "2", "camera: expected native, direct, look or off"},
        {"phone_navigation_sensitivity", "0", "0", ""},
        {"phone_navigation_sensitivity", "4", "4", ""},
        {"phone_navigation_sensitivity", "-0.01", "2", "phone_navigation_sensitivity: expected a number 0-4"},
        {"phone_navigation_sensitivity", "4.01", "2", "phone_navigation_sensitivity: expected a number 0-4"},
        {"phone_navigation_sensitivity", "nan", "2", "phone_navigation_sensitivity: expected a number 0-4"},
        {"vehicle_auto_center", "AUTO", "2", ""},
        {"vehicle_auto_center", "on", "0", ""},
        {"vehicle_auto_center", "yes", "0", ""},
        {"vehicle_auto_center", "0", "1", ""},
        {"vehicle_auto_center", "False", "1", ""},
        {"vehicle_auto_center", "automatic", "2", "vehicle_auto_center: expected on, off or auto"},
        {"invert_y", "yes", "on", ""},
        {"zoom_scale", "no", "off", ""},
        {"no_coast", "sometimes", "on", "no_coast: expected true or false"},
        {"menu_hover", "1", "on", ""},
        {"menu_click_on_item", "true", "on", ""},
        {"menu_cursor", "x", "off", "menu_cursor: expected true or false"},
        {"confine_cursor", "on", "on", ""},
    };
    // The six speeds share the range 0.05 to 10, bounds included.
    for (const char* key : {"sensitivity", "aim_sensitivity", "vehicle_sensitivity", "wheel_sensitivity",
                            "vertical_sensitivity", "menu_pointer_speed"}) {
        // Both bounds are accepted as given, and "1e1" shows that exponent notation is read as the
        // number 10.
        rows.push_back({key, "0.05", "0.05", ""});
        rows.push_back({key, "10", "10", ""});
        rows.push_back({key, "1e1", "10", ""});
        // 0.049 lies just under the lower bound. "nan" needs its own row because it compares false
        // with both bounds, so a check that only asks whether a value is too small or too large
        // would let it through.
        for (const char* bad : {"10.5", "0", "0.049", "nan", "inf", "-1", "", "fast"})
            rows.push_back({key, bad, "2", std::string(key) + ": expected a number 0.05-10"});
    }
    check_rows(MOUSE_FIELDS, apply_mouse_setting, rows);
}

TEST(MouseSettings, unknown_keys_are_named_in_the_message) {
    // The value 1 is within range for a speed, so these fail on the key alone. "Sensitivity"
    // differs from a real key only in case, and "speed" is just the end of one.
    for (const char* key : {"Sensitivity", "speed", ""}) {
        Config config;
        Result<void> r = apply_mouse_setting(config, key, "1");
        ASSERT_FALSE(r.ok()) << key;
        EXPECT_EQ(r.error().text(), "unknown mouse setting " + std::string(key));
    }
}

TEST(ValueReaders, next_word_splits_at_white_space_only) {
    // Commas and colons must stay inside a word, since "A:1,B:2" comes back whole. U+3000 is a
    // wide space of several bytes in UTF-8, so splitting there takes more than a test for ASCII
    // blanks. The blanks at both ends must not produce empty words. Each call takes its word off
    // the front of this view, and the loop ends when none is left.
    std::string_view rest = "  A:1,B:2\u3000C ";
    std::vector<std::string> words;
    while (std::optional<std::string_view> w = take_next_word(rest)) words.emplace_back(*w);
    EXPECT_EQ(words, (std::vector<std::string>{"A:1,B:2", "C"}));
}

}  // namespace
}  // namespace mx::config
