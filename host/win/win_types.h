#pragma once
// The few Windows types the runtime speaks, declared by us. Every call into
// Windows (or into the game) uses the Windows x64 calling convention, also when
// the same code runs in a Linux test process.

#include <cstdint>

#define MX_WINAPI __attribute__((ms_abi))

namespace mx::win {

using Handle = void*;
using Bool = std::int32_t;
using Dword = std::uint32_t;

inline Handle invalid_handle() { return reinterpret_cast<Handle>(~std::uintptr_t{0}); }

constexpr Dword GENERIC_WRITE = 0x40000000;
constexpr Dword GENERIC_READ = 0x80000000;
constexpr Dword FILE_SHARE_READ = 1;
constexpr Dword FILE_SHARE_WRITE = 2;
constexpr Dword FILE_SHARE_DELETE = 4;
constexpr Dword CREATE_ALWAYS = 2;
constexpr Dword OPEN_EXISTING = 3;
constexpr Dword FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr Dword DLL_PROCESS_ATTACH = 1;

}  // namespace mx::win
