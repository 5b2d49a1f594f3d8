#pragma once
// The write watch: data breakpoints on two 8-byte words of the game's memory,
// set in the debug registers of every other thread, and a ring of the code
// addresses whose writes tripped them. Also the runtime's one vectored
// exception handler, which records the watch's hits and ends faulting
// guarded reads.

#include <atomic>
#include <cstdint>

#include "host/game/guarded_copy.h"
#include "host/process/threads.h"
#include "host/win/win_types.h"

namespace mx {

constexpr unsigned WATCH_RING_SIZE = 64;

// The two words to watch (0 = none); set before arming.
extern constinit std::atomic<std::uint64_t> WATCH_ADDR[2];

// Entry of hit n in slot n % 64: the exact address of the instruction after
// the write, with the watch index (0 or 1) in bit 63, which no user-mode code
// address has. `count` counts every hit ever recorded; readers take it and
// the slots without a lock.
constexpr unsigned WATCH_SLOT_SHIFT = 63;
constexpr std::uint64_t WATCH_SLOT_BIT = std::uint64_t{1} << WATCH_SLOT_SHIFT;

constexpr std::uint64_t watch_hit_entry(std::uint64_t code_address, unsigned slot) {
    return code_address | (std::uint64_t{slot & 1} << WATCH_SLOT_SHIFT);
}
constexpr std::uint64_t watch_hit_address(std::uint64_t entry) { return entry & ~WATCH_SLOT_BIT; }
constexpr unsigned watch_hit_slot(std::uint64_t entry) { return static_cast<unsigned>(entry >> WATCH_SLOT_SHIFT); }

struct WatchHitRing {
    std::atomic<std::uint64_t> entries[WATCH_RING_SIZE] = {};
    std::atomic<std::uint32_t> count{0};
};
extern constinit WatchHitRing WATCH_HITS;

// Arming sets the two breakpoints in every thread of the process but the
// calling one, and returns how many threads watch the words; disarming takes
// them off again and returns how many threads are left without them. Arming
// first registers the exception handler unless the start did; without a
// registered handler nothing is armed and the result is 0.
//
// Under Wine a thread that is suspended, or has its context read or written,
// while it takes a hit stops for ever, and the hit begins before any handler
// can mark it. So a thread that has written the watched words is not touched
// while it may carry the watch: it takes the watch off itself at its next hit
// once disarmed (counted by the disarming), and moves it to the armed words
// at its next hit of other words once armed on them (not counted by that
// arming), in the context it goes on with. A thread that carries the watch on
// other words and has not hit them for a second is moved by the arming. A
// thread met inside a hit is left to that hit. Past WATCH_THREAD_LIMIT known
// threads, a new thread is not armed.
constexpr std::uint32_t WATCH_THREAD_LIMIT = 1024;
std::uint32_t set_write_watch(bool arm);

namespace win {

using VectoredHandler = std::int32_t(MX_WINAPI*)(ExceptionPointers* pointers);
using AddVectoredExceptionHandlerFn = void*(MX_WINAPI*)(std::uint32_t first, VectoredHandler handler);

}  // namespace win

// The watch's part of the runtime's exception handler: records a hit of one
// of the two breakpoints and continues; passes every other exception on. A
// hit after disarming, or of other words than the armed ones, is not
// recorded: the handler clears the watch's registers, or sets the armed
// words, in the context its thread continues with.
std::int32_t MX_WINAPI record_watch_hit(win::ExceptionPointers* pointers);

// The runtime's one vectored exception handler, first in the chain: a hit of
// the write watch, or a fault inside the guarded copy (which then returns
// false); every other exception passes on untouched.
std::int32_t MX_WINAPI runtime_exception_handler(win::ExceptionPointers* pointers);

// Registers runtime_exception_handler as the first handler, once per process
// (the start does it; arming the write watch tries again when it failed).
// False while it is not registered: AddVectoredExceptionHandler unbound or
// refusing.
bool install_exception_handler();
bool exception_handler_installed();

// The cell of AddVectoredExceptionHandler (tests put a fake into it).
extern constinit LazyWinFn ADD_VECTORED_HANDLER_CELL;

// Forgets the handler registration and empties the ring (tests only).
void reset_write_watch_for_test();

}  // namespace mx
