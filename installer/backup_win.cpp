/*
 * Makes a backup file through the Win32 API, reporting success only once its bytes are written and
 * flushed and its handle is closed. The path is converted first, so a conversion failure returns
 * before anything is created.
 */
#include <windows.h>

#include "installer/backup.h"
#include "installer/long_path.h"

namespace mx::installer::backup_disk {

namespace {

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

std::error_code write_all(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // WriteFile counts in a DWORD, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) return error_of(::GetLastError());
        if (wrote == 0) return std::make_error_code(std::errc::io_error);
        done += wrote;
    }
    if (!::FlushFileBuffers(file)) return error_of(::GetLastError());
    return {};
}

}  // namespace

Expected<Created, std::error_code> create_new_flushed(const std::filesystem::path& path, std::string_view bytes) {
    auto system = system_path(path);
    if (!system) return system.error();
    HANDLE file = ::CreateFileW(system->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, because a later API call may replace the thread's last error.
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Created::AlreadyExists;
        return path_error(*system, code);
    }
    std::error_code error = write_all(file, bytes);
    // The file was opened without sharing, so the handle must be closed before DeleteFileW can
    // remove it. An earlier write error is kept over a close error.
    if (!::CloseHandle(file) && !error) error = error_of(::GetLastError());
    if (error) {
        ::DeleteFileW(system->c_str());
        return error;
    }
    return Created::Yes;
}

}  // namespace mx::installer::backup_disk
