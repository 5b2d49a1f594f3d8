/*
 * Answers the folder questions through the error_code forms of std::filesystem, so a file system
 * failure becomes a return value or a fallback instead of an exception.
 */
#include "installer/folder_io.h"

namespace mx::installer {

namespace fs = std::filesystem;

IoResult<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return io_error_from(ec);
    std::vector<FolderEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // the listing cannot go on; what was listed counts
        std::error_code kind;
        // An error in finding the kind is dropped: the entry stays in the listing as not a regular
        // file.
        entries.push_back({folder / it->path().filename(), it->is_regular_file(kind)});
    }
    return entries;
}

bool is_regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool name_is_free(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link has a type of its own and is not
    // free.
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::error_code remove_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    // An error here, as when neither path exists, leaves only the normalized absolute paths to
    // compare.
    if (!ec) return same;
    std::error_code ignored;
    return fs::absolute(a, ignored).lexically_normal() == fs::absolute(b, ignored).lexically_normal();
}

fs::path resolved_path(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    return ec ? path : target;
}

}  // namespace mx::installer
