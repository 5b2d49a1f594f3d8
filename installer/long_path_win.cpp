#include <windows.h>

#include "installer/long_path.h"

namespace mx::installer {

namespace {

// The longest path any file call takes, terminating null included.
constexpr std::size_t LONGEST_PATH = 32767;
// The longest name of one file or folder that file systems keep.
constexpr std::size_t LONGEST_NAME = 255;

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

bool starts_with(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool has_overlong_name(std::wstring_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        if (end - start > LONGEST_NAME) return true;
        start = end + 1;
    }
    return false;
}

Expected<std::wstring, std::error_code> checked(std::wstring path) {
    if (path.size() >= LONGEST_PATH || has_overlong_name(path)) return error_of(ERROR_FILENAME_EXCED_RANGE);
    return path;
}

// How a system says it did not get to a path: missing, or (Wine past its
// host's limit) a failure without a cause.
bool is_unreached(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_GEN_FAILURE;
}

// A name listed in the folder, compared as the file system does.
bool folder_lists(const std::wstring& folder, std::wstring_view name) {
    std::wstring pattern = folder;
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += name;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
}

}  // namespace

Expected<std::wstring, std::error_code> system_path(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (starts_with(given, L"\\\\?\\") || starts_with(given, L"\\\\.\\")) return checked(given);
    if (given.empty()) return error_of(ERROR_PATH_NOT_FOUND);
    if (given.size() >= LONGEST_PATH) return error_of(ERROR_FILENAME_EXCED_RANGE);

    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return error_of(::GetLastError());
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        if (length >= LONGEST_PATH) return error_of(ERROR_FILENAME_EXCED_RANGE);
        full.resize(length);  // the size asked for, with the terminating null
    }

    // A device name ("NUL", "COM1") comes back in the device form.
    if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\")) return full;
    if (starts_with(full, L"\\\\")) return checked(L"\\\\?\\UNC\\" + full.substr(2));
    return checked(L"\\\\?\\" + full);
}

std::error_code path_error(const std::wstring& system, std::uint32_t code) {
    if (!is_unreached(code) || system.size() < MAX_PATH) return error_of(code);
    // Up from the path to the first folder the system reaches; the name
    // below it on the way decides.
    std::wstring_view rest = system;
    for (;;) {
        const std::size_t cut = rest.find_last_of(L'\\');
        if (cut == std::wstring_view::npos || cut < 4) return error_of(code);  // past "\\?\"
        const std::wstring_view name = rest.substr(cut + 1);
        rest = rest.substr(0, cut);
        const std::wstring folder(rest);
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (name.empty() || !folder_lists(folder, name)) return error_of(code);
            return error_of(ERROR_FILENAME_EXCED_RANGE);
        }
        if (!is_unreached(::GetLastError())) return error_of(code);
    }
}

}  // namespace mx::installer
