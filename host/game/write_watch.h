#pragma once
// The write watch: data breakpoints on two 8-byte words of the game's memory,
// set in the debug registers of every other thread, and a ring of the code
// addresses whose writes tripped them.

#include <atomic>
#include <cstdint>

#include "host/process/threads.h"
#include "host/win/win_types.h"

namespace mx {

constexpr unsigned WATCH_RING_SIZE = 64;

// The two words to watch (0 = none); set before arming.
extern constinit std::atomic<std::uint64_t> WATCH_ADDR[2];

// Entry of hit n in slot n % 64: the address of the instruction after the
// write, with bit 0 replaced by the watch index (0 or 1). `count` counts every
// hit ever recorded; readers take it and the slots without a lock.
struct WatchHitRing {
    std::atomic<std::uint64_t> entries[WATCH_RING_SIZE] = {};
    std::atomic<std::uint32_t> count{0};
};
extern constinit WatchHitRing WATCH_HITS;

// Sets (arm) or clears the two breakpoints in every thread of the process but
// the calling one, and returns how many threads took them. Arming first
// registers the hit handler; without a registered handler nothing is armed
// and the result is 0.
std::uint32_t set_write_watch(bool arm);

namespace win {

struct ExceptionRecord {
    Dword code;
    Dword flags;
    ExceptionRecord* next;
    void* address;
    Dword parameter_count;
    std::uint64_t parameters[15];
};

struct ExceptionPointers {
    ExceptionRecord* record;
    ThreadContext* context;
};

constexpr Dword EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr std::int32_t EXCEPTION_CONTINUE_EXECUTION = -1;
constexpr std::int32_t EXCEPTION_CONTINUE_SEARCH = 0;

using VectoredHandler = std::int32_t(MX_WINAPI*)(ExceptionPointers* pointers);
using AddVectoredExceptionHandlerFn = void*(MX_WINAPI*)(std::uint32_t first, VectoredHandler handler);

}  // namespace win

// The vectored exception handler: records a hit of one of the two breakpoints
// and continues; passes every other exception on.
std::int32_t MX_WINAPI record_watch_hit(win::ExceptionPointers* pointers);

// The cell of AddVectoredExceptionHandler (tests put a fake into it).
extern constinit LazyWinFn ADD_VECTORED_HANDLER_CELL;

// Forgets the handler registration and empties the ring (tests only).
void reset_write_watch_for_test();

}  // namespace mx
