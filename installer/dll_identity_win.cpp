#include <windows.h>

#include <string>

#include "installer/dll_identity.h"

namespace mx::installer {

IoResult<std::filesystem::path> own_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return last_system_error();
        // A full buffer means the path may have been cut short.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return last_system_error();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace mx::installer
