#pragma once
// File names as the installer sees them: their text for messages, the order
// of a folder listing, and the filters that pick executables, the system's
// own files and older patched copies of the game out of a listing. They look
// at names and kinds only, never at content.

#include <filesystem>
#include <string>

#include "installer/folder_io.h"

namespace mx::installer {

// The path's file name as UTF-8, characters that cannot be shown replaced by
// U+FFFD; empty when the path has no file name. Every message naming a file uses it.
std::string display_file_name(const std::filesystem::path& path);
// The whole path in the same form.
std::string display_path(const std::filesystem::path& path);

// Listing order: file names compared by their bytes (code points on Windows),
// so "Z.exe" comes before "a.exe".
bool file_name_before(const std::filesystem::path& a, const std::filesystem::path& b);

// A regular file (links followed) whose extension is "exe" in any letter case.
// The extension is the text after the last "."; a name whose only "." is its
// first character, and "..", have none.
bool is_exe_file(const FolderEntry& entry);
// A regular file whose lower-cased name starts with "marlinox" or
// "input_icons_marlinox" or ends with ".marlinox-tmp".
bool is_own_file(const FolderEntry& entry);
// The file stem (the name without its extension), lower-cased, ends with
// "_marlinox": a copy of the game executable that an older release patched.
bool is_patched_copy(const std::filesystem::path& path);

}  // namespace mx::installer
