/*
 * Wraps the system's memory, exception and clock calls in plain integers and small structs. A
 * region begins with commit_filled or reserve_at, changes page by page through set_page,
 * commit_page and decommit_page, and ends with one release of its base. The handler part works
 * through globals: add_own_handler stores the watched page, own_handler compares faults with it
 * and counts them, and the counts run on until reset_own_counts. There is one watched page for the
 * whole process, so a second add_own_handler also redirects a handler still registered.
 */
#include "host/game/tests_win/reads/pages.h"

#include <windows.h>

#include <atomic>

namespace mx::wine {
namespace {

// Atomic because a vectored handler runs on whichever thread faulted.
std::atomic<long> g_guard_taken{0};
std::atomic<long> g_seen{0};
std::atomic<std::uintptr_t> g_watched{0};

LONG CALLBACK own_handler(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != STATUS_GUARD_PAGE_VIOLATION && code != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    // Counted before the watch test, so a fault that is taken appears in both counters.
    g_seen.fetch_add(1);
    // For both codes, element 1 holds the address that was touched; element 0 tells the kind of
    // access.
    const auto address = static_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionInformation[1]);
    // The mask rounds down to the page start: 0x20064 becomes 0x20000. The watched address must
    // itself be a page start, or nothing matches.
    if (code == STATUS_GUARD_PAGE_VIOLATION && (address & ~std::uintptr_t{PAGE - 1}) == g_watched.load()) {
        g_guard_taken.fetch_add(1);
        return EXCEPTION_CONTINUE_EXECUTION;  // the guard is gone: the touch goes through on its retry
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

DWORD protection_of(PageState state) {
    switch (state) {
        case PageState::Readable: return PAGE_READWRITE;
        case PageState::ReadOnly: return PAGE_READONLY;
        case PageState::NoAccess: return PAGE_NOACCESS;
        case PageState::Guard: return PAGE_READWRITE | PAGE_GUARD;
        // Has no protection value: set_page decommits for this state and does not come here.
        case PageState::ReservedOnly: break;
    }
    return 0;
}

}  // namespace

// Cut to a byte, so it repeats every 256 offsets, with no value twice in between. Page 0 starts
// with 1, page 1 with 32, so neighbouring pages differ at equal offsets.
std::uint8_t fill_byte(std::size_t page, std::size_t offset) {
    return static_cast<std::uint8_t>(page * 31 + offset * 7 + 1);
}

Region commit_filled(std::size_t pages) {
    Region r;
    r.pages = pages;
    r.base = reinterpret_cast<std::uintptr_t>(VirtualAlloc(nullptr, pages * PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // On failure the base stays 0 while `pages` is set, so callers check the base; free_region
    // accepts such a region.
    if (r.base == 0) return r;
    for (std::size_t p = 0; p < pages; ++p)
        for (std::size_t i = 0; i < PAGE; ++i) reinterpret_cast<std::uint8_t*>(r.page(p))[i] = fill_byte(p, i);
    return r;
}

void free_region(const Region& region) {
    // MEM_RELEASE requires size 0 and the base of the reservation, and frees every page whatever
    // its state.
    if (region.base != 0) VirtualFree(reinterpret_cast<void*>(region.base), 0, MEM_RELEASE);
}

bool set_page(std::uintptr_t page, PageState state) {
    // This loses the page's contents, and VirtualProtect cannot undo it: the page needs
    // commit_page first.
    if (state == PageState::ReservedOnly) return decommit_page(page);
    // VirtualProtect fails without a place to store the old protection, even when it is not
    // wanted.
    DWORD old = 0;
    return VirtualProtect(reinterpret_cast<void*>(page), PAGE, protection_of(state), &old) != 0;
}

bool commit_page(std::uintptr_t page) {
    return VirtualAlloc(reinterpret_cast<void*>(page), PAGE, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool decommit_page(std::uintptr_t page) {
    return VirtualFree(reinterpret_cast<void*>(page), PAGE, MEM_DECOMMIT) != 0;
}

bool release(std::uintptr_t base) { return VirtualFree(reinterpret_cast<void*>(base), 0, MEM_RELEASE) != 0; }

// A base of 0 lets the system choose the address.
std::uintptr_t reserve_at(std::uintptr_t base, std::size_t size) {
    return reinterpret_cast<std::uintptr_t>(VirtualAlloc(reinterpret_cast<void*>(base), size, MEM_RESERVE, PAGE_NOACCESS));
}

PageInfo query(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION info{};
    // {0, 0} marks a failed query; none of the real states is 0.
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info) return {0, 0};
    return {info.State, info.Protect};
}

std::uintptr_t free_address(std::uintptr_t from) {
    // Looks every 256 MB for at least 64 KB of free space. The result is 0 when nothing is found,
    // and holds only until something else allocates there.
    for (std::uintptr_t at = from; at < 0x7FFF00000000; at += 0x10000000) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == sizeof info &&
            info.State == MEM_FREE && info.RegionSize >= 0x10000)
            return at;
    }
    return 0;
}

bool system_read(std::uintptr_t address, void* buffer, std::size_t length, std::size_t* done) {
    SIZE_T got = 0;
    const BOOL ok = ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), buffer, length, &got);
    *done = got;
    return ok != 0;
}

std::uintptr_t system_read_address() {
    return reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ReadProcessMemory"));
}

OwnHandler add_own_handler(bool first, std::uintptr_t watched_page) {
    // Stored before the registration, so the new handler never runs with an earlier page.
    g_watched.store(watched_page);
    return {AddVectoredExceptionHandler(first ? 1 : 0, &own_handler)};
}

void remove_own_handler(OwnHandler& handler) {
    if (handler.registration != nullptr) RemoveVectoredExceptionHandler(handler.registration);
    // Cleared so that a second removal does nothing.
    handler.registration = nullptr;
}

long own_guard_faults_taken() { return g_guard_taken.load(); }
long own_faults_seen() { return g_seen.load(); }
void reset_own_counts() {
    g_guard_taken.store(0);
    g_seen.store(0);
}

// volatile keeps the load, and with it the fault, even when the result is unused.
std::uint8_t touch(std::uintptr_t address) { return *reinterpret_cast<volatile std::uint8_t*>(address); }

std::int64_t ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t ticks_per_second() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

}  // namespace mx::wine
