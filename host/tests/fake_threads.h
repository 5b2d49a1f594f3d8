/*
 * Lets a test play the part of the Windows thread API. The fakes are plain static functions with
 * no object argument, so they reach the live FakeThreads through `current`, and one instance at a
 * time can serve. The test fills `threads` itself. A snapshot rewinds the cursor that the entry
 * calls walk the list with, open_thread turns an id into a handle, and the suspend, context and
 * resume calls find their thread again through that handle. Refused calls, snapshots and closes
 * leave no event.
 */
#pragma once
// Fake thread functions for host tests: a scripted thread list with a
// debug-register context per thread, suspension counts and open handles, and
// a fake AddVectoredExceptionHandler. Installing puts them into the thread
// cells; the destructor empties the cells again. Every call lands in
// `events` ("suspend 2", "resume 2", ...) in order.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/process/threads.h"
#include "host/game/write_watch.h"

namespace mx::testing {

struct FakeThread {
    win::Dword id;
    win::Dword process;
    std::uint64_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
    // Suspend count, not a flag: two suspends need two resumes, and set_context refuses while it
    // is 0.
    int suspended = 0;
    bool opens = true;
    bool suspends = true;
    // False makes both get_context and set_context fail, while suspend and resume still work.
    bool takes_context = true;
};

struct FakeThreads {
    static constexpr win::Dword OWN_PROCESS = 100;
    static constexpr win::Dword OWN_THREAD = 1;

    std::vector<FakeThread> threads;
    std::vector<std::string> events;
    // Runs inside the fake call, before a suspend count or register changes. That call still holds
    // a pointer into `threads`, so the callback may edit entries but must not add or remove any.
    std::function<void(const std::string&)> on_event;  // called after each event is recorded
    std::map<std::uintptr_t, win::Dword> open_handles;  // handle -> thread id
    std::set<std::uintptr_t> open_snapshots;
    // Threads and snapshots draw from the same counter, so a value is in one of the two tables at
    // most and close_handle can tell them apart by value alone.
    std::uintptr_t next_handle = 0x500;
    std::size_t cursor = 0;
    bool snapshot_fails = false;
    void* handler_result = reinterpret_cast<void*>(0xABC);  // null: registration refused
    std::vector<std::pair<std::uint32_t, win::VectoredHandler>> handlers;
    std::vector<win::Dword> context_flags_asked;
    win::Dword calling_thread = OWN_THREAD;  // GetCurrentThreadId's answer

    static inline FakeThreads* current = nullptr;

    void note(std::string event) {
        events.push_back(event);
        if (on_event) on_event(event);
    }
    // Null for a handle that was closed or never given out, and also when its thread has left
    // `threads` while the handle stayed open.
    FakeThread* by_handle(win::Handle h) {
        auto it = open_handles.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == open_handles.end()) return nullptr;
        for (auto& t : threads)
            if (t.id == it->second) return &t;
        return nullptr;
    }
    FakeThread* by_id(win::Dword id) {
        for (auto& t : threads)
            if (t.id == id) return &t;
        return nullptr;
    }

