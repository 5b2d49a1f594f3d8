#pragma once
// The runtime allocator's allocations over a benchmark's loop, as the
// counter "allocs_per_iter": the base allocator's hooks count every
// allocation and reallocation from construction on.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "base/alloc.h"

namespace mx::controls::bench {

inline std::atomic<std::uint64_t> ALLOCATIONS{0};

struct AllocationCount {
    benchmark::State& state;
    std::uint64_t before;
    explicit AllocationCount(benchmark::State& s) : state(s) {
        set_alloc_hooks({&counting_alloc, &counting_realloc, &counting_free});
        before = ALLOCATIONS.load();
    }
    ~AllocationCount() {
        state.counters["allocs_per_iter"] = benchmark::Counter(static_cast<double>(ALLOCATIONS.load() - before) /
                                                               static_cast<double>(state.iterations()));
    }

    static void* counting_alloc(std::size_t size) {
        ALLOCATIONS.fetch_add(1, std::memory_order_relaxed);
        return std::malloc(size == 0 ? 1 : size);
    }
    static void* counting_realloc(void* p, std::size_t, std::size_t size) {
        ALLOCATIONS.fetch_add(1, std::memory_order_relaxed);
        return std::realloc(p, size == 0 ? 1 : size);
    }
    static void counting_free(void* p) { std::free(p); }
};

}  // namespace mx::controls::bench
