/*
 * Implements the shared reader on a POSIX file descriptor. Each object owns at most one
 * descriptor, with -1 for none; moving hands it over, and close() is the one place an owned
 * descriptor is released.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "installer/hash_file_io.h"

namespace mx::installer {

IoResult<SharedReadFile> SharedReadFile::open(const std::filesystem::path& path) {
    int fd;
    // A signal can interrupt open() before it finishes; that is no failure, so it is tried again.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_system_error();
    // Opening a folder for reading succeeds here but fails on Windows; refuse
    // it the same way so both builds report an open error.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return io_error_from(std::error_code(EISDIR, std::system_category()));
    }
    return SharedReadFile(fd);
}

SharedReadFile::SharedReadFile(SharedReadFile&& other) noexcept : handle_(other.handle_) {
    // Keeps the moved-from object's destructor from closing the descriptor now owned here.
    other.handle_ = -1;
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

SharedReadFile::~SharedReadFile() { close(); }

void SharedReadFile::close() {
    // 0 is a valid descriptor, so only negative values mean none.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

IoResult<std::size_t> SharedReadFile::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        // May be fewer bytes than asked for, so callers read on until 0.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return last_system_error();
    }
}

std::uint64_t SharedReadFile::size_hint() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace mx::installer
