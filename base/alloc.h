#pragma once
// The allocator every container of base/ draws from. The runtime plugs in the
// process heap at start; host builds default to the C library's allocator.

#include <cstddef>

namespace mx {

struct AllocHooks {
    void* (*alloc)(std::size_t size);                                  // >= max(size, 1) bytes, or null
    void* (*realloc)(void* p, std::size_t old_size, std::size_t size);  // null leaves p untouched
    void (*free)(void* p);                                             // null p is allowed
};

// Replaces the hooks; meant for start-up, before other threads allocate.
void set_alloc_hooks(const AllocHooks& hooks);

void* mem_alloc(std::size_t size);
void* mem_realloc(void* p, std::size_t old_size, std::size_t size);
void mem_free(void* p);

// Panics with "memory allocation of {} bytes failed".
[[noreturn]] void alloc_failed(std::size_t size);

}  // namespace mx
