#pragma once
// The native host's C library (libc.so.6): found in /proc/self/maps, its
// functions looked up in its ELF dynamic symbol table through the GNU hash
// table, and the heap substitutes built on its allocator. Every read of the
// library's tables is a guarded one: malformed or unmapped tables give "not
// found", never a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/win/win_types.h"

namespace mx::native {

enum class LibcSearch : std::uint8_t {
    found,            // the library's mapping was found (its functions may still be missing)
    maps_unreadable,  // /proc/self/maps cannot be opened
    not_in_maps,      // no mapping of libc.so.6 at file offset 0
};

// Fills NATIVE_HOST's malloc, realloc, free, dlopen and dlsym (0 for each one
// not found). Run once by the start sequence.
LibcSearch find_host_libc();

// The GNU hash of a symbol name (h = h * 33 + byte from 5381, 32 bits).
std::uint32_t gnu_hash(std::string_view name);

// The address of the defined dynamic symbol `name` of the ELF image mapped at
// `base`, or 0.
std::uintptr_t find_elf_symbol(std::uintptr_t base, std::string_view name);

// Substitutes of HeapAlloc, HeapFree and HeapReAlloc: the heap handle and the
// flags are ignored. Without the C library's function they fail (null, 0).
void* MX_WINAPI native_heap_alloc(win::Handle heap, win::Dword flags, std::size_t size);
win::Bool MX_WINAPI native_heap_free(win::Handle heap, win::Dword flags, void* block);
void* MX_WINAPI native_heap_realloc(win::Handle heap, win::Dword flags, void* block, std::size_t size);

// The host's dlopen and dlsym; null when the C library has none.
void* host_dlopen(const char* file, int flags);
void* host_dlsym(void* handle, const char* name);

}  // namespace mx::native
