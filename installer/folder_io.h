#pragma once
// What the installer asks the file system about a game folder besides file
// contents: its listing, the kind of a name, deleting, whether two names are
// one file, and a path's resolved form. On Windows every call takes paths of
// any length (long_path.h); the paths of a listing keep the caller's form.

#include <filesystem>
#include <system_error>
#include <vector>

#include "installer/io_error.h"

namespace mx::installer {

struct FolderEntry {
    std::filesystem::path path;  // the folder as given, joined with the entry's name
    bool regular_file = false;   // symbolic links followed: a dangling one is none
};

// Every entry but "." and "..", in the system's order. An entry that fails to
// list is skipped. Fails when the folder cannot be listed (missing, not a
// folder, no access, a path too long).
IoResult<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// A regular file, symbolic links followed; false when the system cannot tell.
bool is_regular_file_at(const std::filesystem::path& path);

// Nothing of that name exists, as the system says for certain (a dangling
// link, or a name that cannot be examined, counts as taken).
bool name_is_free(const std::filesystem::path& path);

// Deletes a file; a file that is not there is no error.
std::error_code remove_file(const std::filesystem::path& path);

// One file under two names (letter case, links); when the system cannot
// tell, the absolute paths decide.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The path with links and relative parts resolved (on Windows in the
// extended-length form); the path itself when that fails.
std::filesystem::path resolved_path(const std::filesystem::path& path);

}  // namespace mx::installer
