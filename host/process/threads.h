#pragma once
// The process's other threads: walking them, stopping them while game code
// changes, and the thread context through which their debug registers are set.
// Shared by code patching and the write watch.

#include <cstddef>
#include <cstdint>

#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"
#include "host/win/win_types.h"

namespace mx {

namespace win {

// The x64 thread context, as far as the runtime reads or writes it; the rest
// of the record is carried as opaque bytes.
struct alignas(16) ThreadContext {
    std::uint64_t home[6];
    Dword context_flags;
    Dword mx_csr;
    std::uint16_t segments[6];
    Dword eflags;
    std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    std::uint64_t gpr[16];  // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8-r15
    std::uint64_t rip;
    std::uint8_t rest[0x4D0 - 0x100];
};
static_assert(offsetof(ThreadContext, context_flags) == 0x30);
static_assert(offsetof(ThreadContext, dr0) == 0x48);
static_assert(offsetof(ThreadContext, dr6) == 0x68);
static_assert(offsetof(ThreadContext, dr7) == 0x70);
static_assert(offsetof(ThreadContext, rip) == 0xF8);
static_assert(sizeof(ThreadContext) == 0x4D0);

constexpr Dword CONTEXT_AMD64 = 0x100000;
constexpr Dword CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
constexpr Dword CONTEXT_DEBUG_REGISTERS = CONTEXT_AMD64 | 0x10;

struct ThreadEntry {
    Dword size;
    Dword usage;
    Dword thread_id;
    Dword owner_process_id;
    std::int32_t base_priority;
    std::int32_t delta_priority;
    Dword flags;
};
static_assert(sizeof(ThreadEntry) == 28);

constexpr Dword TH32CS_SNAPTHREAD = 4;
constexpr Dword THREAD_SUSPEND_RESUME = 0x2;
constexpr Dword THREAD_GET_CONTEXT = 0x8;
constexpr Dword THREAD_SET_CONTEXT = 0x10;
constexpr Dword SUSPEND_FAILED = 0xFFFFFFFF;

using CreateToolhelp32SnapshotFn = Handle(MX_WINAPI*)(Dword flags, Dword process_id);
using Thread32FirstFn = Bool(MX_WINAPI*)(Handle snapshot, ThreadEntry* entry);
using Thread32NextFn = Bool(MX_WINAPI*)(Handle snapshot, ThreadEntry* entry);
using OpenThreadFn = Handle(MX_WINAPI*)(Dword access, Bool inherit, Dword thread_id);
using SuspendThreadFn = Dword(MX_WINAPI*)(Handle thread);
using ResumeThreadFn = Dword(MX_WINAPI*)(Handle thread);
using GetThreadContextFn = Bool(MX_WINAPI*)(Handle thread, ThreadContext* context);
using SetThreadContextFn = Bool(MX_WINAPI*)(Handle thread, const ThreadContext* context);
using GetCurrentProcessIdFn = Dword(MX_WINAPI*)();

}  // namespace win

// The cells of the thread functions (tests put fakes into them).
struct ThreadFnCells {
    LazyWinFn create_toolhelp32_snapshot{"kernel32.dll", "CreateToolhelp32Snapshot"};
    LazyWinFn thread32_first{"kernel32.dll", "Thread32First"};
    LazyWinFn thread32_next{"kernel32.dll", "Thread32Next"};
    LazyWinFn open_thread{"kernel32.dll", "OpenThread"};
    LazyWinFn suspend_thread{"kernel32.dll", "SuspendThread"};
    LazyWinFn resume_thread{"kernel32.dll", "ResumeThread"};
    LazyWinFn get_thread_context{"kernel32.dll", "GetThreadContext"};
    LazyWinFn set_thread_context{"kernel32.dll", "SetThreadContext"};
    LazyWinFn get_current_process_id{"kernel32.dll", "GetCurrentProcessId"};
    LazyWinFn get_current_thread_id{"kernel32.dll", "GetCurrentThreadId"};
    LazyWinFn close_handle{"kernel32.dll", "CloseHandle"};
};
extern constinit ThreadFnCells THREAD_FN_CELLS;

// The thread functions, all bound, or none (`bind` false).
struct ThreadFns {
    win::CreateToolhelp32SnapshotFn create_snapshot;
    win::Thread32FirstFn first;
    win::Thread32NextFn next;
    win::OpenThreadFn open;
    win::SuspendThreadFn suspend;
    win::ResumeThreadFn resume;
    win::GetThreadContextFn get_context;
    win::SetThreadContextFn set_context;
    win::GetCurrentProcessIdFn process_id;
    win::GetCurrentThreadIdFn thread_id;
    win::CloseHandleFn close;

    bool bind();
};

// Starts `body(argument)` on a new thread of the runtime's own (default
// stack) and closes the thread's handle at once; false when CreateThread is
// unbound or fails.
bool start_thread(win::ThreadProc body, void* argument);

// Calls visit(context, thread id) for every thread of this process except the
// calling one, from one snapshot taken before the first call; a visit that
// returns false ends the walk. False when no snapshot could be taken or a
// visit ended the walk.
using ThreadVisit = bool (*)(void* context, win::Dword thread_id);
bool walk_other_threads(const ThreadFns& fns, ThreadVisit visit, void* context);

// One turn at stopping other threads: while a thread of the runtime holds
// it, no other thread of the runtime suspends threads (two that suspended
// each other at once would both stay stopped). Held by ThreadFreeze and by
// the write watch.
class ThreadStopTurn {
public:
    ThreadStopTurn();
    ~ThreadStopTurn();
    ThreadStopTurn(const ThreadStopTurn&) = delete;
    ThreadStopTurn& operator=(const ThreadStopTurn&) = delete;
};

// Stops every other thread of the process for as long as it lives. `held()`
// is false when that could not be done (a thread function missing, a thread
// that would not stop, more threads than FROZEN_THREAD_LIMIT); then nothing
// stays stopped. A thread created after the walk's snapshot is not stopped. While held, the calling thread must not take a lock another
// thread may hold: no allocation, no logging.
class ThreadFreeze {
public:
    static constexpr std::size_t FROZEN_THREAD_LIMIT = 1024;

    ThreadFreeze();
    ~ThreadFreeze();
    ThreadFreeze(const ThreadFreeze&) = delete;
    ThreadFreeze& operator=(const ThreadFreeze&) = delete;

    bool held() const { return held_; }

private:
    ThreadStopTurn turn_;  // taken before the threads stop, given back after they run again
    bool held_ = false;
};

}  // namespace mx
