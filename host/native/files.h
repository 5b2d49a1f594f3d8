#pragma once
// Files of the native host's system, read with raw system calls.

#include <cstddef>
#include <optional>
#include <span>

namespace mx::native {

// The target of the symbolic link at `path` (e.g. "/proc/self/exe"), written
// into `buffer` without a NUL; its length, or none when the link cannot be
// read or the target fills the whole buffer (the kernel cuts it silently).
std::optional<std::size_t> read_link(const char* path, std::span<char> buffer);

// Up to buffer.size() bytes from the start of the file at `path` (open,
// read, close); how many were read, or none when the file cannot be opened
// or read.
std::optional<std::size_t> read_file_start(const char* path, std::span<char> buffer);

}  // namespace mx::native
