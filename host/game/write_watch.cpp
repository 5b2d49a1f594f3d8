#include "host/game/write_watch.h"

#include "base/spin_lock.h"

namespace mx {

constinit std::atomic<std::uint64_t> WATCH_ADDR[2] = {};
constinit WatchHitRing WATCH_HITS;
constinit LazyWinFn ADD_VECTORED_HANDLER_CELL{"kernel32.dll", "AddVectoredExceptionHandler"};

namespace {

// DR7: L0 with RW0 = write and LEN0 = 8 bytes; L1 with RW1 and LEN1 likewise.
constexpr std::uint64_t DR7_FIRST = 0xD0001;
constexpr std::uint64_t DR7_SECOND = 0xD00004;
// Every DR7 bit the watch owns: L0, L1 and the RW/LEN fields of DR0 and DR1.
constexpr std::uint64_t DR7_OURS = 0x5 | 0xFF0000;
// DR6 B0 and B1: which of the two breakpoints fired.
constexpr std::uint64_t DR6_HITS = 0x3;

struct HandlerState {
    std::atomic<std::uint8_t> installed{0};
    SpinLock registering;
};

constinit HandlerState g_handler;

// Each thread's debug registers as first read, but for the watch's own two
// slots. Only a thread met for the first time has its context read: under
// Wine, reading the context of a thread that is taking a hit of the watch can
// wait for ever, and a thread disarmed in the middle of a hit may keep the
// watch until its next write, so any thread the watch ever reached may still
// be taking hits. Later calls write these values back with the watch's slots
// set or cleared. Kept while the thread is in the snapshots; changed only
// under the stop turn.
struct KnownThread {
    win::Dword id;
    std::uint32_t walk;  // the last walk that met the thread
    std::uint64_t dr2, dr3;
    std::uint64_t dr7_others;  // DR7 without the watch's bits
};

struct KnownThreads {
    std::uint32_t count = 0;
    std::uint32_t walk = 0;
    KnownThread threads[WATCH_THREAD_LIMIT] = {};

    KnownThread* find(win::Dword id) {
        for (std::uint32_t i = 0; i < count; ++i)
            if (threads[i].id == id) return &threads[i];
        return nullptr;
    }
    // Forgets the threads the last walk did not meet: they have ended.
    void forget_ended() {
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < count; ++i)
            if (threads[i].walk == walk) threads[kept++] = threads[i];
        count = kept;
    }
};

constinit KnownThreads g_known;

// 0 before the first arming, then the last call's arm.
constexpr std::uint8_t WATCH_NEVER_ARMED = 0;
constexpr std::uint8_t WATCH_ARMED = 1;
constexpr std::uint8_t WATCH_DISARMED = 2;
constinit std::atomic<std::uint8_t> g_watch_phase{WATCH_NEVER_ARMED};

struct DebugRegisters {
    const ThreadFns* fns;
    bool arm;
    std::uint64_t dr0;
    std::uint64_t dr1;
    std::uint64_t dr7_bits;
    std::uint32_t threads_set;
};

// The registers a thread had before the watch first reached it: remembered,
// or read now for a thread met for the first time. Arming a thread that could
// not be remembered is refused, since it could not be disarmed without a read.
bool first_registers(const DebugRegisters& regs, win::Handle thread, win::Dword thread_id,
                     const KnownThread* known, KnownThread& out) {
    if (known != nullptr) {
        out = *known;
        return true;
    }
    const bool room = g_known.count < WATCH_THREAD_LIMIT;
    if (regs.arm && !room) return false;
    win::ThreadContext ctx{};
    ctx.context_flags = win::CONTEXT_DEBUG_REGISTERS;
    if (regs.fns->get_context(thread, &ctx) == 0) return false;
    out = KnownThread{thread_id, g_known.walk, ctx.dr2, ctx.dr3, ctx.dr7 & ~DR7_OURS};
    if (room) g_known.threads[g_known.count++] = out;
    return true;
}

bool set_thread_registers(void* context, win::Dword thread_id) {
    auto& regs = *static_cast<DebugRegisters*>(context);
    const ThreadFns& fns = *regs.fns;
    // Still in the snapshot: kept, even when it cannot be opened this time.
    KnownThread* known = g_known.find(thread_id);
    if (known != nullptr) known->walk = g_known.walk;
    win::Handle thread =
        fns.open(win::THREAD_SUSPEND_RESUME | win::THREAD_GET_CONTEXT | win::THREAD_SET_CONTEXT, 0, thread_id);
    if (thread == nullptr) return true;
    if (fns.suspend(thread) != win::SUSPEND_FAILED) {
        KnownThread first{};
        if (first_registers(regs, thread, thread_id, known, first)) {
            win::ThreadContext ctx{};
            ctx.context_flags = win::CONTEXT_DEBUG_REGISTERS;
            ctx.dr0 = regs.dr0;
            ctx.dr1 = regs.dr1;
            ctx.dr2 = first.dr2;
            ctx.dr3 = first.dr3;
            ctx.dr7 = first.dr7_others | regs.dr7_bits;
            if (fns.set_context(thread, &ctx) != 0) ++regs.threads_set;
        }
        fns.resume(thread);
    }
    fns.close(thread);
    return true;
}

}  // namespace

