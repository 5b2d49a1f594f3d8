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

enum class JobKind : std::uint8_t { Append, WholeFile, OutcomeLine, Create, Work, Read };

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
    ReadWork read = nullptr;   // Read: the same
    void* context = nullptr;
    Job* next = nullptr;       // the next kept job
};

// A burst of F8 frames and log flushes fits; a disk stalled for longer
// than that loses blocks, counted, rather than stopping a frame.
constexpr std::uint64_t WRITE_SLOTS = 256;
// The reads: an examination of marlinox.ini now and then.
constexpr std::uint64_t READ_SLOTS = 16;
// Outcomes kept for the lines that tell them; a line comes a few hand-offs
// after its file at most.
constexpr std::uint32_t OUTCOME_SLOTS = 64;
// Open files whose appends failed, until they are closed.
constexpr std::size_t FAILED_FILE_SLOTS = 8;
// Reads the reader makes on its own.
constexpr std::size_t STANDING_READ_SLOTS = 2;
// The threads' naps while there is nothing to do: short while work came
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

// One thread's queue: a ring of jobs in hand-off order, then the jobs that
// may not be dropped and came while the ring was full, in their order.
// While any such job waits, every later one goes after it (one that may be
// dropped is), so the order of the hand-offs holds throughout.
struct JobQueue {
    // Made when the thread starts: a static array of them would need a
    // destructor run at exit, which the runtime has no one to call.
    Job* ring = nullptr;
    std::uint64_t slots = 0;
    // The thread takes jobs at `head`; hand-offs fill `tail`. A slot between
    // them belongs to the thread, one outside to the handing thread.
    std::atomic<std::uint64_t> head{0};
    std::atomic<std::uint64_t> tail{0};
    // Kept jobs, under hand_lock; the first one stays listed while it runs.
    Job* kept_first = nullptr;
    Job* kept_last = nullptr;
    std::atomic<std::uint64_t> dropped{0};
    // Orders the handing threads among themselves.
    SpinLock hand_lock;
};

// A thread of the two: started once; the tests end it (the runtime never does).
struct FileThread {
    std::atomic<std::uint8_t> running{0};
    std::atomic<std::uint8_t> alive{0};
    std::atomic<std::uint8_t> stopping{0};
    std::atomic<std::uint64_t> idle_passes{0};  // passes that found nothing to do
};

struct StandingRead {
    ReadWork work = nullptr;
    void* context = nullptr;
    std::uint64_t interval_ms = 0;
    std::uint64_t due_ms = 0;  // the reader's own
};

struct FileWriter {
    JobQueue queue;
    FileThread thread;
    std::uint32_t next_ticket = 0;  // the handing thread's, under the hand lock
    // The writer's own.
    Outcome outcomes[OUTCOME_SLOTS];
    win::Handle failed_files[FAILED_FILE_SLOTS] = {};
    OpenedFile opened[OPENED_SLOTS];
};

struct FileReader {
    JobQueue queue;
    FileThread thread;
    // Written under the queue's hand lock before `standing_count` grows.
    StandingRead standing[STANDING_READ_SLOTS];
    std::atomic<std::uint32_t> standing_count{0};
};

constinit FileWriter g_writer;
constinit FileReader g_reader;

// The ring's slots, made once; false when there is no memory for them.
bool make_ring(JobQueue& queue, std::uint64_t slots) {
    if (queue.ring != nullptr) return true;
    void* block = mem_alloc(sizeof(Job) * slots);
    if (block == nullptr) return false;
    Job* jobs = static_cast<Job*>(block);
    for (std::uint64_t i = 0; i < slots; ++i) new (&jobs[i]) Job();
    queue.ring = jobs;
    queue.slots = slots;
    return true;
}

