/*
 * Swaps the allocator's hooks for a scope so that a benchmark can read how many heap requests its
 * loop made; a reallocation counts as one request, and frees pass uncounted.
 */
#pragma once
// The base allocator's allocations counted while an instance lives; the
// plain heap hooks come back when it goes.

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "base/alloc.h"

namespace mx::keycaps {

class CountedAllocations {
public:
    CountedAllocations() {
        count_.store(0, std::memory_order_relaxed);
        // The same free hook serves both sets, since every block comes from malloc or realloc, so
        // a block may outlive the instance.
        set_alloc_hooks({&counted_alloc, &counted_realloc, &plain_free});
    }
    ~CountedAllocations() { set_alloc_hooks({&plain_alloc, &plain_realloc, &plain_free}); }
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    // Static because the hooks are plain functions with no object to reach: a second live instance
    // would zero the first one's count.
    static inline std::atomic<std::uint64_t> count_{0};
    static void* plain_alloc(std::size_t n) { return std::malloc(n); }
    static void* plain_realloc(void* p, std::size_t, std::size_t n) { return std::realloc(p, n); }
    static void plain_free(void* p) { std::free(p); }
    static void* counted_alloc(std::size_t n) {
        count_.fetch_add(1, std::memory_order_relaxed);
        return plain_alloc(n);
    }
    static void* counted_realloc(void* p, std::size_t old_size, std::size_t n) {
        count_.fetch_add(1, std::memory_order_relaxed);
        return plain_realloc(p, old_size, n);
    }
};

}  // namespace mx::keycaps
