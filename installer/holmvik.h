#pragma once
// The undo of a Linux installer's edits of Holmvik's config.toml. That
// installer ends every line it changed with UNDO_MARKER and the old value (or
// "not set" for a key it added), and every section header it added with
// ADDED_MARKER, directly above the key line it was added for, with at most
// one blank line before it that came with it. This installer only undoes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/quarn_switch.h"

namespace mx::installer {

inline constexpr std::string_view ADDED_MARKER = "# added by marlinox";
inline constexpr std::string_view HOLMVIK_CONFIG_PIECE = "Holmvik/config.toml";

// An environment variable's value, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// XDG_CONFIG_HOME when it is an absolute Windows path (a drive or network
// prefix and a root: "/x" alone does not count), else HOME joined with
// ".config"; then joined with "Holmvik/config.toml". None without either.
std::optional<std::filesystem::path> find_holmvik_config();
std::optional<std::filesystem::path> find_holmvik_config(const EnvLookup& env);

// "C:\x", "C:/x", "\\server\share", "//server/share".
bool is_windows_absolute(std::string_view path);

// The configuration's text with every marked edit undone; LF line ends.
std::string undo_holmvik_edits(std::string_view text);

// Reads the file, undoes the edits and writes it back; a missing file, or one
// without UNDO_MARKER, is left alone with no line. Appends the report line.
[[nodiscard]] StepError restore_holmvik_config(const std::filesystem::path& config, std::vector<std::string>& lines);

}  // namespace mx::installer
