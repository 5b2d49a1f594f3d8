/*
 * Makes a backup file that holds every byte and is flushed to disk before success is reported. The
 * open decides whether the name was free, the write loop fills the file, and a failure after
 * creation unlinks it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "installer/backup.h"

namespace mx::installer::backup_disk {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked: if 4 of 10 go out, done becomes 4 and the next
        // round offers the other 6.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return last_error();
    return {};
}

}  // namespace

Expected<Created, std::error_code> create_new_flushed(const std::filesystem::path& path, std::string_view bytes) {
    int fd;
    do {
        // O_EXCL joins the existence check and the creation in one step, so a file that appears
        // meanwhile gives EEXIST and keeps its contents.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST) return Created::AlreadyExists;
        return last_error();
    }
    std::error_code error = write_all(fd, bytes);
    if (::close(fd) != 0 && !error) error = last_error();
    if (error) {
        ::unlink(path.c_str());
        return error;
    }
    return Created::Yes;
}

}  // namespace mx::installer::backup_disk
