#include "host/game/write_watch.h"

#include "base/spin_lock.h"
#include "host/process/clock.h"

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

constexpr std::uint64_t dr7_bits(std::uint64_t dr0, std::uint64_t dr1) {
    return (dr0 != 0 ? DR7_FIRST : 0) | (dr1 != 0 ? DR7_SECOND : 0);
}

struct HandlerState {
    std::atomic<std::uint8_t> installed{0};
    SpinLock registering;
};

constinit HandlerState g_handler;

// Under Wine, a thread that another thread suspends, or whose context another
// thread reads or writes, while it is taking a hit of the watch stops for
// ever (and so does the caller, when it reads the context): the hit's own
// fetch of its debug registers waits on the suspension, which waits on the
// hit. That fetch comes before any handler runs, so no mark a handler sets
// can show it; only a thread that cannot hit is safe to touch. So:
// - a thread that has written the watched words is never touched while it
//   may carry the watch: at its next hit it takes the watch off itself
//   (disarmed) or moves it to the armed words (armed on other words), in the
//   context it continues with;
// - a thread that carries the watch but has never hit it (it does not write
//   the words) is changed as any other;
// - a thread that carries other words than the armed ones and has not hit
//   them for QUIET_MS (the watched block moved away from it) is moved to the
//   armed words.
constexpr std::uint64_t QUIET_MS = 1000;

// The watch's phase, with the number of the change in the bits above, so
// that a handler can tell whether it changed while it decided; the armed
// words are written only while the phase says CHANGING.
constexpr std::uint64_t NEVER_ARMED = 0;
constexpr std::uint64_t ARMED = 1;
constexpr std::uint64_t DISARMED = 2;
constexpr std::uint64_t CHANGING = 3;
constexpr std::uint64_t PHASE_MASK = 3;
constexpr std::uint64_t CHANGE_STEP = 4;

struct WatchPhase {
    std::atomic<std::uint64_t> state{NEVER_ARMED};
    std::atomic<std::uint64_t> words[2] = {};  // DR0 and DR1 while armed
};
constinit WatchPhase g_phase;

// Each thread the watch armed, kept while the thread is in the snapshots.
// The thread's handler and the arming thread share the atomics; the rest
// belongs to the arming thread (under the stop turn). `hits` goes up by one
// as the thread enters a hit and by one as it leaves: odd while inside.
struct KnownThread {
    std::atomic<win::Dword> id{0};  // 0: a free entry
    std::atomic<std::uint32_t> hits{0};
    std::atomic<std::uint64_t> carries[2] = {};  // the DR0 and DR1 it may carry; both 0: none
    std::uint32_t walk = 0;                      // the last walk that met the thread
    std::uint32_t hits_seen = 0;                 // `hits` as a walk last saw it change
    std::uint64_t hits_seen_ms = 0;              // when
};

struct KnownThreads {
    std::atomic<std::uint32_t> used{0};  // entries below this may be taken
    std::uint32_t walk = 0;
    KnownThread threads[WATCH_THREAD_LIMIT] = {};

    KnownThread* find(win::Dword id) {
        const std::uint32_t n = used.load(std::memory_order_acquire);
        for (std::uint32_t i = 0; i < n; ++i)
            if (threads[i].id.load(std::memory_order_acquire) == id) return &threads[i];
        return nullptr;
    }
    // A fresh entry, published with its id last; null when full.
    KnownThread* add(win::Dword id) {
        const std::uint32_t n = used.load(std::memory_order_relaxed);
        KnownThread* t = nullptr;
        for (std::uint32_t i = 0; i < n && t == nullptr; ++i)
            if (threads[i].id.load(std::memory_order_relaxed) == 0) t = &threads[i];
        if (t == nullptr && n == WATCH_THREAD_LIMIT) return nullptr;
        if (t == nullptr) t = &threads[n];
        t->hits.store(0, std::memory_order_relaxed);
        t->carries[0].store(0, std::memory_order_relaxed);
        t->carries[1].store(0, std::memory_order_relaxed);
        t->hits_seen = 0;
        t->hits_seen_ms = 0;
        t->walk = walk;
        t->id.store(id, std::memory_order_release);
        if (t == &threads[n]) used.store(n + 1, std::memory_order_release);
        return t;
    }
    // Frees the entries of the threads the last walk did not meet: they have
    // ended, and no handler of theirs can run any more.
    void forget_ended() {
        const std::uint32_t n = used.load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < n; ++i)
            if (threads[i].walk != walk) threads[i].id.store(0, std::memory_order_release);
    }
};

