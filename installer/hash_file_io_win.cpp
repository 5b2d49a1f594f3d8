/*
 * Reads a file through a Win32 handle that one SharedReadFile owns at a time. open() turns the
 * path into its system form and yields an object or an error, read() then hands out the bytes
 * piece by piece, and 0 marks the end. Moving passes the handle on and leaves NO_FILE behind, so
 * the handle is closed once.
 */
#include <windows.h>

#include <algorithm>

#include "installer/hash_file_io.h"
#include "installer/long_path.h"

namespace mx::installer {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t NO_FILE = -1;  // INVALID_HANDLE_VALUE

}  // namespace

IoResult<SharedReadFile> SharedReadFile::open(const std::filesystem::path& path) {
    auto system = system_path(path);
    if (!system) return io_error_from(system.error());
    // Sharing read, write and delete lets the open succeed while another program holds the file
    // open for writing, and lets others rename or delete it meanwhile.
    HANDLE handle = CreateFileW(system->c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return io_error_from(path_error(*system, GetLastError()));
    return SharedReadFile(reinterpret_cast<std::intptr_t>(handle));
}

SharedReadFile::SharedReadFile(SharedReadFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = NO_FILE;
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = NO_FILE;
    }
    return *this;
}

SharedReadFile::~SharedReadFile() { close(); }

void SharedReadFile::close() {
    if (handle_ != NO_FILE) CloseHandle(as_handle(handle_));
    handle_ = NO_FILE;
}

IoResult<std::size_t> SharedReadFile::read(std::span<std::uint8_t> buffer) {
    // ReadFile counts in 32 bits, so a larger buffer is filled only in part; callers go by the
    // returned count.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), buffer.data(), want, &got, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return last_system_error();
    }
    return static_cast<std::size_t>(got);
}

// Returns 0 on failure as well as for an empty file, so it can't serve as proof of emptiness.
std::uint64_t SharedReadFile::size_hint() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle_), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace mx::installer
