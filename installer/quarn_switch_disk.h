// The file primitives under the QUARN switch, one implementation per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace mx::installer::quarn_disk {

struct FileBytes {
    std::string bytes;
    bool missing = false;  // no such file (or folder): not an error here
    std::error_code error;
};
FileBytes read_file(const std::filesystem::path& path);

// Creates or truncates the file, writes every byte and flushes it to the disk,
// so a rename that follows never puts an unwritten file in the target's place.
std::error_code write_flushed(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to`, replacing it.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mx::installer::quarn_disk
