#pragma once
// The runtime's file writer: a thread of its own that writes and flushes what
// the game's threads hand it, so that none of them waits on the disk. One
// queue of byte blocks in hand-off order, so a file's bytes reach it in the
// order they were handed. A full queue drops the block and counts it; a
// hand-off never waits. Without the thread (not started, or no thread
// function) every hand-off is written at once on the caller, as a plain call
// would.
//
// One thread hands off at a time: the holder of the controls' step lock (or
// the controls start before it publishes).

#include <cstdint>
#include <optional>

#include "base/string.h"
#include "host/win/win_types.h"

namespace mx {

// What a hand-off asks: bytes appended to an open file (flushed and closed
// after when asked), or a whole file written through its temporary one.
struct FileWrite {
    win::Handle file = nullptr;
    const char16_t* path = nullptr;  // a whole file (write_file_atomic) when set
    bool flush = false;
    bool close = false;
};

// What became of a hand-off: `written` is known when the write was made on
// the caller or the block was dropped (false); otherwise `id` names the
// outcome the writer will know.
struct WriteTicket {
    std::uint32_t id = 0;
    std::optional<bool> written;
};

// Starts the writer's thread; false when it could not (hand-offs are then
// written on the caller).
bool start_file_writer();
bool file_writer_running();

// The write made on the calling thread, as the writer would make it; true
// when every byte (and the flush) got through.
bool write_here(const FileWrite& what, std::string_view bytes);

// Hands `bytes` over: the caller's string comes back empty (with the room of
// an earlier block, so a warm hand-off does not allocate).
WriteTicket hand_write(const FileWrite& what, String& bytes);

// A line for an open file (a log) once the write of `ticket` is done:
// `written_line` when it reached its file, else `failed_line` (an empty one
// writes nothing). False when dropped.
bool hand_outcome_line(win::Handle file, std::uint32_t ticket, String& written_line, String& failed_line);

// Blocks dropped because the queue was full, since the start.
std::uint64_t file_writer_dropped();

// Tests: the writer's work done on the calling thread until the queue is
// empty, as its thread would; and the writer back to not started, the queue
// empty.
void drain_file_writer_for_test();
void run_file_writer_inline_for_test();
void reset_file_writer_for_test();

}  // namespace mx
