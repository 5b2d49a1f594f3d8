/*
 * Reads, writes and replaces whole files through POSIX descriptors, returning failures as errno
 * codes. To replace a file's content, write_flushed fills a temporary file first and replace_file
 * then renames it over the target.
 */
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/quarn_switch_disk.h"

namespace mx::installer::quarn_disk {
namespace {

// Must run right after the failed call, before another one can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

FileBytes read_file(const std::filesystem::path& path) {
    FileBytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            out.missing = true;
        } else {
            out.error = last_error();
        }
        return out;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; that is no failure, so read
            // again.
            if (errno == EINTR) continue;
            out.error = last_error();
            break;
        }
        if (n == 0) break;
        out.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::error_code write_flushed(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    std::error_code error;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            break;
        }
        if (n == 0) {
            error = std::make_error_code(std::errc::io_error);
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        done += static_cast<std::size_t>(n);
    }
    // The first failure is the one returned: fsync is skipped after a failed write, while close
    // runs regardless so the descriptor is released.
    if (!error && ::fsync(fd) != 0) error = last_error();
    if (::close(fd) != 0 && !error) error = last_error();
    return error;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

}  // namespace mx::installer::quarn_disk
