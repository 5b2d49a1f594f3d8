#include "host/process/file_writer.h"

#include <atomic>
#include <new>
#include <utility>

#include "base/alloc.h"
#include "base/spin_lock.h"
#include "base/vec.h"
#include "host/process/files.h"
#include "host/process/threads.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

enum class JobKind : std::uint8_t { Append, WholeFile, OutcomeLine, Create, Work };

struct Job {
    JobKind kind = JobKind::Append;
    bool flush = false;
    bool close = false;
    win::Handle file = nullptr;
    std::uint32_t opened = 0;  // Append: the created file it names, by its create's ticket
    std::uint32_t ticket = 0;  // the outcome it makes, or (OutcomeLine) the one it tells
    Vec<char16_t> path;        // WholeFile, Create: the target and its NUL
    String bytes;              // OutcomeLine: the line when written
    String failed;             // OutcomeLine: the line when not
    FileWork work = nullptr;   // Work: what it runs, on what
    void* context = nullptr;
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

// Files the writer created, until the hand-off that closes them. Few are open
// at once (an F8 recording); a create finding no free slot fails.
constexpr std::size_t OPENED_SLOTS = 8;
// A slot's word: 0 free, else the create's ticket above two bits of state.
enum : std::uint64_t { OPENING = 1, OPEN = 2, NOT_CREATED = 3 };

struct OpenedFile {
    // Claimed (OPENING) by the handing thread, settled and let go by the one
    // that makes the create and the close.
    std::atomic<std::uint64_t> word{0};
    win::Handle handle = nullptr;  // written before the word says OPEN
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
    OpenedFile opened[OPENED_SLOTS];
    // Orders the handing threads among themselves.
    SpinLock hand_lock;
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


OpenedFile* opened_slot(std::uint32_t ticket) {
    for (OpenedFile& f : g_writer.opened)
        if ((f.word.load(std::memory_order_acquire) >> 2) == ticket) return &f;
    return nullptr;
}

// A free slot marked as opening for `ticket` (the handing thread's, under
// the hand lock); null when every slot is taken.
OpenedFile* claim_opened(std::uint32_t ticket) {
    for (OpenedFile& f : g_writer.opened) {
        if (f.word.load(std::memory_order_acquire) != 0) continue;
        f.word.store((std::uint64_t{ticket} << 2) | OPENING, std::memory_order_relaxed);
        return &f;
    }
    return nullptr;
}

void create_opened(OpenedFile& slot, const char16_t* path) {
    const std::uint64_t ticket = slot.word.load(std::memory_order_relaxed) >> 2;
    auto create = required<win::CreateFileWFn>(RequiredFn::CreateFileW);
    win::Handle file = create == nullptr ? nullptr
                                         : create(path, win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                                  win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::invalid_handle()) file = nullptr;
    slot.handle = file;
    slot.word.store((ticket << 2) | (file != nullptr ? OPEN : NOT_CREATED), std::memory_order_release);
}

// The open file a hand-off names; null when its create failed.
win::Handle file_of(const FileWrite& what) {
    if (what.opened == 0) return what.file;
    const OpenedFile* slot = opened_slot(what.opened);
    return slot != nullptr && (slot->word.load(std::memory_order_acquire) & 3) == OPEN ? slot->handle : nullptr;
}

void let_go(std::uint32_t opened) {
    if (OpenedFile* slot = opened_slot(opened)) {
        slot->handle = nullptr;
        slot->word.store(0, std::memory_order_release);
    }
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
            const FileWrite what{job.file, nullptr, job.flush, job.close, job.opened};
            const win::Handle file = file_of(what);
            const bool ok = write_here(what, job.bytes.view());
            const bool failed_before = file != nullptr && file_failed_before(file, !ok, job.close);
            set_outcome(job.ticket, ok && !failed_before);
            break;
        }
        case JobKind::Create: {
            OpenedFile* slot = opened_slot(job.ticket);
            if (slot != nullptr) create_opened(*slot, job.path.data());
            set_outcome(job.ticket, slot != nullptr && slot->handle != nullptr);
            break;
        }
        case JobKind::Work: {
            job.work(job.context, job.bytes);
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
    const win::Handle file = file_of(what);
    bool ok = file != nullptr;
    if (ok) {
        ok = write_all(file, std::span<const char>(bytes.data(), bytes.size()));
        if (what.flush && !flush_file(file)) ok = false;
        if (what.close) close_file(file);
    }
    if (what.close && what.opened != 0) let_go(what.opened);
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
    SpinGuard hold(g_writer.hand_lock);
    Job* job = claim_slot();
    if (job == nullptr) {
        bytes.clear();
        return {0, false};
    }
    job->kind = what.path != nullptr ? JobKind::WholeFile : JobKind::Append;
    job->file = what.file;
    job->opened = what.opened;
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

WriteTicket hand_create(const char16_t* path) {
    if (!file_writer_running()) {
        OpenedFile* slot = nullptr;
        std::uint32_t ticket = 0;
        {
            SpinGuard hold(g_writer.hand_lock);
            ticket = take_ticket();
            slot = claim_opened(ticket);
        }
        if (slot == nullptr) return {0, false};
        create_opened(*slot, path);
        const bool created = slot->handle != nullptr;
        if (!created) let_go(ticket);
        return {ticket, created};
    }
    SpinGuard hold(g_writer.hand_lock);
    Job* job = claim_slot();
    if (job == nullptr) return {0, false};
    const std::uint32_t ticket = take_ticket();
    if (claim_opened(ticket) == nullptr) return {0, false};
    job->kind = JobKind::Create;
    job->file = nullptr;
    job->opened = 0;
    job->flush = false;
    job->close = false;
    std::size_t n = 0;
    while (path[n] != 0) ++n;
    job->path.append(std::span<const char16_t>(path, n + 1));
    job->ticket = ticket;
    publish_slot();
    return {ticket, std::nullopt};
}

std::optional<bool> file_created(std::uint32_t ticket) {
    const OpenedFile* slot = ticket != 0 ? opened_slot(ticket) : nullptr;
    if (slot == nullptr) return false;
    const std::uint64_t state = slot->word.load(std::memory_order_acquire) & 3;
    if (state == OPENING) return std::nullopt;
    return state == OPEN;
}

bool hand_work(FileWork work, void* context, String& bytes) {
    if (!file_writer_running()) {
        work(context, bytes);
        return true;
    }
    SpinGuard hold(g_writer.hand_lock);
    Job* job = claim_slot();
    if (job == nullptr) return false;
    job->kind = JobKind::Work;
    job->file = nullptr;
    job->opened = 0;
    job->work = work;
    job->context = context;
    std::swap(job->bytes, bytes);
    publish_slot();
    return true;
}

bool hand_outcome_line(win::Handle file, std::uint32_t ticket, String& written_line, String& failed_line) {
    SpinGuard hold(g_writer.hand_lock);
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
    for (OpenedFile& f : g_writer.opened) {
        f.handle = nullptr;
        f.word.store(0, std::memory_order_relaxed);
    }
}

}  // namespace mx
