// QUARN's own keyboard and mouse mode, switched off in the game folder's
// bindings.ini and put back on undo. The edited line carries UNDO_MARKER and
// what it held before; the runtime edits the same file in the same form, so
// either side undoes the other's edit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace mx::installer {

inline constexpr std::string_view UNDO_MARKER = "# marlinox; before: ";
inline constexpr std::string_view QUARN_BINDINGS_NAME = "bindings.ini";
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Empty on success, else the text of the step that failed.
using StepError = std::optional<std::string>;

// Switches the mode off in <folder>/bindings.ini (creating the file when
// missing) and appends report lines; a mode already off is only reported.
[[nodiscard]] StepError switch_quarn_off(const std::filesystem::path& game_folder, std::vector<std::string>& lines);

// Puts back every line that carries UNDO_MARKER, deleting a file left empty;
// a file without the marker (or no file) is left alone and nothing reported.
[[nodiscard]] StepError restore_quarn(const std::filesystem::path& game_folder, std::vector<std::string>& lines);

// The last line whose key is `Enabled` (ASCII case ignored; key and value end
// at the first "#"): its index and trimmed value.
std::optional<std::pair<std::size_t, std::string>> find_enabled(const std::vector<std::string>& lines);

// "0", "no", "off", "false" in any ASCII case; anything else means on.
bool is_mode_off_value(std::string_view value);

struct TextRead {
    std::string text;
    StepError error;  // "reading {}: {}"
};
// The whole file as UTF-8 text; a missing file reads as empty.
TextRead read_text_or_empty(const std::filesystem::path& path);

struct BomNewline {
    std::string_view mark;     // the byte-order mark, or empty
    std::string_view newline;  // "\r\n" when the text holds one anywhere, else "\n"
    std::string_view body;     // the text after the mark
};
BomNewline split_bom_newline(std::string_view text);

// bindings.ini -> bindings.ini.marlinox-tmp
std::filesystem::path ini_temp_path(const std::filesystem::path& target);

// Writes the bytes to ini_temp_path(path), flushes them to disk, and moves the
// file over `path`. The first failure is returned; a temporary file is left.
[[nodiscard]] std::error_code write_ini_atomic(const std::filesystem::path& path, std::string_view bytes);

// What the switch and its undo do to the disk; tests hand in failing ones.
struct QuarnDisk {
    std::error_code (*write)(const std::filesystem::path&, std::string_view);
    std::error_code (*remove)(const std::filesystem::path&);
};
[[nodiscard]] StepError switch_quarn_off(const std::filesystem::path& game_folder, std::vector<std::string>& lines,
                                         const QuarnDisk& disk);
[[nodiscard]] StepError restore_quarn(const std::filesystem::path& game_folder, std::vector<std::string>& lines,
                                      const QuarnDisk& disk);

}  // namespace mx::installer
