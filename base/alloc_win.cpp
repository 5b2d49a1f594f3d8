#include <atomic>

#include "base/alloc.h"

namespace mx {

// No allocator until the runtime installs the process heap at start.
constinit std::atomic<void* (*)(std::size_t)> g_alloc_fn{nullptr};
constinit std::atomic<void* (*)(void*, std::size_t, std::size_t)> g_realloc_fn{nullptr};
constinit std::atomic<void (*)(void*)> g_free_fn{nullptr};

}  // namespace mx
