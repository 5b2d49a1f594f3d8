#pragma once
// The runtime's file threads, so that no game thread waits on the disk: the
// writer writes and flushes what the game's threads hand it, the reader
// makes their reads. One queue of byte blocks in hand-off order for the
// writer, so a file's bytes reach it in the order they were handed; the
// reads have a queue and a thread of their own, so that a write that never
// returns holds up no read. A full queue drops a block and counts it (a
// hand-off never waits), except a close and a line that tells whether a file
// was written: those are kept in order after the queue until the writer
// comes to them.
//
// The threads start with the controls, on a game thread: the runtime's start
// runs under the loader lock and creates none. Until then, and without a
// thread function, every hand-off is made at once on the caller, as a plain
// call would.
//
// Any thread may hand off (the frame thread, the game's UI thread): a short
// spin lock orders the hand-offs, held for the copy into the queue alone.

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>

#include "base/alloc.h"
#include "base/string.h"
#include "host/win/win_types.h"

namespace mx {

// What a hand-off asks: bytes appended to an open file (flushed and closed
// after when asked), or a whole file written through its temporary one. The
// open file is `file`, or, when `opened` is set, the one the writer created
// for the hand_create of that ticket.
struct FileWrite {
    win::Handle file = nullptr;
    const char16_t* path = nullptr;  // a whole file (write_file_atomic) when set
    bool flush = false;
    bool close = false;
    std::uint32_t opened = 0;
};

// What became of a hand-off: `written` is known when the write was made on
// the caller or the block was dropped (false); otherwise `id` names the
// outcome the writer will know.
struct WriteTicket {
    std::uint32_t id = 0;
    std::optional<bool> written;
};

// Starts the writer's and the reader's threads (once; on a game thread,
// never under the loader lock); false when the writer's could not start
// (hand-offs are then written on the caller).
bool start_file_writer();
bool file_writer_running();
bool file_reader_running();

// The write made on the calling thread, as the writer would make it; true
// when every byte (and the flush) got through.
bool write_here(const FileWrite& what, std::string_view bytes);

// Hands `bytes` over: the caller's string comes back empty (with the room of
// an earlier block, so a warm hand-off does not allocate). A hand-off that
// closes its file is never dropped.
WriteTicket hand_write(const FileWrite& what, String& bytes);

// Creates `path` anew for writing (shared for reading), as the file that
// hand-offs naming the ticket in `opened` append to; the one that closes it
// lets the ticket go (a create that failed is let go the same way).
// `written` is the create's outcome when known at once.
WriteTicket hand_create(const char16_t* path);

// The outcome of that create: none while the writer has yet to make it.
std::optional<bool> file_created(std::uint32_t ticket);

// Writing work the caller cannot wait for: run on the writer's thread in its
// turn among the hand-offs, or at once on the caller without the thread.
// `bytes` is handed to it as a block would be. False when the queue was full
// (counted as dropped; nothing runs).
using FileWork = void (*)(void* context, String& bytes);
bool hand_work(FileWork work, void* context, String& bytes);

// A read the caller cannot wait for (an examination, a read of a file): run
// on the reader's thread, or at once on the caller without it. False when
// its queue was full (nothing runs).
using ReadWork = void (*)(void* context);
bool hand_read(ReadWork work, void* context);

// A read the reader's thread makes on its own every `interval_ms` of the
// tick clock, from its start on; nothing runs it without the thread. A
// second call with the same work replaces the first. False when there is no
// room for it (a few such reads at most).
bool keep_reading(ReadWork work, void* context, std::uint64_t interval_ms);

// A read of that kind whose result its caller takes at a later call: `Work`
// with its inputs and results and a `run()` that makes it. The record is
// made once for the process, on the heap (a static one would want a
// destructor run at exit, which the runtime has no one to call); `handed`
// is set while the reader has it.
template <class Work>
struct HandedWork {
    Work work;
    std::atomic<std::uint8_t> handed{0};

    // The record in `slot`, made at the first call; null without memory.
    static HandedWork* once(HandedWork*& slot) {
        if (slot == nullptr) {
            void* block = mem_alloc(sizeof(HandedWork));
            if (block != nullptr) slot = new (block) HandedWork();
        }
        return slot;
    }
    // Hands the work over (made at once without the reader's thread);
    // false when the queue was full.
    bool hand() {
        handed.store(1, std::memory_order_relaxed);
        if (hand_read(&run, this)) return true;
        handed.store(0, std::memory_order_relaxed);
        return false;
    }
    // The results are the caller's again.
    bool made() const { return handed.load(std::memory_order_acquire) == 0; }

private:
    static void run(void* self) {
        auto* record = static_cast<HandedWork*>(self);
        record->work.run();
        record->handed.store(0, std::memory_order_release);
    }
};

// A line for an open file (a log) once the write of `ticket` is done:
// `written_line` when it reached its file, else `failed_line` (an empty one
// writes nothing). Never dropped; false only without the writer's thread.
bool hand_outcome_line(win::Handle file, std::uint32_t ticket, String& written_line, String& failed_line);

// Blocks dropped because the queue was full, since the start.
std::uint64_t file_writer_dropped();

// Tests: the threads' work done on the calling thread until both queues are
// empty (and the reads due by the tick clock made), as the threads would;
// hand-offs queued for that without threads; a wait until the running
// threads (or the reader alone) have done all that is due; whether a thread
// body is one of them;
// and the threads ended, both queues empty, everything back to not started.
void drain_file_writer_for_test();
void run_file_writer_inline_for_test();
void settle_file_threads_for_test(bool writer = true);
bool is_file_thread_for_test(void* body);
void reset_file_writer_for_test();

}  // namespace mx
