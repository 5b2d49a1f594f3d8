/*
 * Allocates, resizes and frees blocks straight from the Windows process heap, fetching the heap
 * functions from the runtime's table of required functions on each call. A missing function
 * becomes a null result or a skipped free. `install_heap_allocator` hands the three functions to
 * base/ as its allocation hooks.
 */
#include "host/process/heap.h"

#include <atomic>
#include <cstring>

#include "base/alloc.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

constinit std::atomic<std::uintptr_t> g_process_heap{0};

win::Handle process_heap() {
    std::uintptr_t heap = g_process_heap.load(std::memory_order_relaxed);
    // Threads that race here store the same process heap handle, so relaxed order is enough.
    if (heap == 0) {
        if (auto get_heap = required<win::GetProcessHeapFn>(RequiredFn::GetProcessHeap)) {
            heap = reinterpret_cast<std::uintptr_t>(get_heap());
            g_process_heap.store(heap, std::memory_order_relaxed);
        }
    }
    return reinterpret_cast<win::Handle>(heap);
}

}  // namespace

void* heap_alloc(std::size_t size) {
    win::Handle heap = process_heap();
    auto alloc = required<win::HeapAllocFn>(RequiredFn::HeapAlloc);
    if (heap == nullptr || alloc == nullptr) return nullptr;
    return alloc(heap, 0, size == 0 ? 1 : size);
}

void heap_free(void* p) {
    if (p == nullptr) return;
    win::Handle heap = process_heap();
    auto free = required<win::HeapFreeFn>(RequiredFn::HeapFree);
    if (heap != nullptr && free != nullptr) free(heap, 0, p);
}

// With HeapReAlloc at hand the heap resizes the block and `old_size` is not used. Otherwise a new
// block is filled by hand: going from 32 bytes to 8 copies 8, and so does 8 to 32. When the result
// is null, `p` is still allocated and still the caller's.
void* heap_realloc(void* p, std::size_t old_size, std::size_t new_size) {
    win::Handle heap = process_heap();
    auto realloc = required<win::HeapReAllocFn>(RequiredFn::HeapReAlloc);
    if (heap != nullptr && realloc != nullptr && p != nullptr) return realloc(heap, 0, p, new_size == 0 ? 1 : new_size);
    void* fresh = heap_alloc(new_size);
    if (fresh == nullptr) return nullptr;
    if (p != nullptr) {
        std::memcpy(fresh, p, old_size < new_size ? old_size : new_size);
        heap_free(p);
    }
    return fresh;
}

void install_heap_allocator() { set_alloc_hooks({&heap_alloc, &heap_realloc, &heap_free}); }

}  // namespace mx
