#pragma once
// Raw Linux x86-64 system calls, issued with the processor's `syscall`
// instruction. Under the native host the runtime is PE code with no C library
// of its own; the kernel is the same one either way. The asm names every
// register it uses, so the wrappers work inside code of either calling
// convention. A negative result is -errno.

#include <cstddef>
#include <cstdint>

namespace mx::sys {

// The kernel's own numbers (x86-64).
constexpr std::int64_t NR_READ = 0;
constexpr std::int64_t NR_WRITE = 1;
constexpr std::int64_t NR_OPEN = 2;
constexpr std::int64_t NR_CLOSE = 3;
constexpr std::int64_t NR_MPROTECT = 10;
constexpr std::int64_t NR_GETPID = 39;
constexpr std::int64_t NR_READLINK = 89;
constexpr std::int64_t NR_PIPE2 = 293;
constexpr std::int64_t NR_PROCESS_VM_READV = 310;

constexpr std::int32_t O_RDONLY = 0;
constexpr std::int32_t O_NONBLOCK = 0x800;
constexpr std::int32_t O_CLOEXEC = 0x80000;

constexpr std::int32_t PROT_NONE = 0;
constexpr std::int32_t PROT_READ = 1;
constexpr std::int32_t PROT_WRITE = 2;
constexpr std::int32_t PROT_EXEC = 4;

constexpr std::int64_t PAGE_SIZE = 4096;

struct IoVec {
    void* base;
    std::size_t length;
};

inline std::int64_t call(std::int64_t number, std::int64_t a1 = 0, std::int64_t a2 = 0, std::int64_t a3 = 0) {
    std::int64_t result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a1), "S"(a2), "d"(a3)
                     : "rcx", "r11", "memory");
    return result;
}

inline std::int64_t call(std::int64_t number, std::int64_t a1, std::int64_t a2, std::int64_t a3, std::int64_t a4,
                         std::int64_t a5 = 0, std::int64_t a6 = 0) {
    std::int64_t result;
    // r10, r8 and r9 have no constraint letters: load them in the asm itself
    // (they are clobbered, so no input is ever placed there).
    __asm__ volatile(
        "mov %[a4], %%r10\n\t"
        "mov %[a5], %%r8\n\t"
        "mov %[a6], %%r9\n\t"
        "syscall"
        : "=a"(result)
        : "a"(number), "D"(a1), "S"(a2), "d"(a3), [a4] "rm"(a4), [a5] "rm"(a5), [a6] "rm"(a6)
        : "rcx", "r11", "r8", "r9", "r10", "memory");
    return result;
}

inline std::int64_t arg(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)); }

inline std::int64_t read(std::int32_t fd, void* buffer, std::size_t length) {
    return call(NR_READ, fd, arg(buffer), static_cast<std::int64_t>(length));
}
inline std::int64_t write(std::int32_t fd, const void* buffer, std::size_t length) {
    return call(NR_WRITE, fd, arg(buffer), static_cast<std::int64_t>(length));
}
inline std::int64_t open(const char* path, std::int32_t flags, std::int32_t mode = 0) {
    return call(NR_OPEN, arg(path), flags, mode);
}
inline std::int64_t close(std::int32_t fd) { return call(NR_CLOSE, fd); }
inline std::int64_t mprotect(std::uintptr_t address, std::size_t length, std::int32_t prot) {
    return call(NR_MPROTECT, static_cast<std::int64_t>(address), static_cast<std::int64_t>(length), prot);
}
inline std::int64_t getpid() { return call(NR_GETPID); }
inline std::int64_t readlink(const char* path, char* buffer, std::size_t size) {
    return call(NR_READLINK, arg(path), arg(buffer), static_cast<std::int64_t>(size));
}
inline std::int64_t pipe2(std::int32_t fds[2], std::int32_t flags) { return call(NR_PIPE2, arg(fds), flags); }
inline std::int64_t process_vm_readv(std::int64_t pid, const IoVec* local, std::size_t local_count,
                                     const IoVec* remote, std::size_t remote_count, std::uint64_t flags) {
    return call(NR_PROCESS_VM_READV, pid, arg(local), static_cast<std::int64_t>(local_count), arg(remote),
                static_cast<std::int64_t>(remote_count), static_cast<std::int64_t>(flags));
}

}  // namespace mx::sys
