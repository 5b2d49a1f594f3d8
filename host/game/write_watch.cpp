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

// Under Wine, a thread that another thread suspends, or whose context another
// thread reads or writes, while it is taking a hit of the watch stops for
// ever: the hit's own fetch of its debug registers waits on the suspension,
// which waits on the hit. So the watch never touches a thread that may be
// taking one. Disarming touches no thread: each thread takes the watch off
// itself at its next hit, in the context it continues with, and says so.
// Arming touches only the threads that carry no breakpoint of the watch.

// Each thread the watch armed: whether it may still carry the watch, and on
// which words. Kept while the thread is in the snapshots; changed only under
// the stop turn.
struct KnownThread {
    win::Dword id;
    std::uint32_t walk;  // the last walk that met the thread
    std::uint8_t carries;
    std::uint64_t armed_dr0, armed_dr1;
};

struct KnownThreads {
    std::uint32_t count = 0;
    std::uint32_t walk = 0;
    std::uint32_t threads_armed = 0;  // by the last arming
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

// The threads that took the watch off themselves, by id, in the order they
// did; an arming reads those that came since the last one. Each entry holds
// its number in the high half: one not yet written, or already overwritten,
// is passed over, which leaves its thread counted as carrying and only keeps
// the watch away from it.
constexpr std::uint32_t DROPPED_RING_SIZE = 256;
struct DroppedRing {
    std::atomic<std::uint64_t> entries[DROPPED_RING_SIZE] = {};
    std::atomic<std::uint32_t> count{0};
    std::uint32_t read = 0;  // by arming, under the stop turn
};
constinit DroppedRing g_dropped;

constexpr std::uint8_t WATCH_NEVER_ARMED = 0;
constexpr std::uint8_t WATCH_ARMED = 1;
constexpr std::uint8_t WATCH_DISARMED = 2;
constinit std::atomic<std::uint8_t> g_watch_phase{WATCH_NEVER_ARMED};
// The two registers' values while armed, stored before the phase.
constinit std::atomic<std::uint64_t> g_armed_at[2] = {};

struct DebugRegisters {
    const ThreadFns* fns;
    std::uint64_t dr0;
    std::uint64_t dr1;
    std::uint64_t dr7_bits;
    std::uint32_t threads_set;
};

void read_dropped() {
    const std::uint32_t count = g_dropped.count.load(std::memory_order_acquire);
    if (count - g_dropped.read > DROPPED_RING_SIZE) g_dropped.read = count - DROPPED_RING_SIZE;
    for (; g_dropped.read != count; ++g_dropped.read) {
        const std::uint64_t entry = g_dropped.entries[g_dropped.read % DROPPED_RING_SIZE].load(std::memory_order_acquire);
        if (entry >> 32 != g_dropped.read) continue;
        if (KnownThread* known = g_known.find(static_cast<win::Dword>(entry))) known->carries = 0;
    }
}

void note_dropped() {
    auto thread_id = bound<win::GetCurrentThreadIdFn>(THREAD_FN_CELLS.get_current_thread_id);
    if (thread_id == nullptr) return;
    const std::uint32_t n = g_dropped.count.fetch_add(1, std::memory_order_relaxed);
    g_dropped.entries[n % DROPPED_RING_SIZE].store((std::uint64_t{n} << 32) | thread_id(), std::memory_order_release);
}

bool arm_thread(void* context, win::Dword thread_id) {
    auto& regs = *static_cast<DebugRegisters*>(context);
    const ThreadFns& fns = *regs.fns;
    KnownThread* known = g_known.find(thread_id);
    if (known != nullptr) {
        known->walk = g_known.walk;  // still in the snapshot, opened or not
        // A carrier is left alone; it watches these words if it was armed on them.
        if (known->carries != 0) {
            if (known->armed_dr0 == regs.dr0 && known->armed_dr1 == regs.dr1) ++regs.threads_set;
            return true;
        }
    } else if (g_known.count == WATCH_THREAD_LIMIT) {
        return true;  // armed, it could not be told from a carrier later
    }
    win::Handle thread =
        fns.open(win::THREAD_SUSPEND_RESUME | win::THREAD_GET_CONTEXT | win::THREAD_SET_CONTEXT, 0, thread_id);
    if (thread == nullptr) return true;
    if (fns.suspend(thread) != win::SUSPEND_FAILED) {
        win::ThreadContext ctx{};
        ctx.context_flags = win::CONTEXT_DEBUG_REGISTERS;
        if (fns.get_context(thread, &ctx) != 0) {
            ctx.dr0 = regs.dr0;
            ctx.dr1 = regs.dr1;
            ctx.dr7 = (ctx.dr7 & ~DR7_OURS) | regs.dr7_bits;
            if (known == nullptr) {
                known = &g_known.threads[g_known.count++];
                known->id = thread_id;
                known->walk = g_known.walk;
            }
            // A refused write may still have reached the thread.
            known->carries = 1;
            known->armed_dr0 = regs.dr0;
            known->armed_dr1 = regs.dr1;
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
    if (!arm) {
        if (g_watch_phase.load(std::memory_order_relaxed) == WATCH_ARMED)
            g_watch_phase.store(WATCH_DISARMED, std::memory_order_release);
        return g_known.threads_armed;
    }
    if (!install_exception_handler()) return 0;

    DebugRegisters regs{&fns, 0, 0, 0, 0};
    regs.dr0 = WATCH_ADDR[0].load(std::memory_order_relaxed) & ~std::uint64_t{7};
    regs.dr1 = WATCH_ADDR[1].load(std::memory_order_relaxed) & ~std::uint64_t{7};
    regs.dr7_bits = (regs.dr0 != 0 ? DR7_FIRST : 0) | (regs.dr1 != 0 ? DR7_SECOND : 0);
    g_armed_at[0].store(regs.dr0, std::memory_order_relaxed);
    g_armed_at[1].store(regs.dr1, std::memory_order_relaxed);
    g_watch_phase.store(WATCH_ARMED, std::memory_order_release);
    read_dropped();
    ++g_known.walk;
    if (walk_other_threads(fns, &arm_thread, &regs)) g_known.forget_ended();
    g_known.threads_armed = regs.threads_set;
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

    // DR6 B1: the second word.
    const unsigned slot = static_cast<unsigned>((ctx.dr6 >> 1) & 1);
    // Disarmed, or a breakpoint of an earlier arming on other words: the
    // thread takes the watch off itself, and the write is not recorded.
    const std::uint8_t phase = g_watch_phase.load(std::memory_order_acquire);
    const std::uint64_t hit_register = slot == 0 ? ctx.dr0 : ctx.dr1;
    const bool stale = phase == WATCH_ARMED && hit_register != 0 &&
                       hit_register != g_armed_at[slot].load(std::memory_order_relaxed);
    if (phase == WATCH_DISARMED || stale) {
        ctx.dr0 = 0;
        ctx.dr1 = 0;
        ctx.dr7 &= ~DR7_OURS;
        ctx.dr6 = 0;
        note_dropped();
        return win::EXCEPTION_CONTINUE_EXECUTION;
    }
    const std::uint64_t entry = watch_hit_entry(ctx.rip, slot);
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
    g_known.threads_armed = 0;
    g_dropped.count.store(0, std::memory_order_relaxed);
    g_dropped.read = 0;
    for (auto& entry : WATCH_HITS.entries) entry.store(0, std::memory_order_relaxed);
    WATCH_HITS.count.store(0, std::memory_order_relaxed);
    WATCH_ADDR[0].store(0, std::memory_order_relaxed);
    WATCH_ADDR[1].store(0, std::memory_order_relaxed);
}

}  // namespace mx
