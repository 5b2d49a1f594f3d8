#pragma once
// Counts the base allocator's allocations over a benchmark's loop, as the
// counter "allocs_per_iter".

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "base/alloc.h"

namespace mx::controls::bench {

inline std::atomic<std::uint64_t> g_allocations{0};

inline void* counting_alloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
inline void* counting_realloc(void* p, std::size_t, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size == 0 ? 1 : size);
}
inline void counting_free(void* p) { std::free(p); }

struct AllocationCount {
    benchmark::State& state;
    std::uint64_t before;
    explicit AllocationCount(benchmark::State& s) : state(s) {
        set_alloc_hooks({&counting_alloc, &counting_realloc, &counting_free});
        before = g_allocations.load();
    }
    ~AllocationCount() {
        state.counters["allocs_per_iter"] = benchmark::Counter(
            static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
    }
};

}  // namespace mx::controls::bench
