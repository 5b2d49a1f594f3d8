/*
 * Serves guarded reads, region queries and protection changes of the process's own memory with
 * Linux system calls, partly behind Windows-style signatures. A read tries process_vm_readv first
 * and falls back to a shared pipe; in both the kernel does the copying, so a bad address comes
 * back as a failed call instead of a fault. read_own_blocks batches such reads, and
 * native_read_process_memory wraps a single one. The query and protect functions translate between
 * kernel rights and PAGE_ constants, and find the current rights through the memory map or, for
 * protect, first through the game image's section headers.
 */
#include "host/native/memory.h"

#include <atomic>
#include <cstring>

#include "base/spin_lock.h"
#include "host/native/maps.h"
#include "host/native/syscalls.h"
#include "host/game/game_image.h"
#include "host/win/pe.h"

namespace mx::native {
namespace {

// This equals PIPE_BUF on Linux, so a whole chunk fits into an empty pipe and the non-blocking
// write has no need to wait for room.
constexpr std::size_t PIPE_CHUNK = 4096;

// The self-read pipe: the kernel copies the source into the pipe (checking
// it) and back out into the destination. Shared, so one read at a time.
struct SelfReadPipe {
    // Both ends stay -1 until the first read that needs the pipe creates it; after that they are
    // kept open.
    std::int32_t read_end = -1;
    std::int32_t write_end = -1;
    SpinLock lock;
    char scratch[PIPE_CHUNK] = {};  // takes what a failed chunk left in the pipe
};

constinit SelfReadPipe g_pipe;
// When set, reads skip process_vm_readv, which lets tests exercise the pipe path.
constinit std::atomic<bool> g_pipe_only{false};

// A chunk that failed half-way leaves bytes in the pipe, which the next read
// would take for its own; empty it (the pipe does not block).
void drain_pipe() {
    // Once the pipe is empty a non-blocking read returns a negative error, which ends the loop.
    while (sys::read(g_pipe.read_end, g_pipe.scratch, sizeof g_pipe.scratch) > 0) {
    }
}

bool read_through_pipe(std::uintptr_t address, void* destination, std::size_t length) {
    // Held for the creation of the pipe and for the whole transfer: with two readers at once, each
    // could take the other's bytes.
    SpinGuard guard(g_pipe.lock);
    if (g_pipe.read_end < 0) {
        std::int32_t fds[2] = {-1, -1};
        if (sys::pipe2(fds, sys::O_CLOEXEC | sys::O_NONBLOCK) < 0) return false;
        g_pipe.read_end = fds[0];
        g_pipe.write_end = fds[1];
    }
    auto* out = static_cast<char*>(destination);
    for (std::size_t done = 0; done < length;) {
        // A read of 10000 bytes goes as 4096, 4096 and 1808. Each chunk is taken out before the
        // next goes in, so the pipe is empty at the start of every pass.
        std::size_t chunk = length - done < PIPE_CHUNK ? length - done : PIPE_CHUNK;
        std::int64_t written = sys::write(g_pipe.write_end, reinterpret_cast<const void*>(address + done), chunk);
        // An unreadable source makes the write fail, or come up short when only the first part of
        // the chunk could be copied. Only the short case leaves bytes to drain.
        if (written != static_cast<std::int64_t>(chunk)) {
            if (written > 0) drain_pipe();
            return false;
        }
        std::int64_t got = sys::read(g_pipe.read_end, out + done, chunk);
        // The source was readable but the destination could not take the whole chunk. Earlier
        // chunks stay in the destination, so its content means nothing after a false result.
        if (got != static_cast<std::int64_t>(chunk)) {
            drain_pipe();
            return false;
        }
        done += chunk;
    }
    return true;
}

// Windows has no write-only protection, so a writable mapping is reported as readable and writable
// whatever its read bit says.
win::Dword protection_of(std::uint8_t perms) {
    bool r = (perms & PERM_R) != 0, w = (perms & PERM_W) != 0, x = (perms & PERM_X) != 0;
    if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    return w ? PAGE_READWRITE : r ? PAGE_READONLY : PAGE_NOACCESS;
}

// Linux protection for a single PAGE_ constant; none for anything else.
std::optional<std::int32_t> linux_protection(win::Dword protection) {
    switch (protection) {
    case PAGE_NOACCESS: return sys::PROT_NONE;
    case PAGE_READONLY: return sys::PROT_READ;
    // mprotect has no copy-on-write right of its own, so the WRITECOPY constants ask for the same
    // rights as their READWRITE counterparts.
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: return sys::PROT_READ | sys::PROT_WRITE;
    case PAGE_EXECUTE: return sys::PROT_EXEC;
    case PAGE_EXECUTE_READ: return sys::PROT_READ | sys::PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return sys::PROT_READ | sys::PROT_WRITE | sys::PROT_EXEC;
    default: return std::nullopt;
    }
}

// Inside the game image, the rights its section headers declare for the
// section that holds `address`.
std::optional<std::uint8_t> game_section_perms(std::uintptr_t address) {
    auto image = static_cast<std::uintptr_t>(game_image_base());
    if (image == 0 || address < image) return std::nullopt;
    std::uint64_t rva = address - image;
    if (rva >= pe::size_of_image(image)) return std::nullopt;
    for (unsigned i = 0, count = pe::section_count(image); i < count; ++i) {
        const pe::Section section = pe::section_at(image, i);
        const std::uint64_t start = section.virtual_address;
        // The section covers start up to but not including start + virtual_size. An address in the
        // headers or in a gap matches no section, and current_perms then asks the memory map.
        if (rva < start || rva >= start + section.virtual_size) continue;
        std::uint8_t perms = 0;
        if (section.characteristics & pe::SCN_MEM_EXECUTE) perms |= PERM_X;
        if (section.characteristics & pe::SCN_MEM_READ) perms |= PERM_R;
        if (section.characteristics & pe::SCN_MEM_WRITE) perms |= PERM_W;
        return perms;
    }
    return std::nullopt;
}

std::uint8_t current_perms(std::uintptr_t address) {
    if (auto perms = game_section_perms(address)) return *perms;
    std::optional<Mapping> mapping = find_mapping(address);
    // find_mapping may return the next mapping above the address; one that starts later means the
    // address itself is unmapped and has no rights.
    if (!mapping || mapping->start > address) return 0;
    return mapping->perms;
}

}  // namespace

namespace {

// The process's id, asked once: every self-read names it.
std::int64_t own_pid() {
    // 0 means not asked yet. Threads that race here store the same id, so relaxed order is enough.
    static constinit std::atomic<std::int64_t> pid{0};
    std::int64_t p = pid.load(std::memory_order_relaxed);
    if (p <= 0) {
        p = sys::getpid();
        pid.store(p, std::memory_order_relaxed);
    }
    return p;
}

}  // namespace

bool read_own_memory(std::uintptr_t address, void* destination, std::size_t length) {
    if (!g_pipe_only.load(std::memory_order_relaxed)) {
        sys::IoVec local{destination, length};
        sys::IoVec remote{reinterpret_cast<void*>(address), length};
        // Only a full-length result counts. After an error or a partial copy the pipe path starts
        // again from the first byte.
        if (sys::process_vm_readv(own_pid(), &local, 1, &remote, 1, 0) == static_cast<std::int64_t>(length))
            return true;
    }
    return read_through_pipe(address, destination, length);
}

void read_own_blocks(ReadBlock* blocks, std::size_t count) {
    // Bounds the two vector arrays on the stack; longer lists go in several batches.
    constexpr std::size_t VECTORS = 64;
    const std::int64_t pid = own_pid();
    std::size_t i = 0;
    while (i < count) {
        if (g_pipe_only.load(std::memory_order_relaxed)) {
            blocks[i].ok = read_own_memory(blocks[i].address, blocks[i].buffer, blocks[i].length);
            ++i;
            continue;
        }
        const std::size_t n = count - i < VECTORS ? count - i : VECTORS;
        sys::IoVec local[VECTORS];
        sys::IoVec remote[VECTORS];
        for (std::size_t k = 0; k < n; ++k) {
            local[k] = {blocks[i + k].buffer, blocks[i + k].length};
            remote[k] = {reinterpret_cast<void*>(blocks[i + k].address), blocks[i + k].length};
        }
        const std::int64_t got = sys::process_vm_readv(pid, local, n, remote, n, 0);
        // The kernel never splits a vector: what came is whole blocks from the first.
        std::uint64_t left = got > 0 ? static_cast<std::uint64_t>(got) : 0;
        std::size_t k = 0;
        // Hands the byte count out to the blocks in order. With blocks of 8, 16 and 8 bytes and 24
        // bytes copied, the first two are marked ok and nothing is left for the third.
        while (k < n && left >= blocks[i + k].length) {
            blocks[i + k].ok = true;
            left -= blocks[i + k].length;
            ++k;
        }
        // The kernel stopped at this block, so it alone is retried and gets its own verdict.
        // Stepping past it also ensures progress when nothing was copied, and the next batch
        // starts right behind it.
        if (k < n) {
            blocks[i + k].ok = read_own_memory(blocks[i + k].address, blocks[i + k].buffer, blocks[i + k].length);
            ++k;
        }
        i += k;
    }
}

std::size_t MX_WINAPI native_virtual_query(const void* address, void* information, std::size_t size) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    if (at >= USER_SPACE_END || information == nullptr || size < sizeof(MemoryBasicInformation)) return 0;
    std::uint64_t base = at & ~std::uint64_t{0xFFF};
    MemoryBasicInformation info{};
    info.base_address = base;
    std::optional<Mapping> mapping = find_mapping(base);
    // Without the comparison with start, a hole would be reported as the mapping that follows it.
    if (mapping && base >= mapping->start) {
        info.allocation_base = mapping->start;
        // Counted from the queried page, not from the start of the mapping: page 0x3000 in a
        // mapping 0x1000-0x8000 gives 0x5000.
        info.region_size = mapping->end - base;
        info.state = MEM_COMMIT;
        info.type = MEM_PRIVATE;
        info.protect = protection_of(mapping->perms);
    } else {
        // Free up to the next mapping. The kernel lists its vsyscall page far
        // above user space: a free region never reaches beyond user space.
        std::uint64_t limit = mapping && mapping->start < USER_SPACE_END ? mapping->start : USER_SPACE_END;
        // With base 0x10000 and the next mapping at 0x50000, the free region is 0x40000 bytes.
        info.region_size = limit - base;
        info.state = MEM_FREE;
        info.protect = PAGE_NOACCESS;
    }
    std::memcpy(information, &info, sizeof info);
    return sizeof info;
}

