#pragma once
// Reading the files the installer recognises by content. A file is opened so
// that other programs may go on reading, writing and deleting it (the game or
// its launcher may hold it), and read in pieces or whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "installer/io_error.h"

namespace mx::installer {

class SharedReadFile {
public:
    // Opens an existing file for reading. A folder cannot be opened.
    static IoResult<SharedReadFile> open(const std::filesystem::path& path);

    SharedReadFile(SharedReadFile&& other) noexcept;
    SharedReadFile& operator=(SharedReadFile&& other) noexcept;
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;
    ~SharedReadFile();

    // Reads up to buffer.size() bytes; 0 means the end of the file.
    IoResult<std::size_t> read(std::span<std::uint8_t> buffer);
    // The size the file has now, or 0 when the system cannot tell; only a hint
    // for reserving memory.
    std::uint64_t size_hint() const;

private:
    explicit SharedReadFile(std::intptr_t handle) : handle_(handle) {}
    void close();

    std::intptr_t handle_ = -1;
};

// The whole content of a file.
IoResult<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace mx::installer
