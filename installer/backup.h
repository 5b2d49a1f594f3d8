#pragma once
// Keeping the user's marlinox.ini before a merge rewrites it: a copy beside it
// as marlinox.ini.before-<n>, the next free n. A backup is never overwritten:
// each is created only if no file of its name exists, so a name that cannot
// be examined, or that appears meanwhile, only moves the copy to the next n.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "installer/io_error.h"

namespace mx::installer {

// <path>.before-<n>
std::filesystem::path backup_path(const std::filesystem::path& path, std::uint64_t n);

// The first <path>.before-<n>, n = 1, 2, ..., that certainly does not exist:
// a name whose metadata cannot be read counts as taken.
std::filesystem::path find_backup_path(const std::filesystem::path& path);

// Writes the bytes into a new backup file of `path` and returns its path.
IoResult<std::filesystem::path> save_backup(const std::filesystem::path& path, std::string_view bytes);

namespace backup_disk {

enum class Created : std::uint8_t { Yes, AlreadyExists };
// Creates the file only if nothing of that name exists, writes every byte and
// flushes it. A file that was created and then failed to fill is removed.
Expected<Created, std::error_code> create_new_flushed(const std::filesystem::path& path, std::string_view bytes);

}  // namespace backup_disk

}  // namespace mx::installer
