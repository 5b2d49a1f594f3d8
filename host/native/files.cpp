/*
 * Reads link targets and file starts into the caller's buffer with system calls, taking a negative
 * result as failure.
 */
#include "host/native/files.h"

#include "host/native/syscalls.h"

namespace mx::native {

std::optional<std::size_t> read_link(const char* path, std::span<char> buffer) {
    std::int64_t n = sys::readlink(path, buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return static_cast<std::size_t>(n);
}

std::optional<std::size_t> read_file_start(const char* path, std::span<char> buffer) {
    std::int64_t fd = sys::open(path, sys::O_RDONLY | sys::O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::size_t done = 0;
    bool failed = false;
    // One read may return fewer bytes than asked, so reading goes on until the buffer is full or a
    // 0 marks the end of the file.
    while (done < buffer.size()) {
        std::int64_t n = sys::read(static_cast<std::int32_t>(fd), buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Closed before the failure is reported, so both outcomes release the descriptor.
    sys::close(static_cast<std::int32_t>(fd));
    if (failed) return std::nullopt;
    return done;
}

}  // namespace mx::native
