/*
 * Sorts POSIX errors into the installer's kinds and words them from the generic category; matching
 * against std::errc puts system and generic codes of one meaning in the same kind.
 */
#include <cerrno>

#include "installer/io_error.h"

namespace mx::installer {

IoErrorKind io_error_kind(const std::error_code& code) {
    if (code == std::errc::no_such_file_or_directory) return IoErrorKind::NotFound;
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return IoErrorKind::PermissionDenied;
    return IoErrorKind::Other;
}

std::string system_error_text(int code) { return std::generic_category().message(code); }

IoError last_system_error() { return io_error_from(std::error_code(errno, std::system_category())); }

}  // namespace mx::installer
