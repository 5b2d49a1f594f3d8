/*
 * Turns Win32 error codes into the installer's error kinds and the system's own wording. A failed
 * call's GetLastError value is wrapped as a system-category code, which io_error_from then passes
 * to both functions here. Codes of another category use only the kind mapping.
 */
#include <windows.h>

#include "installer/io_error.h"

namespace mx::installer {

IoErrorKind io_error_kind(const std::error_code& code) {
    if (code.category() == std::system_category()) {
        // Win32 values are matched directly: a missing drive or network path counts as NotFound, a
        // file another process holds open as PermissionDenied.
        switch (code.value()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return IoErrorKind::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return IoErrorKind::PermissionDenied;
        default:
            return IoErrorKind::Other;
        }
    }
    if (code == std::errc::no_such_file_or_directory) return IoErrorKind::NotFound;
    if (code == std::errc::permission_denied) return IoErrorKind::PermissionDenied;
    return IoErrorKind::Other;
}

// The system's message for a Win32 error code, as UTF-8 without the trailing
// line break; a code without a message reads "os error N".
std::string system_error_text(int code) {
    // FormatMessageW allocates this buffer itself, so it takes the pointer's address and LocalFree
    // must release it on every path.
    wchar_t* wide = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), 0,
                                  reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    std::string text;
    if (length != 0 && wide != nullptr) {
        while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' ||
                              wide[length - 1] == L' '))
            --length;
        // The first call only measures; the length is passed explicitly, so no terminating null is
        // counted into the string.
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes,
                                nullptr, nullptr);
        }
    }
    if (wide != nullptr) LocalFree(wide);
    if (text.empty()) text = "os error " + std::to_string(code);
    return text;
}

IoError last_system_error() {
    return io_error_from(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace mx::installer
