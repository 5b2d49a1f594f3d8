#include "installer/backup.h"

#include <string>

#include "installer/folder_io.h"

namespace mx::installer {

namespace fs = std::filesystem;

fs::path backup_path(const fs::path& path, std::uint64_t n) {
    fs::path candidate = path;
    candidate += ".before-" + std::to_string(n);
    return candidate;
}

namespace {

// Bounds both searches, so a folder whose names cannot be examined at all
// ends in an error instead of an endless walk.
constexpr std::uint64_t LAST_BACKUP_NUMBER = 1'000'000;

std::uint64_t first_free_backup_number(const fs::path& path) {
    std::uint64_t n = 1;
    for (; n < LAST_BACKUP_NUMBER; ++n) {
        if (name_is_free(backup_path(path, n))) break;
    }
    return n;
}

}  // namespace

fs::path find_backup_path(const fs::path& path) { return backup_path(path, first_free_backup_number(path)); }

IoResult<fs::path> save_backup(const fs::path& path, std::string_view bytes) {
    for (std::uint64_t n = first_free_backup_number(path); n <= LAST_BACKUP_NUMBER; ++n) {
        const fs::path candidate = backup_path(path, n);
        auto created = backup_disk::create_new_flushed(candidate, bytes);
        if (!created) return io_error_from(created.error());
        if (*created == backup_disk::Created::Yes) return candidate;
    }
    return other_error("no free name for a backup (" + std::to_string(LAST_BACKUP_NUMBER) + " are taken)");
}

}  // namespace mx::installer
