/*
 * Backs the allocation hooks with the C library's heap from constant initialization on, so even
 * static constructors can allocate.
 */
#include <atomic>
#include <cstdlib>

#include "base/alloc.h"

namespace mx {
namespace {

void* c_alloc(std::size_t size) { return std::malloc(size); }
// The old size is dropped: realloc tracks it itself.
void* c_realloc(void* p, std::size_t, std::size_t size) { return std::realloc(p, size); }
void c_free(void* p) { std::free(p); }

}  // namespace

constinit std::atomic<void* (*)(std::size_t)> g_alloc_fn{&c_alloc};
constinit std::atomic<void* (*)(void*, std::size_t, std::size_t)> g_realloc_fn{&c_realloc};
constinit std::atomic<void (*)(void*)> g_free_fn{&c_free};

}  // namespace mx
