#include <cstdlib>

#include "installer/fonts.h"

namespace mx::installer {

// No font mapper off Windows: every face comes from the Fonts folder.
std::optional<std::vector<std::uint8_t>> system_face_bytes(std::string_view) { return std::nullopt; }

namespace {

std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path system_fonts_folder() {
    return fonts_folder_for(environment_path("WINDIR"), environment_path("SystemRoot"));
}

}  // namespace mx::installer
