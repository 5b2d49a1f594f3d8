#pragma once
// Paths of any length for the installer's file calls (Windows build only).
// The system's calls take a path of 260 characters or more only in the
// extended-length form, which they also take literally: no "/" for "\", no
// "." or "..", no relative part. So the form is made here, from the path
// made absolute the way the system itself would, and only for the call;
// messages go on naming the path as the user gave it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "installer/io_error.h"

namespace mx::installer {

// "\\?\C:\..." for a drive path, "\\?\UNC\server\share\..." for a network
// path; a path already in the extended or the device form ("\\.\") stays as
// it is. Fails with ERROR_FILENAME_EXCED_RANGE for a path longer than any
// file call takes (32,767 characters) or with a name longer than any file
// system keeps (255), or with the system's error when it cannot make the
// path absolute.
Expected<std::wstring, std::error_code> system_path(const std::filesystem::path& path);

// The error of a failed call on a path in the form above. A long path that
// the system reports missing (or, Wine, fails without a cause) although the
// deepest folder it reaches on the way lists the next name is out of its
// reach, not missing (Wine passes only some 4,096 bytes of a path on to its
// host): ERROR_FILENAME_EXCED_RANGE. Every other error stays as it is.
std::error_code path_error(const std::wstring& system, std::uint32_t code);

}  // namespace mx::installer
