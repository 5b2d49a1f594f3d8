#pragma once
// The system calls the guarded-read tests under Wine make themselves, behind
// plain types (the system's headers and the runtime's own declarations do
// not mix): pages in every state a game pointer can lead to, the game's own
// exception handlers, threads and the clock.

#include <cstddef>
#include <cstdint>

namespace mx::wine {

constexpr std::size_t PAGE = 4096;

// A region of `pages` pages reserved together, each page committed read-write
// and filled with `fill_byte(page, offset)` unless changed afterwards.
struct Region {
    std::uintptr_t base = 0;
    std::size_t pages = 0;
    std::uintptr_t page(std::size_t i) const { return base + i * PAGE; }
};
std::uint8_t fill_byte(std::size_t page, std::size_t offset);
Region commit_filled(std::size_t pages);
void free_region(const Region& region);

enum class PageState { Readable, ReadOnly, NoAccess, Guard, ReservedOnly };
bool set_page(std::uintptr_t page, PageState state);
bool commit_page(std::uintptr_t page);  // read-write, zero-filled
bool decommit_page(std::uintptr_t page);
bool release(std::uintptr_t base);
std::uintptr_t reserve_at(std::uintptr_t base, std::size_t size);  // 0 when the address is taken

// What VirtualQuery says of the page.
struct PageInfo {
    std::uint32_t state;    // MEM_COMMIT 0x1000, MEM_RESERVE 0x2000, MEM_FREE 0x10000
    std::uint32_t protect;  // with PAGE_GUARD 0x100
};
PageInfo query(std::uintptr_t address);
// An address of a free region (nothing mapped there), at or above `from`.
std::uintptr_t free_address(std::uintptr_t from);

// The system's own ReadProcessMemory on the own process.
bool system_read(std::uintptr_t address, void* buffer, std::size_t length, std::size_t* done);
std::uintptr_t system_read_address();

// The game's own vectored handler, registered first or last in the chain:
// it counts the guard-page violations and access violations it sees and
// passes them all on, except a guard-page violation of `watched_page`, which
// it takes and continues (a game watching its own page).
struct OwnHandler {
    void* registration = nullptr;
};
OwnHandler add_own_handler(bool first, std::uintptr_t watched_page);
void remove_own_handler(OwnHandler& handler);
long own_guard_faults_taken();
long own_faults_seen();
void reset_own_counts();

// A plain touch of one byte, as the game's code makes it.
std::uint8_t touch(std::uintptr_t address);

// Counting reads of the clock.
std::int64_t ticks();
std::int64_t ticks_per_second();

}  // namespace mx::wine
