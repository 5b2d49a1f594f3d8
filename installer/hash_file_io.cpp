/*
 * Reads a file to its end into one buffer, using the size hint only to choose the starting
 * capacity, so a file that grows or shrinks meanwhile is still read correctly to its end.
 */
#include "installer/hash_file_io.h"

#include <limits>

namespace mx::installer {

IoResult<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    auto file = SharedReadFile::open(path);
    if (!file) return file.take_error();
    std::vector<std::uint8_t> bytes;
    std::uint64_t hint = file->size_hint();
    // One byte more than the size, so the end shows without growing the buffer.
    std::size_t capacity = hint < std::numeric_limits<std::size_t>::max() / 2
                               ? static_cast<std::size_t>(hint) + 1
                               : 1;
    if (capacity < 4096) capacity = 4096;
    bytes.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer must grow before the read: an empty span would return 0 and pass for the
        // end.
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        auto got = file->read(std::span(bytes).subspan(filled));
        if (!got) return got.take_error();
        if (*got == 0) break;
        filled += *got;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace mx::installer
