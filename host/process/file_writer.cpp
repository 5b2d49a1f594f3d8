#include "host/process/file_writer.h"

#include <atomic>
#include <new>
#include <utility>

#include "base/alloc.h"
#include "base/vec.h"
#include "host/process/files.h"
#include "host/process/threads.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

enum class JobKind : std::uint8_t { Append, WholeFile, OutcomeLine };

struct Job {
    JobKind kind = JobKind::Append;
    bool flush = false;
    bool close = false;
    win::Handle file = nullptr;
    std::uint32_t ticket = 0;  // the outcome it makes, or (OutcomeLine) the one it tells
    Vec<char16_t> path;        // WholeFile: the target and its NUL
    String bytes;              // OutcomeLine: the line when written
    String failed;             // OutcomeLine: the line when not
};

// A burst of F8 frames and log flushes fits; a disk stalled for longer
// than that loses blocks, counted, rather than stopping a frame.
constexpr std::uint64_t QUEUE_SLOTS = 256;
// Outcomes kept for the lines that tell them; a line comes a few hand-offs
// after its file at most.
constexpr std::uint32_t OUTCOME_SLOTS = 64;
// Open files whose appends failed, until they are closed.
constexpr std::size_t FAILED_FILE_SLOTS = 8;
// The writer's naps while the queue is empty: short while work came
// lately, longer once idle.
constexpr win::Dword BUSY_NAP_MS = 1;
constexpr win::Dword IDLE_NAP_MS = 10;
constexpr std::uint32_t NAPS_BEFORE_IDLE = 50;

struct Outcome {
    std::uint32_t ticket = 0;
    bool written = false;
};

struct FileWriter {
    // Made when the writer starts: a static array of them would need a
    // destructor run at exit, which the runtime has no one to call.
    Job* jobs = nullptr;
    // The writer takes jobs at `head`; hand-offs fill `tail`. A slot between
    // them belongs to the writer, one outside to the handing thread.
    std::atomic<std::uint64_t> head{0};
    std::atomic<std::uint64_t> tail{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint8_t> running{0};
    std::uint32_t next_ticket = 0;  // the handing thread's
    // The writer's own.
    Outcome outcomes[OUTCOME_SLOTS];
    win::Handle failed_files[FAILED_FILE_SLOTS] = {};
};

constinit FileWriter g_writer;

// The queue's slots, made once; false when there is no memory for them.
bool make_jobs() {
    if (g_writer.jobs != nullptr) return true;
    void* block = mem_alloc(sizeof(Job) * QUEUE_SLOTS);
    if (block == nullptr) return false;
    Job* jobs = static_cast<Job*>(block);
    for (std::uint64_t i = 0; i < QUEUE_SLOTS; ++i) new (&jobs[i]) Job();
    g_writer.jobs = jobs;
    return true;
}

bool flush_file(win::Handle file) {
    auto flush = bound<win::FlushFileBuffersFn>(FILE_CELLS.flush_file_buffers);
    return flush == nullptr || flush(file) != 0;
}

void close_file(win::Handle file) {
    if (auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle)) close(file);
}


void set_outcome(std::uint32_t ticket, bool written) { g_writer.outcomes[ticket % OUTCOME_SLOTS] = {ticket, written}; }

bool told_written(std::uint32_t ticket) {
    const Outcome& o = g_writer.outcomes[ticket % OUTCOME_SLOTS];
    return o.ticket == ticket && o.written;
}

// An append that failed taints its file until it is closed: the outcome of
// its last block says whether the whole file was written.
bool file_failed_before(win::Handle file, bool failed_now, bool closing) {
    bool before = false;
    win::Handle* free_slot = nullptr;
    for (win::Handle& f : g_writer.failed_files) {
        if (f == file) {
            before = true;
            if (closing) f = nullptr;
        } else if (f == nullptr && free_slot == nullptr) {
            free_slot = &f;
        }
    }
    if (failed_now && !before && !closing && free_slot != nullptr) *free_slot = file;
    return before;
}

void run_job(Job& job) {
    switch (job.kind) {
        case JobKind::Append: {
            const bool ok = write_here({job.file, nullptr, job.flush, job.close}, job.bytes.view());
            const bool failed_before = file_failed_before(job.file, !ok, job.close);
            set_outcome(job.ticket, ok && !failed_before);
            break;
        }
        case JobKind::WholeFile: {
            set_outcome(job.ticket, write_here({nullptr, job.path.data(), false, false}, job.bytes.view()));
            break;
        }
        case JobKind::OutcomeLine: {
            const String& line = told_written(job.ticket) ? job.bytes : job.failed;
            if (!line.empty()) write_all(job.file, std::span<const char>(line.data(), line.size()));
            break;
        }
    }
    // The strings keep their room for the next hand-off of the slot.
    job.bytes.clear();
    job.failed.clear();
    job.path.clear();
}

