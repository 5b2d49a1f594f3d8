#include "installer/io_error.h"

namespace mx::installer {

IoErrorKind io_error_kind(const std::error_code& code);
std::string system_error_text(int code);

IoError io_error_from(const std::error_code& code) {
    IoError error;
    error.kind = io_error_kind(code);
    // System codes get the platform's own wording; anything else its category's.
    error.text = code.category() == std::system_category() ? system_error_text(code.value())
                                                           : code.message();
    return error;
}

}  // namespace mx::installer
