/*
 * Routes allocation, resizing and release through three atomic function pointers that can be
 * swapped at run time. While a pointer is null, requests yield null and releases do nothing.
 */
#include "base/alloc.h"

#include <atomic>

#include "base/panic.h"

namespace mx {

// Defined per platform with the build's default hooks.
extern constinit std::atomic<void* (*)(std::size_t)> g_alloc_fn;
extern constinit std::atomic<void* (*)(void*, std::size_t, std::size_t)> g_realloc_fn;
extern constinit std::atomic<void (*)(void*)> g_free_fn;

void set_alloc_hooks(const AllocHooks& hooks) {
    g_alloc_fn.store(hooks.alloc, std::memory_order_release);
    g_realloc_fn.store(hooks.realloc, std::memory_order_release);
    g_free_fn.store(hooks.free, std::memory_order_release);
}

void* mem_alloc(std::size_t size) {
    auto fn = g_alloc_fn.load(std::memory_order_acquire);
    // A request for 0 bytes asks the hook for 1, so null means failure, not an empty block.
    return fn ? fn(size == 0 ? 1 : size) : nullptr;
}

void* mem_realloc(void* p, std::size_t old_size, std::size_t size) {
    if (p == nullptr) return mem_alloc(size);
    auto fn = g_realloc_fn.load(std::memory_order_acquire);
    return fn ? fn(p, old_size, size == 0 ? 1 : size) : nullptr;
}

void mem_free(void* p) {
    if (p == nullptr) return;
    if (auto fn = g_free_fn.load(std::memory_order_acquire)) fn(p);
}

void alloc_failed(std::size_t size) {
    // Formatted by hand: the formatter itself allocates.
    char text[64] = "memory allocation of ";
    // Length of the prefix; 20 digits at most and the 13-character tail bring the text to 54 of 64
    // bytes.
    std::size_t n = 21;
    char digits[24];
    std::size_t d = 0;
    // Digits come out lowest first and are copied back reversed; testing at the end lets 0 print
    // as "0".
    do {
        digits[d++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    while (d > 0) text[n++] = digits[--d];
    const char tail[] = " bytes failed";
    for (char c : tail) {
        if (c == '\0') break;
        text[n++] = c;
    }
    panic(std::string_view(text, n));
}

}  // namespace mx
