/*
 * Answers the folder questions through Win32 calls. Each function first turns its path into the
 * system form with system_path(), and a path that cannot be converted gives an error or the
 * function's cautious answer. Attributes describe a link itself, so wherever the target matters
 * the file is opened through open_metadata() and asked by handle. Listings read links the same
 * way, but return paths built on the caller's folder.
 */
#include <windows.h>

#include "installer/folder_io.h"
#include "installer/long_path.h"

namespace mx::installer {

namespace fs = std::filesystem;

namespace {

// Closes the handle on every way out.
struct Handle {
    // CreateFileW reports failure with this value, not with null, so a failed open leaves nothing
    // to close.
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// Opened for its metadata only (which other programs' sharing never refuses),
// links followed, folders too.
bool open_metadata(const std::wstring& path, Handle& handle) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened. Adding
    // FILE_FLAG_OPEN_REPARSE_POINT would open the link instead of its target.
    handle.h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle.h != INVALID_HANDLE_VALUE;
}

bool is_regular(DWORD attributes) { return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0; }

// The attributes describe a link itself; its target's come from opening it.
bool regular_file_of(const std::wstring& path, DWORD attributes) {
    // Without a reparse point the attributes already suffice, which spares opening each ordinary
    // file of a listing. A link whose target cannot be opened counts as not regular.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return is_regular(attributes);
    Handle target;
    BY_HANDLE_FILE_INFORMATION info{};
    return open_metadata(path, target) && ::GetFileInformationByHandle(target.h, &info) &&
           is_regular(info.dwFileAttributes);
}

bool is_dot_entry(const wchar_t* name) {
    // Matches the two exact names only: ".cfg" and "..." are ordinary entries. Each test runs only
    // if the one before found a character, so nothing past the terminator is read.
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

IoResult<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
    auto system = system_path(folder);
    if (!system) return io_error_from(system.error());
    std::wstring pattern = *system;
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    // Where an entry's name begins. For the system path C:\Game the pattern becomes C:\Game\* and
    // name_at is 8.
    const std::size_t name_at = pattern.size();
    pattern += L'*';

    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // Read before GetFileAttributesW, which may overwrite the thread's last error.
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(system->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            const bool folder_there = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Nothing matched: a drive's root without entries, which has no "." either.
            if (folder_there && code == ERROR_FILE_NOT_FOUND) return entries;
            // A file under the folder's name, which systems word in many ways.
            if (!folder_there) return io_error_from(std::error_code(ERROR_DIRECTORY, std::system_category()));
        }
        return io_error_from(path_error(*system, code));
    }
    do {
        // In a do-while loop, continue goes on to the condition, so FindNextFileW still moves to
        // the next entry.
        if (is_dot_entry(found.cFileName)) continue;
        // Overwrites the "*" or the previous entry's name, giving the full system path needed to
        // open a link.
        pattern.replace(name_at, std::wstring::npos, found.cFileName);
        entries.push_back({folder / found.cFileName, regular_file_of(pattern, found.dwFileAttributes)});
    } while (::FindNextFileW(search, &found));
    // Any end but the last entry: what was listed counts.
    ::FindClose(search);
    return entries;
}

bool is_regular_file_at(const fs::path& path) {
    auto system = system_path(path);
    if (!system) return false;
    const DWORD attributes = ::GetFileAttributesW(system->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && regular_file_of(*system, attributes);
}

bool name_is_free(const fs::path& path) {
    auto system = system_path(path);
    if (!system) return false;
    if (::GetFileAttributesW(system->c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD code = ::GetLastError();
    // A missing parent folder counts as free too. Other errors, such as access denied, leave the
    // name taken.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::error_code remove_file(const fs::path& path) {
    auto system = system_path(path);
    if (!system) return system.error();
    if (::DeleteFileW(system->c_str())) return {};
    const std::error_code error = path_error(*system, ::GetLastError());
    // The goal is that the file is gone, so a missing file or parent folder is success.
    if (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND) return {};
    return error;
}

bool same_file(const fs::path& a, const fs::path& b) {
    auto system_a = system_path(a);
    auto system_b = system_path(b);
    if (!system_a || !system_b) return a.lexically_normal() == b.lexically_normal();
    Handle file_a, file_b;
    BY_HANDLE_FILE_INFORMATION info_a{}, info_b{};
    // Volume serial number and file index together identify a file. Both handles stay open until
    // the comparison is done, so neither index can be reused for another file in between.
    if (open_metadata(*system_a, file_a) && open_metadata(*system_b, file_b) &&
        ::GetFileInformationByHandle(file_a.h, &info_a) && ::GetFileInformationByHandle(file_b.h, &info_b)) {
        return info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
               info_a.nFileIndexHigh == info_b.nFileIndexHigh && info_a.nFileIndexLow == info_b.nFileIndexLow;
    }
    // Reached when either file cannot be opened or queried. The text is compared exactly, so
    // letter case counts here.
    return *system_a == *system_b;
}

fs::path resolved_path(const fs::path& path) {
    auto system = system_path(path);
    Handle file;
    if (!system || !open_metadata(*system, file)) return path;
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.h, resolved.data(), static_cast<DWORD>(resolved.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return path;
        // On success the length leaves out the terminating null; for a buffer too small it is the
        // size needed, null included. A path of 300 characters first gives 301, the buffer grows
        // to 301, and the next call gives 300, which is less and ends the loop.
        if (length < resolved.size()) {
            resolved.resize(length);
            return fs::path(resolved);
        }
        resolved.resize(length);
    }
}

}  // namespace mx::installer
