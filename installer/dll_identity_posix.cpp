/*
 * Finds the running executable by reading the /proc/self/exe link, which needs a mounted procfs.
 */
#include "installer/dll_identity.h"

namespace mx::installer {

IoResult<std::filesystem::path> own_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return io_error_from(ec);
    return path;
}

}  // namespace mx::installer
