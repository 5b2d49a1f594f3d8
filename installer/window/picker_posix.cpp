#include <cstdlib>

#include "installer/window/picker.h"

namespace mx::installer {

// The host build has no native picker. Its stand-in answers with the folder
// named by MX_FOLDER_PICKER_ANSWER, and cancels when that is unset or empty.
std::optional<std::filesystem::path> pick_native_folder(std::string_view) {
    const char* answer = std::getenv("MX_FOLDER_PICKER_ANSWER");
    if (answer == nullptr || *answer == '\0') return std::nullopt;
    return std::filesystem::path(answer);
}

}  // namespace mx::installer
