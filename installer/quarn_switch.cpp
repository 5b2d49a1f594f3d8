/*
 * Edits the keyboard mode line of QUARN's bindings file and later undoes that edit from the note
 * left in the line itself, so no other record is needed. Both directions read the whole file,
 * split it into mark, line end and body, change single lines, and hand the rebuilt text to a
 * QuarnDisk. The short overloads pass the real disk functions. Report lines are appended only once
 * the work has succeeded or there was nothing to switch.
 */
#include "installer/quarn_switch.h"
#include "installer/utf8.h"

#include "installer/folder_io.h"
#include "installer/ini_model.h"
#include "installer/quarn_switch_disk.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view MODE_KEY = "Enabled";
constexpr std::string_view NOT_SET = "not set";
constexpr std::string_view SWITCHED_LINE = "Enabled = 0  ";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}


// UTF-8 for messages; a path that cannot be converted is named, not thrown.
std::string path_text(const fs::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return "(a path that cannot be shown)";
    }
}

// Takes off repeated marks, where split_bom_newline takes off one. The result is a view into
// `text`.
std::string_view strip_marks(std::string_view text) {
    while (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
    return text;
}

constexpr QuarnDisk SYSTEM_DISK{write_ini_atomic, remove_file};

}  // namespace

// Walks from the end, so the last of several `Enabled` lines wins. "enabled = 1 # x" at index 3
// gives {3, "1"}.
std::optional<std::pair<std::size_t, std::string>> find_enabled(const std::vector<std::string>& lines) {
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string_view line = lines[i];
        // Cutting at "#" first hides the undo note: "Enabled = 0  # marlinox; before: Enabled = 1"
        // reads as 0. A line that is all comment has no "=" left and is skipped.
        const std::string_view code = trim_white_space(line.substr(0, line.find('#')));
        const std::size_t eq = code.find('=');
        if (eq == std::string_view::npos) continue;
        if (!equals_ascii_nocase(trim_white_space(code.substr(0, eq)), MODE_KEY)) continue;
        return std::pair{i, std::string(trim_white_space(code.substr(eq + 1)))};
    }
    return std::nullopt;
}

// Expects a trimmed value, as find_enabled returns it; an empty value or "00" counts as on.
bool is_mode_off_value(std::string_view value) {
    for (const std::string_view off : {"0", "no", "off", "false"}) {
        if (equals_ascii_nocase(value, off)) return true;
    }
    return false;
}

// Text that is not valid UTF-8 is an error, so the callers return before they rewrite such a file.
TextRead read_text_or_empty(const fs::path& path) {
    quarn_disk::FileBytes file = quarn_disk::read_file(path);
    TextRead out;
    if (file.missing) return out;
    if (file.error) {
        out.error = "reading " + path_text(path) + ": " + file.error.message();
    } else if (!is_valid_utf8(file.bytes)) {
        out.error = "reading " + path_text(path) + ": not valid UTF-8";
    } else {
        out.text = std::move(file.bytes);
    }
    return out;
}

// The parts are views into `text`, which must outlive them. One CRLF anywhere selects CRLF, and
// the callers then end every line they write with it, so mixed line ends become uniform.
BomNewline split_bom_newline(std::string_view text) {
    BomNewline parts;
    parts.mark = text.size() > 2 && text.starts_with(UTF8_BOM) ? text.substr(0, UTF8_BOM.size()) : std::string_view{};
    parts.newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    parts.body = text.substr(parts.mark.size());
    return parts;
}

// replace_extension swaps the old ".ini" out, so the new extension has to spell it again. The
// temporary file stays in the target's folder.
fs::path ini_temp_path(const fs::path& target) {
    fs::path temp = target;
    temp.replace_extension(".ini.marlinox-tmp");
    return temp;
}

// The target is touched only by the final move; a failed write returns before it and leaves the
// old file as it was.
std::error_code write_ini_atomic(const fs::path& path, std::string_view bytes) {
    const fs::path temp = ini_temp_path(path);
    if (std::error_code error = quarn_disk::write_flushed(temp, bytes)) return error;
    return quarn_disk::replace_file(temp, path);
}

