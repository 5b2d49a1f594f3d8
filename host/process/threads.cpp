/*
 * Binds the thread functions, starts threads, and stops and resumes the rest of the process. A
 * ThreadFreeze first takes g_stop_turn through its ThreadStopTurn member, then binds g_frozen.fns
 * and walks the other threads with stop_thread, which adds each stopped thread's handle to
 * g_frozen. resume_all empties that list, either at once when the walk fails or when the freeze
 * ends.
 */
#include "host/process/threads.h"

#include "base/spin_lock.h"

namespace mx {

constinit ThreadFnCells THREAD_FN_CELLS;

// Assigns every pointer before testing them, so after false some may be set and others null.
bool ThreadFns::bind() {
    ThreadFnCells& cells = THREAD_FN_CELLS;
    create_snapshot = bound<win::CreateToolhelp32SnapshotFn>(cells.create_toolhelp32_snapshot);
    first = bound<win::Thread32FirstFn>(cells.thread32_first);
    next = bound<win::Thread32NextFn>(cells.thread32_next);
    open = bound<win::OpenThreadFn>(cells.open_thread);
    suspend = bound<win::SuspendThreadFn>(cells.suspend_thread);
    resume = bound<win::ResumeThreadFn>(cells.resume_thread);
    get_context = bound<win::GetThreadContextFn>(cells.get_thread_context);
    set_context = bound<win::SetThreadContextFn>(cells.set_thread_context);
    process_id = bound<win::GetCurrentProcessIdFn>(cells.get_current_process_id);
    thread_id = bound<win::GetCurrentThreadIdFn>(cells.get_current_thread_id);
    close = bound<win::CloseHandleFn>(cells.close_handle);
    return create_snapshot && first && next && open && suspend && resume && get_context && set_context &&
           process_id && thread_id && close;
}

bool start_thread(win::ThreadProc body, void* argument) {
    auto create = bound<win::CreateThreadFn>(THREAD_CELLS.create_thread);
    if (create == nullptr) return false;
    win::Handle thread = create(nullptr, 0, body, argument, 0, nullptr);
    if (thread == nullptr) return false;
    // Closing the handle does not end the thread, and the result is true either way because the
    // body has already been started.
    if (auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle)) close(thread);
    return true;
}

bool walk_other_threads(const ThreadFns& fns, ThreadVisit visit, void* context) {
    win::Handle snapshot = fns.create_snapshot(win::TH32CS_SNAPTHREAD, 0);
    if (snapshot == nullptr || snapshot == win::invalid_handle()) return false;
    win::Dword own_process = fns.process_id();
    win::Dword own_thread = fns.thread_id();

    win::ThreadEntry entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.size = sizeof entry;
    bool complete = true;
    for (bool more = fns.first(snapshot, &entry) != 0; more; more = fns.next(snapshot, &entry) != 0) {
        // A thread snapshot covers the whole system, so other processes are filtered out here. The
        // calling thread is skipped because it could not resume itself.
        if (entry.owner_process_id != own_process || entry.thread_id == own_thread) continue;
        if (!visit(context, entry.thread_id)) {
            complete = false;
            break;
        }
    }
    fns.close(snapshot);
    return complete;
}

namespace {

// The threads one freeze holds stopped. Static, so that stopping them needs no
// allocation (a stopped thread may hold the heap's lock); one freeze at a
// time, by the stop turn.
struct FrozenThreads {
    ThreadFns fns{};
    std::size_t count = 0;
    win::Handle handles[ThreadFreeze::FROZEN_THREAD_LIMIT] = {};
};

constinit FrozenThreads g_frozen;
constinit SpinLock g_stop_turn;

bool stop_thread(void* context, win::Dword thread_id) {
    auto& frozen = *static_cast<FrozenThreads*>(context);
    const ThreadFns& fns = frozen.fns;
    win::Handle thread = fns.open(win::THREAD_SUSPEND_RESUME | win::THREAD_GET_CONTEXT, 0, thread_id);
    if (thread == nullptr) return true;  // ended since the snapshot
    // The limit is tested first, so with 1024 handles held the next thread is never suspended and
    // only its handle needs closing.
    if (frozen.count == ThreadFreeze::FROZEN_THREAD_LIMIT || fns.suspend(thread) == win::SUSPEND_FAILED) {
        fns.close(thread);
        return false;
    }
    // Recorded before the context is read: if that read fails, the thread is already suspended and
    // resume_all must find it.
    frozen.handles[frozen.count++] = thread;
    // SuspendThread only asks the thread to stop; reading its context returns
    // once it has.
    win::ThreadContext probe{};
    probe.context_flags = win::CONTEXT_CONTROL;
    return fns.get_context(thread, &probe) != 0;
}

void resume_all(FrozenThreads& frozen) {
    for (std::size_t i = 0; i < frozen.count; ++i) {
        frozen.fns.resume(frozen.handles[i]);
        frozen.fns.close(frozen.handles[i]);
        frozen.handles[i] = nullptr;
    }
    // Makes a second call do nothing, as when the destructor follows a constructor that already
    // resumed everything.
    frozen.count = 0;
}

}  // namespace

ThreadStopTurn::ThreadStopTurn() { g_stop_turn.lock(); }

ThreadStopTurn::~ThreadStopTurn() { g_stop_turn.unlock(); }

ThreadFreeze::ThreadFreeze() {
    // Cleared before bind can return early, so the destructor then finds no handles.
    g_frozen.count = 0;
    if (!g_frozen.fns.bind()) return;
    held_ = walk_other_threads(g_frozen.fns, &stop_thread, &g_frozen);
    // If the third thread refuses to suspend, the two already stopped are resumed here.
    if (!held_) resume_all(g_frozen);
}

// This body runs before turn_ is destroyed, so g_frozen is emptied while the turn is still held.
ThreadFreeze::~ThreadFreeze() { resume_all(g_frozen); }

}  // namespace mx
