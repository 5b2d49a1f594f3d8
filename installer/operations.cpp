/*
 * Fills the operations table with the installer's own functions, each entry passing its arguments
 * on unchanged and returning what the function returns.
 */
#include "installer/operations.h"

#include "installer/holmvik.h"
#include "installer/uninstall.h"

namespace mx::installer {

namespace fs = std::filesystem;

FolderOperations shipped_operations() {
    // Designated initialisers have to keep the order in which FolderOperations declares its
    // members.
    return FolderOperations{
        .detect = [](const fs::path& folder) { return detect_folder(folder); },
        .install = [](const fs::path& folder, QuarnChoice choice,
                      std::vector<std::string>& lines) { return install_into(folder, choice, lines); },
        .uninstall = [](const fs::path& folder, const std::optional<fs::path>& config,
                        std::vector<std::string>& lines) { return uninstall_from(folder, config, lines); },
        .find_holmvik_config = [] { return find_holmvik_config(); },
    };
}

}  // namespace mx::installer