// Runs every job handed so far; false when there was none.
bool run_pending() {
    const std::uint64_t tail = g_writer.tail.load(std::memory_order_acquire);
    std::uint64_t head = g_writer.head.load(std::memory_order_relaxed);
    if (head == tail) return false;
    for (; head != tail; ++head) {
        run_job(g_writer.jobs[head % QUEUE_SLOTS]);
        g_writer.head.store(head + 1, std::memory_order_release);
    }
    return true;
}

win::Dword MX_WINAPI writer_thread(void*) {
    auto nap = bound<win::SleepFn>(THREAD_CELLS.sleep);
    std::uint32_t naps = 0;
    for (;;) {
        if (run_pending()) {
            naps = 0;
            continue;
        }
        nap(naps < NAPS_BEFORE_IDLE ? BUSY_NAP_MS : IDLE_NAP_MS);
        if (naps < NAPS_BEFORE_IDLE) ++naps;
    }
}

// The next free slot, or null when the queue is full (the drop is counted).
Job* claim_slot() {
    const std::uint64_t tail = g_writer.tail.load(std::memory_order_relaxed);
    if (tail - g_writer.head.load(std::memory_order_acquire) >= QUEUE_SLOTS) {
        g_writer.dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return &g_writer.jobs[tail % QUEUE_SLOTS];
}

void publish_slot() {
    g_writer.tail.store(g_writer.tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::uint32_t take_ticket() {
    if (++g_writer.next_ticket == 0) ++g_writer.next_ticket;  // 0 names no outcome
    return g_writer.next_ticket;
}

}  // namespace

bool write_here(const FileWrite& what, std::string_view bytes) {
    if (what.path != nullptr) return write_file_atomic(what.path, std::span<const char>(bytes.data(), bytes.size()));
    bool ok = write_all(what.file, std::span<const char>(bytes.data(), bytes.size()));
    if (what.flush && !flush_file(what.file)) ok = false;
    if (what.close) close_file(what.file);
    return ok;
}

bool start_file_writer() {
    if (file_writer_running()) return true;
    // Without its naps the thread could only spin.
    if (bound<win::SleepFn>(THREAD_CELLS.sleep) == nullptr) return false;
    if (!make_jobs() || !start_thread(&writer_thread, nullptr)) return false;
    g_writer.running.store(1, std::memory_order_release);
    return true;
}

bool file_writer_running() { return g_writer.running.load(std::memory_order_acquire) != 0; }

WriteTicket hand_write(const FileWrite& what, String& bytes) {
    if (!file_writer_running()) {
        const bool ok = write_here(what, bytes.view());
        bytes.clear();
        return {0, ok};
    }
    Job* job = claim_slot();
    if (job == nullptr) {
        bytes.clear();
        return {0, false};
    }
    job->kind = what.path != nullptr ? JobKind::WholeFile : JobKind::Append;
    job->file = what.file;
    job->flush = what.flush;
    job->close = what.close;
    if (what.path != nullptr) {
        std::size_t n = 0;
        while (what.path[n] != 0) ++n;
        job->path.append(std::span<const char16_t>(what.path, n + 1));
    }
    std::swap(job->bytes, bytes);
    job->ticket = take_ticket();
    const std::uint32_t ticket = job->ticket;
    publish_slot();
    return {ticket, std::nullopt};
}

bool hand_outcome_line(win::Handle file, std::uint32_t ticket, String& written_line, String& failed_line) {
    Job* job = file_writer_running() ? claim_slot() : nullptr;
    if (job == nullptr) return false;
    job->kind = JobKind::OutcomeLine;
    job->file = file;
    job->flush = false;
    job->close = false;
    job->ticket = ticket;
    std::swap(job->bytes, written_line);
    std::swap(job->failed, failed_line);
    publish_slot();
    return true;
}

std::uint64_t file_writer_dropped() { return g_writer.dropped.load(std::memory_order_relaxed); }

void drain_file_writer_for_test() {
    while (run_pending()) {
    }
}

void run_file_writer_inline_for_test() {
    if (make_jobs()) g_writer.running.store(1, std::memory_order_release);
}

void reset_file_writer_for_test() {
    drain_file_writer_for_test();
    g_writer.running.store(0, std::memory_order_release);
    g_writer.dropped.store(0, std::memory_order_relaxed);
    for (Outcome& o : g_writer.outcomes) o = {};
    for (win::Handle& f : g_writer.failed_files) f = nullptr;
}

}  // namespace mx
