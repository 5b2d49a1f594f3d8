#pragma once
// Whole-file reads and writes through the bound file functions. Failures are
// values: none or false.

#include <cstdint>
#include <optional>
#include <span>

#include "base/vec.h"
#include "host/win/win_types.h"

namespace mx {

// Reads and writes go in chunks of at most this many bytes.
constexpr std::uint64_t FILE_CHUNK_BYTES = 0x1000000;

// The whole file, or none when it cannot be opened, is larger than `limit` or
// cannot be read to its end.
std::optional<Vec<char>> read_whole_file(const char16_t* path, std::uint64_t limit);

// Writes `<path>.tmp`, flushes it and moves it over the target. Only when the
// data reached the temporary file and the move failed is the target written in
// place instead. True when the data reached the target.
bool write_file_atomic(const char16_t* path, std::span<const char> data);

// Writes the buffer to an open file; stops at a failed or 0-byte write.
// False when a byte did not reach the file (an empty buffer is written).
bool write_all(win::Handle file, std::span<const char> data);

}  // namespace mx
