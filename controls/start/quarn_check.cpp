/*
 * Finds out whether QUARN's own keyboard mode is on and, as the quarn option asks, rewrites its
 * bindings file to switch the mode off or to bring the old setting back. The check goes from the
 * QOVE_MNK variable to the path in QOVE_MNK_BINDINGS and then to the file's text, and may stop at
 * each of them. Switching off keeps the old line behind a marker and undoing unpacks it from
 * there, so the two rewrites must agree on the marker and on the words for a missing setting. The
 * overload for the controls state logs the message and hands on the outcome.
 */
#include "controls/start/quarn_check.h"

#include "base/format.h"
#include "base/text.h"
#include "controls/engine/load_config.h"
#include "host/process/env.h"
#include "host/process/files.h"

namespace mx::controls {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view SWITCHED_OFF_LINE = "Enabled = 0  ";
// Stands behind the marker where the file had no Enabled line, so that undoing removes the added
// line instead of restoring one.
constexpr std::string_view NOT_SET = "not set";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The views point into the text passed in or at constants, so a layout must not outlive that text.
struct Layout {
    std::string_view mark;     // the byte-order mark kept, or empty
    std::string_view newline;  // CR LF as soon as the text holds one
    std::string_view body;
};

Layout layout_of(std::string_view text) {
    Layout l;
    if (starts_with(text, BOM)) l.mark = BOM, text.remove_prefix(BOM.size());
    l.newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    l.body = text;
    return l;
}

// Every line gets the one chosen ending: a file with mixed endings comes out uniform, and a last
// line without an ending gains one.
void append_line(String& out, std::string_view line, const Layout& l) {
    out.append(line);
    out.append(l.newline);
}

// The old line as the marker keeps it.
void append_marked(String& out, std::string_view old, const Layout& l) {
    out.append(SWITCHED_OFF_LINE);
    out.append(UNDO_MARKER);
    out.append(old);
    out.append(l.newline);
}

// Absent and Unreadable both come with empty bytes, so the state has to be checked before empty
// text is taken for an empty file.
struct FileText {
    enum State : std::uint8_t { Read, Absent, Unreadable } state;
    Vec<char> bytes;
    std::string_view text() const { return {bytes.data(), bytes.size()}; }
};

FileText read_bindings(const char16_t* path) {
    std::optional<Vec<char>> bytes = read_whole_file(path, QUARN_FILE_LIMIT);
    if (bytes) return {FileText::Read, static_cast<Vec<char>&&>(*bytes)};
    // Only a file that is not there reads as empty: one that is there but
    // cannot be read (or is too large) must never be replaced by one line.
    return {query_file_presence(path) == FilePresence::Absent ? FileText::Absent : FileText::Unreadable, {}};
}

bool write_bindings(const char16_t* path, const String& text) {
    // An empty String can have a null data pointer; the literal gives the writer a valid pointer
    // with size 0.
    return write_file_atomic(path, {text.data() == nullptr ? "" : text.data(), text.size()});
}

String text_of(const Vec<char16_t>& units) { return utf16_to_utf8({units.data(), units.size()}); }

}  // namespace

// The whole trimmed word must match, in either case: " OFF " is Off, while an empty text or "2" is
// Invalid. The callers compare with Off, so Invalid has the same effect as on.
OnOff parse_on_off(std::string_view text) {
    std::string_view t = trim(text);
    for (std::string_view on : {"1", "on", "yes", "true"})
        if (eq_ignore_ascii_case(t, on)) return OnOff::On;
    for (std::string_view off : {"0", "no", "off", "false"})
        if (eq_ignore_ascii_case(t, off)) return OnOff::Off;
    return OnOff::Invalid;
}

// The lines are views into the text. "a\r\nb" gives "a" and "b", and an ending after the last line
// adds no empty line.
Vec<std::string_view> split_quarn_lines(std::string_view text) {
    Vec<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Searches from the end because the last setting counts. The index refers to the lines passed in,
// which lets a caller replace exactly that line.
std::optional<EnabledLine> find_last_enabled_value(std::span<const std::string_view> lines) {
    for (std::size_t i = lines.size(); i-- > 0;) {
        // Cuts off a remark first: "Enabled = 1 # x" gives the value 1, and a line that is all
        // remark has no equals sign left to find.
        std::string_view line = lines[i].substr(0, lines[i].find('#'));
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (eq_ignore_ascii_case(trim(line.substr(0, equals)), "enabled")) return EnabledLine{i, trim(line.substr(equals + 1))};
    }
    return std::nullopt;
}

// A missing Enabled line or a value that can't be read as on or off counts as on. The byte-order
// mark is removed because it would otherwise stick to the first key and hide it.
bool read_host_keyboard_mode(std::string_view text) {
    while (starts_with(text, BOM)) text.remove_prefix(BOM.size());
    Vec<std::string_view> lines = split_quarn_lines(text);
    std::optional<EnabledLine> enabled = find_last_enabled_value({lines.data(), lines.size()});
    return !enabled || parse_on_off(enabled->value) != OnOff::Off;
}

// "Enabled = 1" becomes "Enabled = 0", the marker and then the old line. Without an Enabled line a
// marked one goes in front, so empty text yields just that line.
String switch_host_mode_off(std::string_view text) {
    Layout l = layout_of(text);
    Vec<std::string_view> lines = split_quarn_lines(l.body);
    std::optional<EnabledLine> enabled = find_last_enabled_value({lines.data(), lines.size()});
    String out;
    out.reserve(text.size() + SWITCHED_OFF_LINE.size() + UNDO_MARKER.size() + NOT_SET.size() + 2);
    out.append(l.mark);
    if (!enabled) append_marked(out, NOT_SET, l);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (enabled && i == enabled->index)
            append_marked(out, trim_end(lines[i]), l);
        else
            append_line(out, lines[i], l);
    }
    return out;
}

