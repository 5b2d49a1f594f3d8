#pragma once
// The hand-over of a table from the frame thread to the game's threads
// without a lock: two buffers, a `current` word naming the one readers use,
// and a sequence word per buffer. The writer fills the buffer `current` does
// not name between making its word odd and making it even again (release),
// then flips `current`. A reader notes the word of the buffer it takes,
// reads, and compares the word again: a word that changed, or was odd, means
// the writer refilled the buffer meanwhile (two publishes later) and the
// reader starts again from `current`, a bounded number of times.

#include <atomic>
#include <cstdint>

namespace mx::controls {

// Writer only (one thread). fill(buffer) writes buffer 0 or 1 with relaxed
// atomic stores, its count included.
template <class Fill>
void publish_double_buffer(std::atomic<std::uint64_t>& current, std::atomic<std::uint64_t> (&sequence)[2],
                           Fill&& fill) {
    std::uint64_t other = 1 - (current.load(std::memory_order_relaxed) & 1);
    std::uint64_t word = sequence[other].load(std::memory_order_relaxed);
    sequence[other].store(word + 1, std::memory_order_relaxed);
    // The odd word is visible before any record changes.
    std::atomic_thread_fence(std::memory_order_release);
    fill(other);
    sequence[other].store(word + 2, std::memory_order_release);
    current.store(other, std::memory_order_release);
}

// A reader loses a round only to a writer that refilled its buffer: a few
// rounds are plenty.
inline constexpr int DOUBLE_BUFFER_READ_ROUNDS = 4;

// Any thread. read(buffer) reads buffer 0 or 1 with relaxed atomic loads
// into the caller's copy; true when that copy is of one publish, false after
// DOUBLE_BUFFER_READ_ROUNDS rounds that were not.
template <class Read>
bool read_double_buffer(const std::atomic<std::uint64_t>& current, const std::atomic<std::uint64_t> (&sequence)[2],
                        Read&& read) {
    for (int round = 0; round < DOUBLE_BUFFER_READ_ROUNDS; ++round) {
        std::uint64_t buffer = current.load(std::memory_order_acquire) & 1;
        std::uint64_t before = sequence[buffer].load(std::memory_order_acquire);
        if (before & 1) continue;  // being filled
        read(buffer);
        // The reads above complete before the second look at the word.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence[buffer].load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

}  // namespace mx::controls
