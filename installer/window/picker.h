#pragma once
// The native folder picker, on the GUI thread: returns once the user chose a
// folder or cancelled.

#include <filesystem>
#include <optional>
#include <string_view>

namespace mx::installer {

// No start folder, no owner window. Nothing when the user cancelled.
std::optional<std::filesystem::path> pick_native_folder(std::string_view title);

}  // namespace mx::installer
