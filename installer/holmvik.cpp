/*
 * Finds Holmvik's config.toml and takes the marked edits out of it again. find_holmvik_config
 * builds the path from environment variables, through a lookup the caller can replace.
 * restore_holmvik_config reads the file, passes its text to the pure undo_holmvik_edits and swaps
 * the result in through a temporary file. A returned text is an error; no value means success or
 * nothing to do.
 */
#include "installer/holmvik.h"

#include <cstdlib>

#include "installer/detect_names.h"
#include "installer/folder_io.h"
#include "installer/ini_model.h"
#include "installer/install.h"
#include "installer/quarn_switch_disk.h"

namespace mx::installer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NOT_SET = "not set";

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The value as UTF-8 (on Windows from the wide environment: the narrow one
// is in the ANSI code page).
std::optional<std::string> system_env(std::string_view name) {
#if defined(_WIN32)
    const std::wstring wide_name = fs::path(std::u8string(name.begin(), name.end())).native();
    const wchar_t* value = ::_wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    try {
        const std::u8string text = fs::path(value).u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return std::nullopt;  // a value that is no UTF-16 text names no folder
    }
#else
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

bool is_windows_absolute(std::string_view path) {
    // "C:x" fails here for want of a separator after the colon: it is relative to the drive's
    // current folder.
    if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return true;
    // The third character must not be a separator, so "\\server" passes and "///x" does not.
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
}

std::optional<fs::path> find_holmvik_config() { return find_holmvik_config(system_env); }

std::optional<fs::path> find_holmvik_config(const EnvLookup& env) {
    fs::path base;
    // An XDG_CONFIG_HOME that is set but not absolute in the Windows sense, such as "/home/x",
    // falls through to HOME instead of ending the search.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && is_windows_absolute(*xdg)) {
        base = utf8_path(*xdg);
    } else if (auto home = env("HOME")) {
        base = utf8_path(*home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / HOLMVIK_CONFIG_PIECE;
}

std::string undo_holmvik_edits(std::string_view text) {
    std::vector<std::string> out;
    for (std::string& line : split_lines(text)) {
        const std::size_t marker = line.find(UNDO_MARKER);
        if (marker == std::string::npos) {
            out.push_back(std::move(line));
            continue;
        }
        const std::string_view before_marker = std::string_view(line).substr(0, marker);
        const std::string_view old_value = trim_white_space(std::string_view(line).substr(marker + UNDO_MARKER.size()));
        if (old_value == NOT_SET) {
            // A key the edit added; a header added for it goes too, with the
            // blank line that came with the header.
            if (!out.empty() && out.back().ends_with(ADDED_MARKER)) {
                out.pop_back();
                if (!out.empty() && trim_white_space(out.back()).empty()) out.pop_back();
            }
            continue;
        }
        // For `  a = 2`, the marker and `1`, this gives `  a` and the line becomes `  a = 1`. Only
        // the end is trimmed, so the indentation stays. The views point into `line`, which must
        // not be moved before this.
        const std::string_view key = trim_white_space_end(before_marker.substr(0, before_marker.find('=')));
        out.push_back(std::string(key) + " = " + std::string(old_value));
    }
    std::string result;
    for (const std::string& line : out) {
        result += line;
        result += '\n';
    }
    return result;
}

StepError restore_holmvik_config(const fs::path& config, std::vector<std::string>& lines) {
    const std::string shown = display_path(config);
    auto text = read_utf8_file(config);
    if (!text) {
        if (text.error().kind == IoErrorKind::NotFound) return std::nullopt;
        return "reading " + shown + ": " + text.error().text;
    }
    // Without this check an unmarked file would still be rewritten, and its CRLF line ends would
    // turn into LF.
    if (text->find(UNDO_MARKER) == std::string::npos) return std::nullopt;

    const std::string undone = undo_holmvik_edits(*text);
    // Written where the file really lies: Holmvik's folder may be a link.
    const fs::path target = resolved_path(config);
    // The temporary file lies beside the target, as config.toml.marlinox-tmp for config.toml, and
    // the target is only replaced once the new text is written in full.
    fs::path temp = target;
    temp.replace_extension(".toml.marlinox-tmp");
    std::error_code ec = quarn_disk::write_flushed(temp, undone);
    if (!ec) ec = quarn_disk::replace_file(temp, target);
    if (ec) return "writing " + shown + ": " + io_error_from(ec).text;
    lines.push_back("Holmvik: its keyboard settings are back as they were (" + shown + ")");
    return std::nullopt;
}

}  // namespace mx::installer