constinit KnownThreads g_known;

bool carrying(const KnownThread& t) {
    return (t.carries[0].load(std::memory_order_acquire) | t.carries[1].load(std::memory_order_acquire)) != 0;
}

// One set_write_watch call's walk.
constexpr std::uint32_t DEFERRED_LIMIT = 64;
// How long to wait for a thread met inside a hit to leave it (the spins
// bound it when the clock stands still).
constexpr std::uint64_t INSIDE_WAIT_US = 20000;
constexpr std::uint32_t INSIDE_WAIT_SPINS = 1u << 20;

struct Walk {
    const ThreadFns* fns;
    bool arm;
    std::uint64_t dr0, dr1;  // what arming sets; 0 and 0 when disarming
    std::uint64_t now_ms;
    std::uint32_t threads_set;
    std::uint32_t deferred_count;
    win::Dword deferred[DEFERRED_LIMIT];
};

bool quiet(const KnownThread& t, std::uint32_t hits, std::uint64_t now) {
    return hits == 0 || (hits == t.hits_seen && now - t.hits_seen_ms >= QUIET_MS);
}

enum class Touch { Set, NotSet, HitMeanwhile };

// Suspends the thread, sets its two registers and resumes it, unless it took
// a hit since `hits` was read (the hit decided for itself).
Touch touch_thread(Walk& w, KnownThread& t, win::Dword thread_id, std::uint32_t hits) {
    const ThreadFns& fns = *w.fns;
    win::Handle thread =
        fns.open(win::THREAD_SUSPEND_RESUME | win::THREAD_GET_CONTEXT | win::THREAD_SET_CONTEXT, 0, thread_id);
    if (thread == nullptr) return Touch::NotSet;
    Touch result = Touch::NotSet;
    if (fns.suspend(thread) != win::SUSPEND_FAILED) {
        win::ThreadContext ctx{};
        ctx.context_flags = win::CONTEXT_DEBUG_REGISTERS;
        // The context read returns once the thread has stopped.
        if (fns.get_context(thread, &ctx) != 0) {
            if (t.hits.load(std::memory_order_acquire) != hits) {
                result = Touch::HitMeanwhile;
            } else {
                ctx.dr0 = w.dr0;
                ctx.dr1 = w.dr1;
                ctx.dr7 = (ctx.dr7 & ~DR7_OURS) | dr7_bits(w.dr0, w.dr1);
                // An arming refused may still have reached the thread; a
                // disarming refused may not have.
                if (w.arm) {
                    t.carries[0].store(w.dr0, std::memory_order_release);
                    t.carries[1].store(w.dr1, std::memory_order_release);
                }
                if (fns.set_context(thread, &ctx) != 0) {
                    result = Touch::Set;
                    t.carries[0].store(w.dr0, std::memory_order_release);
                    t.carries[1].store(w.dr1, std::memory_order_release);
                }
            }
        }
        fns.resume(thread);
    }
    fns.close(thread);
    return result;
}

