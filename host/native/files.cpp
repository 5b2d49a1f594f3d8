#include "host/native/files.h"

#include "host/native/syscalls.h"

namespace mx::native {

std::optional<std::size_t> read_link(const char* path, std::span<char> buffer) {
    std::int64_t n = sys::readlink(path, buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return static_cast<std::size_t>(n);
}

}  // namespace mx::native
