#pragma once
// The operations on a game folder, as the command line runs them directly and
// the window's jobs run them on their workers; tests hand in their own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/detect.h"
#include "installer/install.h"

namespace mx::installer {

struct FolderOperations {
    std::function<IoResult<FolderStatus>(const std::filesystem::path& folder)> detect;
    // An action appends one line per step and returns its (first) failure's text.
    std::function<StepError(const std::filesystem::path& folder, QuarnChoice, std::vector<std::string>& lines)>
        install;
    std::function<StepError(const std::filesystem::path& folder,
                            const std::optional<std::filesystem::path>& holmvik_config,
                            std::vector<std::string>& lines)>
        uninstall;
    std::function<std::optional<std::filesystem::path>()> find_holmvik_config;
};

// detect_folder, install_into, uninstall_from and find_holmvik_config.
FolderOperations shipped_operations();

}  // namespace mx::installer