StepError switch_quarn_off(const fs::path& game_folder, std::vector<std::string>& lines) {
    return switch_quarn_off(game_folder, lines, SYSTEM_DISK);
}

StepError restore_quarn(const fs::path& game_folder, std::vector<std::string>& lines) {
    return restore_quarn(game_folder, lines, SYSTEM_DISK);
}

StepError switch_quarn_off(const fs::path& game_folder, std::vector<std::string>& lines, const QuarnDisk& disk) {
    const fs::path path = game_folder / QUARN_BINDINGS_NAME;
    TextRead read = read_text_or_empty(path);
    if (read.error) return read.error;

    const auto mode = find_enabled(split_lines(strip_marks(read.text)));
    // This check makes a second run harmless: the line written by the first reads as 0, so it is
    // not wrapped in another note.
    if (mode && is_mode_off_value(mode->second)) {
        lines.push_back("QUARN: its own keyboard mode is off already (" + std::string(QUARN_BINDINGS_NAME) + ")");
        return std::nullopt;
    }

    const BomNewline parts = split_bom_newline(read.text);
    std::vector<std::string> body = split_lines(parts.body);
    // The old line follows the marker whole: "Enabled = 1" becomes "Enabled = 0  # marlinox;
    // before: Enabled = 1". With no such line, "not set" stands there and tells restore_quarn to
    // drop the line.
    std::string edited = std::string(SWITCHED_LINE) + std::string(UNDO_MARKER);
    if (const auto found = find_enabled(body)) {
        edited += trim_white_space_end(body[found->first]);
        body[found->first] = std::move(edited);
    } else {
        edited += NOT_SET;
        body.insert(body.begin(), std::move(edited));
    }

    std::string text(parts.mark);
    for (const std::string& line : body) {
        text += line;
        text += parts.newline;
    }
    if (const std::error_code error = disk.write(path, text)) {
        return "writing " + path_text(path) + ": " + error.message() + "; put Enabled = 0 in it by hand";
    }
    lines.push_back("QUARN: switched its own keyboard mode off (" + std::string(QUARN_BINDINGS_NAME) +
                    ": Enabled = 0)");
    lines.push_back(
        "QUARN: if its launcher uses another bindings file, marlinox switches the mode off there at the first "
        "start and asks for one restart");
    return std::nullopt;
}

StepError restore_quarn(const fs::path& game_folder, std::vector<std::string>& lines, const QuarnDisk& disk) {
    const fs::path path = game_folder / QUARN_BINDINGS_NAME;
    TextRead read = read_text_or_empty(path);
    if (read.error) return read.error;
    // A missing file reads as empty text and leaves here too, so undo never creates a file.
    if (read.text.find(UNDO_MARKER) == std::string::npos) return std::nullopt;

    const BomNewline parts = split_bom_newline(read.text);
    std::string text(parts.mark);
    for (const std::string& line : split_lines(parts.body)) {
        const std::size_t marker = line.find(UNDO_MARKER);
        if (marker == std::string::npos) {
            text += line;
        } else {
            // What follows the marker goes back untrimmed, so the old line's indentation returns
            // with it; only the comparison with "not set" trims.
            const std::string_view before = std::string_view(line).substr(marker + UNDO_MARKER.size());
            if (trim_white_space(before) == NOT_SET) continue;
            text += before;
        }
        text += parts.newline;
    }

    // A file that held nothing but the added "not set" line ends up empty here and is removed
    // instead of written. Leftover marks and white space count as empty.
    if (trim_white_space(strip_marks(text)).empty()) {
        if (const std::error_code error = disk.remove(path)) {
            return "removing " + path_text(path) + ": " + error.message();
        }
    } else if (const std::error_code error = disk.write(path, text)) {
        return "writing " + path_text(path) + ": " + error.message();
    }
    lines.push_back("QUARN: its keyboard mode setting is back as it was (" + std::string(QUARN_BINDINGS_NAME) + ")");
    return std::nullopt;
}

}  // namespace mx::installer
