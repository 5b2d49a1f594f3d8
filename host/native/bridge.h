#pragma once
// Calls from the runtime (Windows x64 convention) into the native host's
// C library and display-server libraries (System V AMD64 convention).
//
// The bridge is the compiler's: a function pointer type declared `MX_SYSV`
// makes every call through it pass its arguments in rdi, rsi, rdx, rcx, r8,
// r9 and treat rsi, rdi and xmm6-xmm15 as clobbered, so a Windows-convention
// caller saves and restores them around the call, as its own caller expects.

#include <cstddef>
#include <cstdint>

#define MX_SYSV __attribute__((sysv_abi))

namespace mx::native {

using MallocFn = void*(MX_SYSV*)(std::size_t size);
using ReallocFn = void*(MX_SYSV*)(void* p, std::size_t size);
using FreeFn = void(MX_SYSV*)(void* p);
using DlopenFn = void*(MX_SYSV*)(const char* file, int flags);
using DlsymFn = void*(MX_SYSV*)(void* handle, const char* name);

// A System V function of the host at `address` (null for 0).
template <class Fn>
inline Fn sysv_fn(std::uint64_t address) {
    return reinterpret_cast<Fn>(static_cast<std::uintptr_t>(address));
}

}  // namespace mx::native
