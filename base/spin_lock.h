#pragma once
// One-byte spin lock: compare-and-swap 0 -> 1 to take, a pause while busy,
// store 0 to release. For short critical sections only.

#include <atomic>
#include <cstdint>

namespace mx {

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class SpinLock {
public:
    constexpr SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    bool try_lock() {
        std::uint8_t expected = 0;
        return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void lock() {
        while (!try_lock()) {
            while (state_.load(std::memory_order_relaxed) != 0) cpu_pause();
        }
    }
    void unlock() { state_.store(0, std::memory_order_release); }
    bool is_locked() const { return state_.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<std::uint8_t> state_{0};
};

// Scoped hold of a SpinLock.
class SpinGuard {
public:
    explicit SpinGuard(SpinLock& lock) : lock_(lock) { lock_.lock(); }
    ~SpinGuard() { lock_.unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    SpinLock& lock_;
};

}  // namespace mx