// Whatever stands before the marker is dropped and the text behind it becomes the line again;
// lines without a marker are kept.
String undo_host_mode_switch(std::string_view text) {
    Layout l = layout_of(text);
    String out;
    out.reserve(text.size());
    out.append(l.mark);
    for (std::string_view line : split_quarn_lines(l.body)) {
        std::size_t at = line.find(UNDO_MARKER);
        if (at == std::string_view::npos) {
            append_line(out, line, l);
            continue;
        }
        std::string_view old = line.substr(at + UNDO_MARKER.size());
        if (trim(old) != NOT_SET) append_line(out, old, l);
    }
    return out;
}

QuarnCheck check_quarn_mode(bool quarn) {
    std::optional<Vec<char16_t>> mode = get_env_var("QOVE_MNK");
    // Only a clear off ends the check here; an unset variable or another value leaves the decision
    // to the file.
    if (mode && parse_on_off(text_of(*mode).view()) == OnOff::Off)
        return {QuarnOutcome::None, "QUARN: its own keyboard mode is off (QOVE_MNK=0)"};
    std::optional<Vec<char16_t>> bindings = get_env_var("QOVE_MNK_BINDINGS");
    if (!bindings) {
        // An empty result has no message, so nothing is logged when neither side is in use.
        if (!quarn) return {};
        return {QuarnOutcome::None,
                "QUARN: quarn = on, but the game wasn't started by QUARN's launcher (no QOVE_MNK_BINDINGS): "
                "nothing to check"};
    }
    // The name is made before the path is moved and before the closing zero is added, so the
    // messages don't carry that zero.
    String name = text_of(*bindings);
    Vec<char16_t> path = static_cast<Vec<char16_t>&&>(*bindings);
    path.push_back(0);

    FileText file = read_bindings(path.data());
    std::string_view text = file.text();
    if (quarn) {
        // A file that is there but cannot be read is left as it is: the
        // warning of a write that failed.
        bool readable = file.state != FileText::Unreadable;
        if (readable && !read_host_keyboard_mode(text))
            return {QuarnOutcome::ModeOff, format("QUARN: its own keyboard mode is off ({})", name.view())};
        // An absent file reads as on, so this also creates one that holds only the marked line.
        if (readable && write_bindings(path.data(), switch_host_mode_off(text)))
            return {QuarnOutcome::SwitchedOff,
                    format("QUARN: its own keyboard mode was on; switched off in {} (Enabled = 0): restart the game "
                           "once for it to apply",
                           name.view())};
        return {QuarnOutcome::Warning,
                format("QUARN WARNING: its own keyboard mode is on and {} couldn't be written: put Enabled = 0 in it "
                       "by hand",
                       name.view())};
    }
    // The marker tells a switch made here from an Enabled = 0 the player wrote, which has no
    // marker and is left alone.
    if (text.find(UNDO_MARKER) != std::string_view::npos) {
        if (write_bindings(path.data(), undo_host_mode_switch(text)))
            return {QuarnOutcome::None,
                    format("QUARN: quarn = off, so its own keyboard mode setting is back as it was ({}); restart the "
                           "game for it to apply",
                           name.view())};
        return {QuarnOutcome::None,
                format("QUARN WARNING: quarn = off, but {} couldn't be written to put its Enabled line back",
                       name.view())};
    }
    // Empty text counts as on, so an absent or unreadable file gets this warning too.
    if (read_host_keyboard_mode(text))
        return {QuarnOutcome::Warning,
                format("QUARN WARNING: its own keyboard and mouse mode is on ({}) and fights marlinox' keys and "
                       "mouse: run the marlinox installer with the QUARN option, or put Enabled = 0 in that file",
                       name.view())};
    return {QuarnOutcome::ModeOff, format("QUARN: its own keyboard mode is off ({})", name.view())};
}

QuarnOutcome check_quarn_mode(ControlsState& state) {
    QuarnCheck check = check_quarn_mode(state.config.options.quarn);
    if (!check.message.empty()) log_run_line(state.run_log, "{}", check.message.view());
    return check.outcome;
}

}  // namespace mx::controls