win::Bool MX_WINAPI native_virtual_protect(void* address, std::size_t size, win::Dword protection,
                                           win::Dword* old_protection) {
    std::optional<std::int32_t> prot = linux_protection(protection);
    if (!prot || size == 0 || old_protection == nullptr) return 0;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t first = at & ~std::uintptr_t{0xFFF};
    // The last byte is used in place of the end, so the overflow test works on an address inside
    // the range. For address 0x1FFF and size 2, first is 0x1000, last is 0x2000 and end is 0x3000:
    // both touched pages change.
    std::uintptr_t last = at + (size - 1);
    if (last < at || last > ~std::uintptr_t{0} - 0xFFF) return 0;  // the range wraps
    std::uintptr_t end = (last | 0xFFF) + 1;
    // Has to come before mprotect, after which the memory map would show the new rights. The
    // answer describes the page of the given address, even when the range spans several.
    std::uint8_t old_perms = current_perms(at);
    if (sys::mprotect(first, end - first, *prot) < 0) return 0;
    *old_protection = protection_of(old_perms);
    return 1;
}

win::Bool MX_WINAPI native_read_process_memory(win::Handle process, const void* address, void* buffer,
                                               std::size_t size, std::size_t* bytes_read) {
    // The process handle is ignored; the read is of this process. The count is all or nothing: a
    // failed read reports 0 bytes even if some reached the buffer.
    bool ok = buffer != nullptr && read_own_memory(reinterpret_cast<std::uintptr_t>(address), buffer, size);
    if (bytes_read != nullptr) *bytes_read = ok ? size : 0;
    return ok ? 1 : 0;
}

std::uintptr_t MX_WINAPI native_return_one() { return 1; }

void set_self_read_pipe_only_for_test(bool pipe_only) { g_pipe_only.store(pipe_only, std::memory_order_relaxed); }

}  // namespace mx::native