    static win::Handle MX_WINAPI create_snapshot(win::Dword flags, win::Dword) {
        // Failure is the invalid handle here, but null in open_thread, so callers need a different
        // check for each.
        if (current->snapshot_fails || flags != win::TH32CS_SNAPTHREAD) return win::invalid_handle();
        std::uintptr_t h = current->next_handle++;
        current->open_snapshots.insert(h);
        current->cursor = 0;
        return reinterpret_cast<win::Handle>(h);
    }
    static win::Bool MX_WINAPI next_entry(win::Handle, win::ThreadEntry* entry) {
        // The caller must set `size` before the call, otherwise the list looks empty. Threads of
        // other processes are listed too, and the owner id is what tells them apart.
        if (entry->size != sizeof(win::ThreadEntry) || current->cursor >= current->threads.size()) return 0;
        const FakeThread& t = current->threads[current->cursor++];
        entry->thread_id = t.id;
        entry->owner_process_id = t.process;
        return 1;
    }
    static win::Bool MX_WINAPI first_entry(win::Handle snapshot, win::ThreadEntry* entry) {
        current->cursor = 0;
        return next_entry(snapshot, entry);
    }
    static win::Handle MX_WINAPI open_thread(win::Dword access, win::Bool, win::Dword id) {
        FakeThread* t = current->by_id(id);
        if (t == nullptr || !t->opens) return nullptr;
        std::uintptr_t h = current->next_handle++;
        current->open_handles[h] = id;
        current->note("open " + std::to_string(id) + " access " + std::to_string(access));
        return reinterpret_cast<win::Handle>(h);
    }
    static win::Dword MX_WINAPI suspend_thread(win::Handle h) {
        FakeThread* t = current->by_handle(h);
        if (t == nullptr || !t->suspends) return win::SUSPEND_FAILED;
        current->note("suspend " + std::to_string(t->id));
        // Returns the count before the call, as Windows does: the first suspend gives 0, a nested
        // one gives 1.
        return static_cast<win::Dword>(t->suspended++);
    }
    static win::Dword MX_WINAPI resume_thread(win::Handle h) {
        FakeThread* t = current->by_handle(h);
        if (t == nullptr) return win::SUSPEND_FAILED;
        current->note("resume " + std::to_string(t->id));
        return static_cast<win::Dword>(t->suspended--);
    }
    static win::Bool MX_WINAPI get_context(win::Handle h, win::ThreadContext* ctx) {
        FakeThread* t = current->by_handle(h);
        if (t == nullptr || !t->takes_context) return 0;
        // The flags are only recorded: all six debug registers are copied whatever was asked, and
        // no other field is written.
        current->context_flags_asked.push_back(ctx->context_flags);
        current->note("get context " + std::to_string(t->id));
        ctx->dr0 = t->dr0;
        ctx->dr1 = t->dr1;
        ctx->dr2 = t->dr2;
        ctx->dr3 = t->dr3;
        ctx->dr6 = t->dr6;
        ctx->dr7 = t->dr7;
        return 1;
    }
    static win::Bool MX_WINAPI set_context(win::Handle h, const win::ThreadContext* ctx) {
        FakeThread* t = current->by_handle(h);
        if (t == nullptr || !t->takes_context || t->suspended == 0) return 0;
        current->note("set context " + std::to_string(t->id));
        t->dr0 = ctx->dr0;
        t->dr1 = ctx->dr1;
        t->dr2 = ctx->dr2;
        t->dr3 = ctx->dr3;
        t->dr6 = ctx->dr6;
        t->dr7 = ctx->dr7;
        return 1;
    }
    static win::Dword MX_WINAPI process_id() { return OWN_PROCESS; }
    static win::Dword MX_WINAPI thread_id() { return current->calling_thread; }
    static win::Bool MX_WINAPI close_handle(win::Handle h) {
        auto v = reinterpret_cast<std::uintptr_t>(h);
        // Erasing makes a second close of the same handle return 0, and whatever remains in either
        // table at the end of a test was leaked.
        if (current->open_snapshots.erase(v) == 1) return 1;
        return current->open_handles.erase(v) == 1 ? 1 : 0;
    }
    static void* MX_WINAPI add_handler(std::uint32_t first, win::VectoredHandler handler) {
        current->note("add handler");
        // A refused registration still leaves its event but stores no handler. Stored handlers are
        // not called here.
        if (current->handler_result != nullptr) current->handlers.emplace_back(first, handler);
        return current->handler_result;
    }

    FakeThreads() {
        current = this;
        ThreadFnCells& c = THREAD_FN_CELLS;
        put(c.create_toolhelp32_snapshot, &create_snapshot);
        put(c.thread32_first, &first_entry);
        put(c.thread32_next, &next_entry);
        put(c.open_thread, &open_thread);
        put(c.suspend_thread, &suspend_thread);
        put(c.resume_thread, &resume_thread);
        put(c.get_thread_context, &get_context);
        put(c.set_thread_context, &set_context);
        put(c.get_current_process_id, &process_id);
        put(c.get_current_thread_id, &thread_id);
        put(c.close_handle, &close_handle);
        put(ADD_VECTORED_HANDLER_CELL, &add_handler);
    }
    ~FakeThreads() {
        ThreadFnCells& c = THREAD_FN_CELLS;
        // Cells are emptied before `current` goes null, since a fake reached after that would
        // dereference null. A cell newly filled in the constructor must join this list.
        for (LazyWinFn* cell : {&c.create_toolhelp32_snapshot, &c.thread32_first, &c.thread32_next, &c.open_thread,
                                &c.suspend_thread, &c.resume_thread, &c.get_thread_context, &c.set_thread_context,
                                &c.get_current_process_id, &c.get_current_thread_id, &c.close_handle,
                                &ADD_VECTORED_HANDLER_CELL})
            cell->address.store(0);
        current = nullptr;
    }
    // A copy's destructor would empty the cells and `current` under the original.
    FakeThreads(const FakeThreads&) = delete;
    FakeThreads& operator=(const FakeThreads&) = delete;

    template <class Fn>
    static void put(LazyWinFn& cell, Fn fn) {
        // The cast drops the function's type, so the compiler cannot catch a fake whose signature
        // or calling convention differs from what the cell's caller expects.
        cell.address.store(reinterpret_cast<std::uintptr_t>(fn));
    }
    // A cell with a sentinel that the host lookups treat as known missing.
    static void remove(LazyWinFn& cell) { cell.address.store(~std::uint64_t{0}); }
};

}  // namespace mx::testing
