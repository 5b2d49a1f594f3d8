/*
 * Does the reading, flushed writing and replacing of whole files through the Win32 API. Each path
 * first goes through system_path, whose failure is returned before any file is touched, and failed
 * opens and moves go through path_error to get the code that is reported.
 */
#include <windows.h>

#include "installer/long_path.h"
#include "installer/quarn_switch_disk.h"

namespace mx::installer::quarn_disk {
namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Closes the handle on every way out.
struct Handle {
    // INVALID_HANDLE_VALUE means there is nothing to close.
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

}  // namespace

FileBytes read_file(const std::filesystem::path& path) {
    FileBytes out;
    auto system = system_path(path);
    if (!system) {
        out.error = system.error();
        return out;
    }
    // Sharing read, write and delete lets the file be read while another program has it open, as
    // long as that program's own sharing mode allows reading.
    Handle file{::CreateFileW(system->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        const std::error_code error = path_error(*system, ::GetLastError());
        if (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND) {
            out.missing = true;
        } else {
            out.error = error;
        }
        return out;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) {
            out.error = last_error();
            break;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        out.bytes.append(buffer, got);
    }
    return out;
}

std::error_code write_flushed(const std::filesystem::path& path, std::string_view bytes) {
    auto system = system_path(path);
    if (!system) return system.error();
    // Share mode 0 keeps others from opening the file while it is being written; CREATE_ALWAYS
    // empties an existing one.
    Handle file{::CreateFileW(system->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return path_error(*system, ::GetLastError());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // WriteFile counts in a 32-bit DWORD, so larger data goes in pieces of at most 0x40000000
        // bytes (1 GiB); 2.5 GiB takes at least three rounds.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!::WriteFile(file.h, bytes.data() + done, chunk, &wrote, nullptr)) return last_error();
        if (wrote == 0) return std::make_error_code(std::errc::io_error);
        done += wrote;
    }
    if (!::FlushFileBuffers(file.h)) return last_error();
    const HANDLE h = file.h;
    // Closing by hand makes a close error visible. The handle is cleared first, or the destructor
    // would close it a second time.
    file.h = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) return last_error();
    return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto system_from = system_path(from);
    if (!system_from) return system_from.error();
    auto system_to = system_path(to);
    if (!system_to) return system_to.error();
    if (!::MoveFileExW(system_from->c_str(), system_to->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = ::GetLastError();
        // The move reports one code for two paths. If path_error turns it into a different code
        // for the source, that one is returned; otherwise the target's result is.
        const std::error_code from_error = path_error(*system_from, code);
        return from_error.value() != static_cast<int>(code) ? from_error : path_error(*system_to, code);
    }
    return {};
}

}  // namespace mx::installer::quarn_disk