// Decides for one thread met by the walk: counts it, changes it, leaves it,
// or, when it is inside a hit, puts it aside until it has left (false).
bool visit_known(Walk& w, KnownThread& t, win::Dword thread_id, bool may_defer) {
    const std::uint32_t hits = t.hits.load(std::memory_order_acquire);
    if (hits != t.hits_seen) {
        t.hits_seen = hits;
        t.hits_seen_ms = w.now_ms;
    }
    if ((hits & 1) != 0) {
        if (w.arm) return !may_defer;
        ++w.threads_set;  // takes the watch off itself as it leaves the hit
        return true;
    }
    const bool carries = carrying(t);
    if (w.arm) {
        if (carries && t.carries[0].load(std::memory_order_acquire) == w.dr0 &&
            t.carries[1].load(std::memory_order_acquire) == w.dr1) {
            ++w.threads_set;  // watches these words already
            return true;
        }
        if (carries && !quiet(t, hits, w.now_ms)) return true;  // moves itself at its next hit
    } else {
        if (!carries) {
            ++w.threads_set;  // off already
            return true;
        }
        if (hits != 0) {
            ++w.threads_set;  // takes the watch off itself at its next hit
            return true;
        }
    }
    switch (touch_thread(w, t, thread_id, hits)) {
    case Touch::Set: ++w.threads_set; return true;
    case Touch::NotSet: return true;
    case Touch::HitMeanwhile: break;
    }
    if (w.arm) return !may_defer;
    ++w.threads_set;  // that hit took the watch off
    return true;
}

bool visit_thread(void* context, win::Dword thread_id) {
    auto& w = *static_cast<Walk*>(context);
    KnownThread* t = g_known.find(thread_id);
    if (t == nullptr) {
        if (!w.arm) {
            ++w.threads_set;  // never armed: nothing to take off
            return true;
        }
        // Past the limit a thread is not armed: it could not be told later
        // from one that never wrote the words.
        if ((t = g_known.add(thread_id)) == nullptr) return true;
    }
    t->walk = g_known.walk;  // still in the snapshot, opened or not
    if (!visit_known(w, *t, thread_id, true)) {
        if (w.deferred_count < DEFERRED_LIMIT) w.deferred[w.deferred_count++] = thread_id;
    }
    return true;
}

// The threads met inside a hit: once out of it, each has decided under the
// new phase, and is counted or armed as any other.
void settle_deferred(Walk& w) {
    for (std::uint32_t i = 0; i < w.deferred_count; ++i) {
        KnownThread* t = g_known.find(w.deferred[i]);
        if (t == nullptr) continue;
        const std::uint64_t until = now_us() + INSIDE_WAIT_US;
        for (std::uint32_t spin = 1; spin < INSIDE_WAIT_SPINS && (t->hits.load(std::memory_order_acquire) & 1) != 0;
             ++spin) {
            cpu_pause();
            if (spin % 256 == 0 && now_us() > until) break;
        }
        (void)visit_known(w, *t, w.deferred[i], false);
    }
}

void publish_phase(std::uint64_t phase, std::uint64_t dr0, std::uint64_t dr1) {
    const std::uint64_t change = (g_phase.state.load(std::memory_order_relaxed) & ~PHASE_MASK) + CHANGE_STEP;
    if (phase == ARMED) {
        g_phase.state.store(change | CHANGING, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        g_phase.words[0].store(dr0, std::memory_order_relaxed);
        g_phase.words[1].store(dr1, std::memory_order_relaxed);
    }
    // Seen by every handler that starts after it, before the walk touches a thread.
    g_phase.state.store((change + CHANGE_STEP) | phase, std::memory_order_seq_cst);
}

}  // namespace

