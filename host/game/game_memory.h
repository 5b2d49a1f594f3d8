#pragma once
// The one guarded read of the game's memory: an address that is unmapped,
// unreadable, a guard page or freed meanwhile gives false instead of a fault.
// With the runtime's exception handler registered it is a plain copy whose
// faults the handler turns into false (no system call); without it, and under
// the native host, the system performs the read. Every game object is read
// through it; game pointers are never dereferenced directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace mx {

// The user address range an address must lie in (the length is not tested
// against its end).
constexpr std::uint64_t LOWEST_GAME_ADDRESS = 0x10000;
constexpr std::uint64_t HIGHEST_GAME_ADDRESS = 0x7FFFFFFFFFFF;

// True only when all `length` bytes were read; otherwise the buffer's contents
// are not to be used.
bool read_game_memory(std::uint64_t address, void* buffer, std::size_t length);

// One block of a batch of guarded reads; `ok` as read_game_memory would answer.
struct ReadBlock {
    std::uint64_t address;
    void* buffer;
    std::size_t length;
    bool ok;
};
// Reads every block as read_game_memory would, each a guarded read of its
// own; under the native host one system call serves many blocks.
void read_game_blocks(ReadBlock* blocks, std::size_t count);

// While armed (by any number of owners), every guarded read of any thread
// adds one to the tally, and every one that fails one to the failed tally:
// what a budget of reads counts. A failed read can cost hundreds of good
// ones (under Windows its fault is an exception dispatch).
void arm_read_tally(bool on);
std::uint64_t read_tally();
std::uint64_t failed_read_tally();

// One value of a trivially copyable type read at `address`.
template <class T>
std::optional<T> read_game(std::uint64_t address) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    if (!read_game_memory(address, &value, sizeof value)) return std::nullopt;
    return value;
}

// A guarded read that yields 0 when it fails.
template <class T>
T read_or_zero(std::uint64_t address) {
    return read_game<T>(address).value_or(T{});
}

// A pointer read from the game that may be followed: at least `lowest`, below
// `end` (by default the user address range) and a multiple of `alignment`.
// The one plausibility test of every game pointer.
constexpr bool plausible_game_pointer(std::uint64_t address, std::uint64_t alignment = 4,
                                      std::uint64_t lowest = LOWEST_GAME_ADDRESS,
                                      std::uint64_t end = HIGHEST_GAME_ADDRESS) {
    return address >= lowest && address < end && address % alignment == 0;
}

// The pointer stored at `address` when it reads and is plausible (4-aligned
// in the user address range); otherwise 0, which no test lets through.
inline std::uint64_t read_game_pointer(std::uint64_t address) {
    const std::uint64_t p = read_or_zero<std::uint64_t>(address);
    return plausible_game_pointer(p) ? p : 0;
}

// A store into the game's memory. Only into a block that was just read
// through read_game_memory, at a pointer that passed its plausibility test:
// the caller's read is what makes the store safe.
template <class T>
    requires(!std::is_pointer_v<T>)
void write_game(std::uint64_t address, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    __builtin_memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

// An 8-byte compare-and-swap on a word of the game's, under the same rule as
// write_game: `desired` goes in only while the word still holds `expected`
// (the game may have replaced it since it was read). Release on success, so
// whatever the new value points to is complete before another thread sees it.
inline bool swap_game_word(std::uint64_t address, std::uint64_t expected, std::uint64_t desired) {
    return __atomic_compare_exchange_n(reinterpret_cast<std::uint64_t*>(address), &expected, desired, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

}  // namespace mx
