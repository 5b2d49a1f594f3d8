#pragma once
// The guarded read of the game's memory as the system performs it, for host
// tests and benchmarks: bound into the runtime's ReadProcessMemory cell, and
// counting every read. The kernel copy fails on memory that is not readable,
// as the real read does; the plain copy is the cheap one benchmarks use over
// memory known to be readable.

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/win/win_api.h"
#include "host/win/win_cells.h"

namespace mx::standin {

inline std::atomic<std::uint64_t> GUARDED_READS{0};
// A read that touches [FAILING_FROM, FAILING_TO) fails, whatever memory is
// there: one unreadable field beside readable ones, finer than a page.
inline std::atomic<std::uint64_t> FAILING_FROM{0};
inline std::atomic<std::uint64_t> FAILING_TO{0};

inline bool touches_failing_range(const void* address, std::size_t n) {
    const auto a = reinterpret_cast<std::uint64_t>(address);
    return a < FAILING_TO.load(std::memory_order_relaxed) && a + n > FAILING_FROM.load(std::memory_order_relaxed);
}

inline win::Handle MX_WINAPI fake_current_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }

inline win::Bool MX_WINAPI kernel_copy_read(win::Handle, const void* address, void* buffer, std::size_t n,
                                            std::size_t* done) {
    GUARDED_READS.fetch_add(1, std::memory_order_relaxed);
    if (touches_failing_range(address, n)) {
        *done = 0;
        return 0;
    }
    iovec local{buffer, n};
    iovec remote{const_cast<void*>(address), n};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    *done = got < 0 ? 0 : static_cast<std::size_t>(got);
    return got >= 0 ? 1 : 0;
}

inline win::Bool MX_WINAPI plain_copy_read(win::Handle, const void* address, void* buffer, std::size_t n,
                                           std::size_t* done) {
    GUARDED_READS.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(buffer, address, n);
    *done = n;
    return 1;
}

enum class FakeRead { KernelCopy, PlainCopy };

// Binds the fake; `reset_wrapper_cells_for_test()` unbinds it.
inline void bind_fake_reads(FakeRead kind) {
    MEMORY_READ_CELLS.get_current_process.address.store(reinterpret_cast<std::uintptr_t>(&fake_current_process));
    MEMORY_READ_CELLS.read_process_memory.address.store(
        reinterpret_cast<std::uintptr_t>(kind == FakeRead::KernelCopy ? &kernel_copy_read : &plain_copy_read));
    GUARDED_READS.store(0);
    FAILING_FROM.store(0);
    FAILING_TO.store(0);
}

// Makes reads of [address, address + length) fail until the next bind.
inline void fail_reads_of(std::uint64_t address, std::uint64_t length) {
    FAILING_FROM.store(address);
    FAILING_TO.store(address + length);
}

}  // namespace mx::standin