std::uint32_t set_write_watch(bool arm) {
    ThreadStopTurn turn;  // also makes set_write_watch calls one at a time
    ThreadFns fns{};
    if (!fns.bind()) return 0;
    if (arm && !install_exception_handler()) return 0;

    DebugRegisters regs{&fns, arm, 0, 0, 0, 0};
    if (arm) {
        regs.dr0 = WATCH_ADDR[0].load(std::memory_order_relaxed) & ~std::uint64_t{7};
        regs.dr1 = WATCH_ADDR[1].load(std::memory_order_relaxed) & ~std::uint64_t{7};
    }
    regs.dr7_bits = (regs.dr0 != 0 ? DR7_FIRST : 0) | (regs.dr1 != 0 ? DR7_SECOND : 0);
    // Before the walk: a thread that is disarmed in the middle of a hit takes
    // the watch off itself at its next one.
    g_watch_phase.store(arm ? WATCH_ARMED : WATCH_DISARMED, std::memory_order_release);
    ++g_known.walk;
    if (walk_other_threads(fns, &set_thread_registers, &regs)) g_known.forget_ended();
    return regs.threads_set;
}

// The flag is set only after Windows took the handler: a breakpoint armed
// without it would kill the game at the first hit, and a guarded read without
// it would be an unguarded one. Registration is one at a time, so the start
// and an arming thread never put the handler into the chain twice.
bool install_exception_handler() {
    if (exception_handler_installed()) return true;
    SpinGuard guard(g_handler.registering);
    if (g_handler.installed.load(std::memory_order_relaxed) != 0) return true;
    auto add = bound<win::AddVectoredExceptionHandlerFn>(ADD_VECTORED_HANDLER_CELL);
    if (add == nullptr || add(1, &runtime_exception_handler) == nullptr) return false;
    g_handler.installed.store(1, std::memory_order_release);
    return true;
}

bool exception_handler_installed() { return g_handler.installed.load(std::memory_order_acquire) != 0; }

std::int32_t MX_WINAPI runtime_exception_handler(win::ExceptionPointers* pointers) {
    if (record_watch_hit(pointers) == win::EXCEPTION_CONTINUE_EXECUTION) return win::EXCEPTION_CONTINUE_EXECUTION;
    if (resume_guarded_copy_fault(pointers)) return win::EXCEPTION_CONTINUE_EXECUTION;
    return win::EXCEPTION_CONTINUE_SEARCH;
}

std::int32_t MX_WINAPI record_watch_hit(win::ExceptionPointers* pointers) {
    if (pointers == nullptr || pointers->record == nullptr || pointers->context == nullptr)
        return win::EXCEPTION_CONTINUE_SEARCH;
    if (pointers->record->code != win::EXCEPTION_SINGLE_STEP) return win::EXCEPTION_CONTINUE_SEARCH;
    win::ThreadContext& ctx = *pointers->context;
    // A single step of a debugger (or of anyone else's breakpoint) is not ours.
    if ((ctx.dr6 & DR6_HITS) == 0) return win::EXCEPTION_CONTINUE_SEARCH;

    // A hit after disarming comes from a thread whose registers were cleared
    // while it was inside an earlier hit, whose return then armed them again:
    // the return from this one clears them for good, and the write is not the
    // recording's.
    if (g_watch_phase.load(std::memory_order_acquire) == WATCH_DISARMED) {
        ctx.dr0 = 0;
        ctx.dr1 = 0;
        ctx.dr7 &= ~DR7_OURS;
        ctx.dr6 = 0;
        return win::EXCEPTION_CONTINUE_EXECUTION;
    }
    // DR6 B1: the second word.
    const std::uint64_t entry = watch_hit_entry(ctx.rip, static_cast<unsigned>((ctx.dr6 >> 1) & 1));
    std::uint32_t n = WATCH_HITS.count.fetch_add(1, std::memory_order_relaxed);
    // Relaxed: the reader takes the ring after disarming, and a slot being
    // overwritten by a newer hit is acceptable.
    WATCH_HITS.entries[n % WATCH_RING_SIZE].store(entry, std::memory_order_relaxed);
    ctx.dr6 = 0;
    return win::EXCEPTION_CONTINUE_EXECUTION;
}

void reset_write_watch_for_test() {
    g_handler.installed.store(0, std::memory_order_relaxed);
    g_watch_phase.store(WATCH_NEVER_ARMED, std::memory_order_relaxed);
    g_known.count = 0;
    for (auto& entry : WATCH_HITS.entries) entry.store(0, std::memory_order_relaxed);
    WATCH_HITS.count.store(0, std::memory_order_relaxed);
    WATCH_ADDR[0].store(0, std::memory_order_relaxed);
    WATCH_ADDR[1].store(0, std::memory_order_relaxed);
}

}  // namespace mx
