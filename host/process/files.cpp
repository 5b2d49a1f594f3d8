#include "host/process/files.h"

#include "host/process/paths.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

bool valid(win::Handle handle) { return handle != nullptr && handle != win::invalid_handle(); }

win::Dword chunk_of(std::uint64_t rest) {
    return static_cast<win::Dword>(rest < FILE_CHUNK_BYTES ? rest : FILE_CHUNK_BYTES);
}

// Every byte written, in chunks; an empty buffer counts as written.
bool write_every_byte(win::WriteFileFn write, win::Handle file, std::span<const char> data) {
    std::uint64_t done = 0;
    while (done < data.size()) {
        win::Dword written = 0;
        if (write(file, data.data() + done, chunk_of(data.size() - done), &written, nullptr) == 0 || written == 0)
            return false;
        done += written;
    }
    return true;
}

win::Handle create_for_writing(win::CreateFileWFn create, const char16_t* path) {
    return create(path, win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr, win::CREATE_ALWAYS,
                  win::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates the file, writes all of the data and flushes it; a flush that fails
// means the data may not be on the disk, so it fails the write too.
bool write_new_file(const char16_t* path, std::span<const char> data) {
    auto create = required<win::CreateFileWFn>(RequiredFn::CreateFileW);
    auto write = required<win::WriteFileFn>(RequiredFn::WriteFile);
    auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle);
    if (create == nullptr) return false;
    win::Handle file = create_for_writing(create, path);
    if (!valid(file)) return false;
    bool ok = data.empty() || (write != nullptr && write_every_byte(write, file, data));
    if (auto flush = bound<win::FlushFileBuffersFn>(FILE_CELLS.flush_file_buffers)) {
        if (flush(file) == 0) ok = false;
    }
    if (close != nullptr) close(file);
    return ok;
}

void delete_file(const char16_t* path) {
    if (auto remove = bound<win::DeleteFileWFn>(FILE_CELLS.delete_file)) remove(path);
}

std::size_t wide_length(const char16_t* path) {
    std::size_t n = 0;
    while (path[n] != 0) ++n;
    return n;
}

}  // namespace

std::optional<Vec<char>> read_whole_file(const char16_t* path, std::uint64_t limit) {
    auto create = required<win::CreateFileWFn>(RequiredFn::CreateFileW);
    auto read = required<win::ReadFileFn>(RequiredFn::ReadFile);
    auto size_of = required<win::GetFileSizeExFn>(RequiredFn::GetFileSizeEx);
    auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle);
    if (create == nullptr || read == nullptr || size_of == nullptr || close == nullptr) return std::nullopt;

    // Shared for deleting too: an editor that saves by replacing or renaming
    // the file while it is being read must not be refused.
    constexpr win::Dword SHARED = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE;
    win::Handle file =
        create(path, win::GENERIC_READ, SHARED, nullptr, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(file)) return std::nullopt;
    std::int64_t size = 0;
    if (size_of(file, &size) == 0 || size < 0 || static_cast<std::uint64_t>(size) > limit) {
        close(file);
        return std::nullopt;
    }
    Vec<char> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    static constexpr char ZEROS[4096] = {};
    while (bytes.size() < static_cast<std::size_t>(size)) {
        std::size_t rest = static_cast<std::size_t>(size) - bytes.size();
        bytes.append(std::span<const char>(ZEROS, rest < sizeof ZEROS ? rest : sizeof ZEROS));
    }
    // A read that stops before the end is a failure: a half file must never
    // pass for the whole one.
    std::uint64_t done = 0;
    while (done < static_cast<std::uint64_t>(size)) {
        win::Dword got = 0;
        if (read(file, bytes.data() + done, chunk_of(size - done), &got, nullptr) == 0 || got == 0) break;
        done += got;
    }
    close(file);
    if (done != static_cast<std::uint64_t>(size)) return std::nullopt;
    return bytes;
}

bool write_file_atomic(const char16_t* path, std::span<const char> data) {
    WidePath tmp(std::span<const char16_t>(path, wide_length(path)));
    tmp.append_utf8(".tmp");

    if (!write_new_file(tmp.c_str(), data)) {
        // The target was never touched; writing it in place now could leave a
        // truncated file (a full disk) where the user's file was.
        delete_file(tmp.c_str());
        return false;
    }
    if (auto move = bound<win::MoveFileExWFn>(FILE_CELLS.move_file_ex)) {
        if (move(tmp.c_str(), path, win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_WRITE_THROUGH) != 0) return true;
    }
    // The data fits (it reached the temporary file); only the move failed.
    delete_file(tmp.c_str());
    return write_new_file(path, data);
}

bool write_all(win::Handle file, std::span<const char> data) {
    if (data.empty()) return true;
    auto write = required<win::WriteFileFn>(RequiredFn::WriteFile);
    return write != nullptr && write_every_byte(write, file, data);
}

}  // namespace mx
