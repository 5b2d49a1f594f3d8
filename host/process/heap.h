#pragma once
// The runtime's allocator: the process heap (on the native host, the host C
// library's allocator behind the same slots). Every container of the runtime
// draws from it once `install_heap_allocator` has run.

#include <cstddef>

namespace mx {

void* heap_alloc(std::size_t size);  // >= max(size, 1) bytes, or null
void heap_free(void* p);             // null is ignored
void* heap_realloc(void* p, std::size_t old_size, std::size_t new_size);

// Points base/'s containers at the process heap.
void install_heap_allocator();

}  // namespace mx