// The slot for the next job (the caller holds the hand lock): in the ring
// while it has room and nothing is kept behind it; else, for a job that must
// not be dropped, a kept one. Null when the job is dropped (counted).
Job* claim(JobQueue& queue, bool keep) {
    if (queue.kept_first == nullptr) {
        const std::uint64_t tail = queue.tail.load(std::memory_order_relaxed);
        if (tail - queue.head.load(std::memory_order_acquire) < queue.slots) return &queue.ring[tail % queue.slots];
    }
    if (!keep) {
        queue.dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* block = mem_alloc(sizeof(Job));
    if (block == nullptr) alloc_failed(sizeof(Job));
    return new (block) Job();
}

bool in_ring(const JobQueue& queue, const Job* job) { return job >= queue.ring && job < queue.ring + queue.slots; }

// The claimed job goes to its thread (the caller holds the hand lock).
void publish(JobQueue& queue, Job* job) {
    if (in_ring(queue, job)) {
        queue.tail.store(queue.tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return;
    }
    if (queue.kept_last != nullptr)
        queue.kept_last->next = job;
    else
        queue.kept_first = job;
    queue.kept_last = job;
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
        case JobKind::Read: {
            job.read(job.context);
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

// Runs every job handed so far, the ring's and then the kept ones; false
// when there was none.
bool run_pending(JobQueue& queue) {
    bool any = false;
    for (;;) {
        const std::uint64_t head = queue.head.load(std::memory_order_relaxed);
        if (head != queue.tail.load(std::memory_order_acquire)) {
            run_job(queue.ring[head % queue.slots]);
            queue.head.store(head + 1, std::memory_order_release);
            any = true;
            continue;
        }
        Job* kept = nullptr;
        {
            SpinGuard hold(queue.hand_lock);
            // Jobs in the ring came before any kept one.
            if (queue.tail.load(std::memory_order_relaxed) != head) continue;
            kept = queue.kept_first;
        }
        if (kept == nullptr) return any;
        // Listed while it runs, so that what is handed meanwhile comes after it.
        run_job(*kept);
        {
            SpinGuard hold(queue.hand_lock);
            queue.kept_first = kept->next;
            if (queue.kept_first == nullptr) queue.kept_last = nullptr;
        }
        kept->~Job();
        mem_free(kept);
        any = true;
    }
}

std::uint64_t tick_ms() {
    auto ticks = required<win::GetTickCount64Fn>(RequiredFn::GetTickCount64);
    return ticks != nullptr ? ticks() : 0;
}

// The standing reads that are due, each once; false when none was.
bool run_standing_reads() {
    if (g_reader.thread.running.load(std::memory_order_acquire) == 0) return false;
    const std::uint32_t count = g_reader.standing_count.load(std::memory_order_acquire);
    if (count == 0) return false;
    const std::uint64_t now = tick_ms();
    bool any = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        StandingRead& read = g_reader.standing[i];
        if (now < read.due_ms) continue;
        read.due_ms = now + read.interval_ms;
        read.work(read.context);
        any = true;
    }
    return any;
}

bool write_pass() { return run_pending(g_writer.queue); }

bool read_pass() {
    const bool handed = run_pending(g_reader.queue);
    return run_standing_reads() || handed;
}

// A thread's life: passes while there is work, naps between.
win::Dword serve(FileThread& thread, bool (*pass)()) {
    auto nap = bound<win::SleepFn>(THREAD_CELLS.sleep);
    std::uint32_t naps = 0;
    while (thread.stopping.load(std::memory_order_acquire) == 0) {
        if (pass()) {
            naps = 0;
            continue;
        }
        thread.idle_passes.fetch_add(1, std::memory_order_release);
        nap(naps < NAPS_BEFORE_IDLE ? BUSY_NAP_MS : IDLE_NAP_MS);
        if (naps < NAPS_BEFORE_IDLE) ++naps;
    }
    thread.alive.store(0, std::memory_order_release);
    return 0;
}

win::Dword MX_WINAPI writer_thread(void*) { return serve(g_writer.thread, &write_pass); }
win::Dword MX_WINAPI reader_thread(void*) { return serve(g_reader.thread, &read_pass); }

bool start_one(JobQueue& queue, std::uint64_t slots, FileThread& thread, win::ThreadProc body) {
    if (thread.running.load(std::memory_order_acquire) != 0) return true;
    if (!make_ring(queue, slots)) return false;
    thread.stopping.store(0, std::memory_order_relaxed);
    thread.alive.store(1, std::memory_order_release);
    if (!start_thread(body, nullptr)) {
        thread.alive.store(0, std::memory_order_relaxed);
        return false;
    }
    thread.running.store(1, std::memory_order_release);
    return true;
}

std::uint32_t take_ticket() {
    if (++g_writer.next_ticket == 0) ++g_writer.next_ticket;  // 0 names no outcome
    return g_writer.next_ticket;
}

void copy_path(Vec<char16_t>& into, const char16_t* path) {
    std::size_t n = 0;
    while (path[n] != 0) ++n;
    into.append(std::span<const char16_t>(path, n + 1));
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
    // Without its naps a thread could only spin.
    if (bound<win::SleepFn>(THREAD_CELLS.sleep) == nullptr) return false;
    const bool writes = start_one(g_writer.queue, WRITE_SLOTS, g_writer.thread, &writer_thread);
    // Without its own thread a read is made on its caller.
    (void)start_one(g_reader.queue, READ_SLOTS, g_reader.thread, &reader_thread);
    return writes;
}

bool file_writer_running() { return g_writer.thread.running.load(std::memory_order_acquire) != 0; }

bool file_reader_running() { return g_reader.thread.running.load(std::memory_order_acquire) != 0; }

WriteTicket hand_write(const FileWrite& what, String& bytes) {
    if (!file_writer_running()) {
        const bool ok = write_here(what, bytes.view());
        bytes.clear();
        return {0, ok};
    }
    JobQueue& queue = g_writer.queue;
    SpinGuard hold(queue.hand_lock);
    // A close lets go of its handle and its created file's slot.
    Job* job = claim(queue, what.close);
    if (job == nullptr) {
        bytes.clear();
        return {0, false};
    }
    job->kind = what.path != nullptr ? JobKind::WholeFile : JobKind::Append;
    job->file = what.file;
    job->opened = what.opened;
    job->flush = what.flush;
    job->close = what.close;
    if (what.path != nullptr) copy_path(job->path, what.path);
    std::swap(job->bytes, bytes);
    job->ticket = take_ticket();
    const std::uint32_t ticket = job->ticket;
    publish(queue, job);
    return {ticket, std::nullopt};
}

WriteTicket hand_create(const char16_t* path) {
    JobQueue& queue = g_writer.queue;
    if (!file_writer_running()) {
        OpenedFile* slot = nullptr;
        std::uint32_t ticket = 0;
        {
            SpinGuard hold(queue.hand_lock);
            ticket = take_ticket();
            slot = claim_opened(ticket);
        }
        if (slot == nullptr) return {0, false};
        create_opened(*slot, path);
        const bool created = slot->handle != nullptr;
        if (!created) let_go(ticket);
        return {ticket, created};
    }
    SpinGuard hold(queue.hand_lock);
    Job* job = claim(queue, false);
    if (job == nullptr) return {0, false};
    const std::uint32_t ticket = take_ticket();
    if (claim_opened(ticket) == nullptr) return {0, false};
    job->kind = JobKind::Create;
    job->file = nullptr;
    job->opened = 0;
    job->flush = false;
    job->close = false;
    copy_path(job->path, path);
    job->ticket = ticket;
    publish(queue, job);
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
    JobQueue& queue = g_writer.queue;
    SpinGuard hold(queue.hand_lock);
    Job* job = claim(queue, false);
    if (job == nullptr) return false;
    job->kind = JobKind::Work;
    job->file = nullptr;
    job->opened = 0;
    job->work = work;
    job->context = context;
    std::swap(job->bytes, bytes);
    publish(queue, job);
    return true;
}

bool hand_read(ReadWork work, void* context) {
    if (!file_reader_running()) {
        work(context);
        return true;
    }
    JobQueue& queue = g_reader.queue;
    SpinGuard hold(queue.hand_lock);
    Job* job = claim(queue, false);
    if (job == nullptr) return false;
    job->kind = JobKind::Read;
    job->read = work;
    job->context = context;
    publish(queue, job);
    return true;
}

bool keep_reading(ReadWork work, void* context, std::uint64_t interval_ms) {
    SpinGuard hold(g_reader.queue.hand_lock);
    const std::uint32_t count = g_reader.standing_count.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < count; ++i)
        if (g_reader.standing[i].work == work) {
            // Not while the reader may be making it: a work that names a new
            // context would race its own run. The runtime registers each once.
            return g_reader.standing[i].context == context;
        }
    if (count == STANDING_READ_SLOTS) return false;
    g_reader.standing[count] = {work, context, interval_ms, 0};
    g_reader.standing_count.store(count + 1, std::memory_order_release);
    return true;
}

bool hand_outcome_line(win::Handle file, std::uint32_t ticket, String& written_line, String& failed_line) {
    if (!file_writer_running()) return false;
    JobQueue& queue = g_writer.queue;
    SpinGuard hold(queue.hand_lock);
    Job* job = claim(queue, true);
    job->kind = JobKind::OutcomeLine;
    job->file = file;
    job->flush = false;
    job->close = false;
    job->ticket = ticket;
    std::swap(job->bytes, written_line);
    std::swap(job->failed, failed_line);
    publish(queue, job);
    return true;
}

std::uint64_t file_writer_dropped() { return g_writer.queue.dropped.load(std::memory_order_relaxed); }

void drain_file_writer_for_test() {
    while (write_pass() || read_pass()) {
    }
}

void run_file_writer_inline_for_test() {
    if (make_ring(g_writer.queue, WRITE_SLOTS)) g_writer.thread.running.store(1, std::memory_order_release);
    if (make_ring(g_reader.queue, READ_SLOTS)) g_reader.thread.running.store(1, std::memory_order_release);
}

namespace {

// Two passes that found nothing, both begun after the call: whatever was
// handed or fell due before it has been made.
void wait_idle(FileThread& thread) {
    if (thread.alive.load(std::memory_order_acquire) == 0) return;
    const std::uint64_t from = thread.idle_passes.load(std::memory_order_acquire);
    while (thread.idle_passes.load(std::memory_order_acquire) < from + 2) cpu_pause();
}

void end_thread(FileThread& thread) {
    thread.stopping.store(1, std::memory_order_release);
    while (thread.alive.load(std::memory_order_acquire) != 0) cpu_pause();
    thread.running.store(0, std::memory_order_release);
    thread.stopping.store(0, std::memory_order_relaxed);
}

void empty_kept(JobQueue& queue) {
    for (Job* job = queue.kept_first; job != nullptr;) {
        Job* next = job->next;
        job->~Job();
        mem_free(job);
        job = next;
    }
    queue.kept_first = queue.kept_last = nullptr;
}

}  // namespace

void settle_file_threads_for_test(bool writer) {
    if (g_writer.thread.alive.load(std::memory_order_acquire) == 0 &&
        g_reader.thread.alive.load(std::memory_order_acquire) == 0) {
        drain_file_writer_for_test();
        return;
    }
    // A read may hand a write and the other way round: until both rest.
    for (int round = 0; round < 2; ++round) {
        wait_idle(g_reader.thread);
        if (writer) wait_idle(g_writer.thread);
    }
}

bool is_file_thread_for_test(void* body) {
    return body == reinterpret_cast<void*>(&writer_thread) || body == reinterpret_cast<void*>(&reader_thread);
}

void reset_file_writer_for_test() {
    end_thread(g_writer.thread);
    end_thread(g_reader.thread);
    // What was handed reaches its files; nothing reads on its own any more.
    while (run_pending(g_writer.queue) || run_pending(g_reader.queue)) {
    }
    g_writer.thread.running.store(0, std::memory_order_release);
    g_reader.thread.running.store(0, std::memory_order_release);
    empty_kept(g_writer.queue);
    empty_kept(g_reader.queue);
    g_writer.queue.dropped.store(0, std::memory_order_relaxed);
    g_reader.queue.dropped.store(0, std::memory_order_relaxed);
    for (Outcome& o : g_writer.outcomes) o = {};
    for (win::Handle& f : g_writer.failed_files) f = nullptr;
    for (OpenedFile& f : g_writer.opened) {
        f.handle = nullptr;
        f.word.store(0, std::memory_order_relaxed);
    }
    for (StandingRead& r : g_reader.standing) r = {};
    g_reader.standing_count.store(0, std::memory_order_relaxed);
}

}  // namespace mx