std::uint32_t set_write_watch(bool arm) {
    ThreadStopTurn turn;  // also makes set_write_watch calls one at a time
    ThreadFns fns{};
    if (!fns.bind()) return 0;
    if (arm && !install_exception_handler()) return 0;

    Walk w{&fns, arm, 0, 0, now_ms(), 0, 0, {}};
    if (arm) {
        w.dr0 = WATCH_ADDR[0].load(std::memory_order_relaxed) & ~std::uint64_t{7};
        w.dr1 = WATCH_ADDR[1].load(std::memory_order_relaxed) & ~std::uint64_t{7};
    }
    publish_phase(arm ? ARMED : DISARMED, w.dr0, w.dr1);
    ++g_known.walk;
    // The calling thread is never changed, but keeps its entry: it may carry
    // an arming made from another thread.
    if (KnownThread* own = g_known.find(fns.thread_id())) own->walk = g_known.walk;
    const bool complete = walk_other_threads(fns, &visit_thread, &w);
    settle_deferred(w);
    if (complete) g_known.forget_ended();
    return w.threads_set;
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

    auto thread_id = bound<win::GetCurrentThreadIdFn>(THREAD_FN_CELLS.get_current_thread_id);
    KnownThread* self = thread_id != nullptr ? g_known.find(thread_id()) : nullptr;
    if (self != nullptr) self->hits.fetch_add(1, std::memory_order_seq_cst);

    // Armed on the words this thread carries: the hit is recorded. Armed on
    // others: the thread moves its watch to them. Disarmed: it takes the
    // watch off. Decided again when the phase changed meanwhile.
    const std::uint64_t had0 = ctx.dr0, had1 = ctx.dr1, had7 = ctx.dr7;
    bool record = true;
    for (;;) {
        const std::uint64_t state = g_phase.state.load(std::memory_order_acquire);
        if ((state & PHASE_MASK) == CHANGING) {
            cpu_pause();
            continue;
        }
        const std::uint64_t words[2] = {g_phase.words[0].load(std::memory_order_relaxed),
                                        g_phase.words[1].load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_phase.state.load(std::memory_order_relaxed) != state) continue;
        ctx.dr0 = had0;
        ctx.dr1 = had1;
        ctx.dr7 = had7;
        record = true;
        if ((state & PHASE_MASK) == DISARMED) {
            ctx.dr0 = ctx.dr1 = 0;
            ctx.dr7 = had7 & ~DR7_OURS;
            record = false;
        } else if ((state & PHASE_MASK) == ARMED && (had0 != words[0] || had1 != words[1])) {
            ctx.dr0 = words[0];
            ctx.dr1 = words[1];
            ctx.dr7 = (had7 & ~DR7_OURS) | dr7_bits(words[0], words[1]);
            record = false;
        }
        if (self != nullptr) {
            self->carries[0].store(ctx.dr0, std::memory_order_release);
            self->carries[1].store(ctx.dr1, std::memory_order_release);
        }
        if (g_phase.state.load(std::memory_order_seq_cst) == state) break;
    }
    if (record) {
        // DR6 B1: the second word.
        const unsigned slot = static_cast<unsigned>((ctx.dr6 >> 1) & 1);
        const std::uint32_t n = WATCH_HITS.count.fetch_add(1, std::memory_order_relaxed);
        // Relaxed: the reader takes the ring after disarming, and a slot being
        // overwritten by a newer hit is acceptable.
        WATCH_HITS.entries[n % WATCH_RING_SIZE].store(watch_hit_entry(ctx.rip, slot), std::memory_order_relaxed);
    }
    ctx.dr6 = 0;
    if (self != nullptr) self->hits.fetch_add(1, std::memory_order_release);
    return win::EXCEPTION_CONTINUE_EXECUTION;
}

void reset_write_watch_for_test() {
    g_handler.installed.store(0, std::memory_order_relaxed);
    g_phase.state.store(NEVER_ARMED, std::memory_order_relaxed);
    g_phase.words[0].store(0, std::memory_order_relaxed);
    g_phase.words[1].store(0, std::memory_order_relaxed);
    for (KnownThread& t : g_known.threads) t.id.store(0, std::memory_order_relaxed);
    g_known.used.store(0, std::memory_order_relaxed);
    for (auto& entry : WATCH_HITS.entries) entry.store(0, std::memory_order_relaxed);
    WATCH_HITS.count.store(0, std::memory_order_relaxed);
    WATCH_ADDR[0].store(0, std::memory_order_relaxed);
    WATCH_ADDR[1].store(0, std::memory_order_relaxed);
}

}  // namespace mx
