#pragma once
// The process's own memory under the native host: a guarded read that fails
// instead of faulting, and the substitutes for VirtualQuery, VirtualProtect
// and ReadProcessMemory, built on raw system calls and /proc/self/maps. The
// substitutes have the Windows functions' signatures and calling convention.

#include <cstddef>
#include <cstdint>

#include "host/game/game_memory.h"
#include "host/win/win_types.h"

namespace mx::native {

// True only when all `length` bytes at `address` were copied. The kernel
// checks the source, so unmapped or unreadable memory gives false.
bool read_own_memory(std::uintptr_t address, void* destination, std::size_t length);

// Reads every block as read_own_memory would, many in one system call: the
// kernel stops at the first block it cannot read whole, which is then read
// alone (the self-read pipe when the kernel refuses it) before the rest go on.
void read_own_blocks(ReadBlock* blocks, std::size_t count);

// The record VirtualQuery fills (48 bytes).
struct MemoryBasicInformation {
    std::uint64_t base_address;
    std::uint64_t allocation_base;
    std::uint32_t allocation_protect;
    std::uint16_t partition_id;
    std::uint16_t reserved0;
    std::uint64_t region_size;
    std::uint32_t state;
    std::uint32_t protect;
    std::uint32_t type;
    std::uint32_t reserved1;
};
static_assert(sizeof(MemoryBasicInformation) == 48);

constexpr win::Dword PAGE_NOACCESS = 0x01;
constexpr win::Dword PAGE_READONLY = 0x02;
constexpr win::Dword PAGE_READWRITE = 0x04;
constexpr win::Dword PAGE_WRITECOPY = 0x08;
constexpr win::Dword PAGE_EXECUTE = 0x10;
constexpr win::Dword PAGE_EXECUTE_READ = 0x20;
constexpr win::Dword PAGE_EXECUTE_READWRITE = 0x40;
constexpr win::Dword PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr win::Dword PAGE_GUARD = 0x100;
constexpr win::Dword MEM_COMMIT = 0x1000;
constexpr win::Dword MEM_FREE = 0x10000;
constexpr win::Dword MEM_PRIVATE = 0x20000;

// Where user space ends: nothing is mapped for the process at or above it.
constexpr std::uint64_t USER_SPACE_END = 0x800000000000;

std::size_t MX_WINAPI native_virtual_query(const void* address, void* information, std::size_t size);
win::Bool MX_WINAPI native_virtual_protect(void* address, std::size_t size, win::Dword protection,
                                           win::Dword* old_protection);
win::Bool MX_WINAPI native_read_process_memory(win::Handle process, const void* address, void* buffer,
                                               std::size_t size, std::size_t* bytes_read);
// Does nothing and returns 1: GetProcessHeap (the heap handle 1) and
// FlushInstructionCache (the processor keeps code and data coherent).
std::uintptr_t MX_WINAPI native_return_one();

// Makes read_own_memory skip the kernel's direct copy and use the self-read
// pipe. Tests only.
void set_self_read_pipe_only_for_test(bool pipe_only);

}  // namespace mx::native
