#include "host/process/clock.h"

#include <atomic>

#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

// (high:low) / divisor for high < divisor, so the quotient fits 64 bits. One
// divq: the DLL has no helper library for 128-bit division.
std::uint64_t divide_128(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
#if defined(__x86_64__)
    std::uint64_t quotient, remainder;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
    return quotient;
#else
    return static_cast<std::uint64_t>(((static_cast<unsigned __int128>(high) << 64) | low) / divisor);
#endif
}

// counter × unit / f = (counter / f) × unit + (counter mod f) × unit / f,
// and the second product, below f × unit, keeps its quotient under unit.
std::uint64_t scale_counter(std::uint64_t counter, std::uint64_t frequency, std::uint64_t unit) {
    std::uint64_t whole = counter / frequency;
    std::uint64_t rest = counter % frequency;
    unsigned __int128 product = static_cast<unsigned __int128>(rest) * unit;
    return whole * unit + divide_128(static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product),
                                     frequency);
}

// The performance counter's frequency, fixed at boot, so asked once: 0 until
// a query has answered with a positive value (a failed one is asked again).
constinit std::atomic<std::int64_t> counter_frequency{0};

}  // namespace

std::uint64_t counter_to_ms(std::uint64_t counter, std::uint64_t frequency) {
    return scale_counter(counter, frequency, 1000);
}

std::uint64_t counter_to_us(std::uint64_t counter, std::uint64_t frequency) {
    return scale_counter(counter, frequency, 1'000'000);
}

std::uint64_t now_ms() { return now_us() / 1000; }

std::uint64_t now_us() {
    auto counter_fn = required<win::QueryPerformanceCounterFn>(RequiredFn::QueryPerformanceCounter);
    auto frequency_fn = required<win::QueryPerformanceFrequencyFn>(RequiredFn::QueryPerformanceFrequency);
    if (counter_fn != nullptr && frequency_fn != nullptr) {
        std::int64_t frequency = counter_frequency.load(std::memory_order_relaxed);
        if (frequency == 0) {
            frequency_fn(&frequency);
            if (frequency > 0) counter_frequency.store(frequency, std::memory_order_relaxed);
        }
        if (frequency > 0) {
            std::int64_t counter = 0;
            counter_fn(&counter);
            return counter_to_us(static_cast<std::uint64_t>(counter < 0 ? 0 : counter),
                                 static_cast<std::uint64_t>(frequency));
        }
    }
    auto tick = required<win::GetTickCount64Fn>(RequiredFn::GetTickCount64);
    return tick != nullptr ? tick() * 1000 : 0;
}

void reset_clock_for_test() { counter_frequency.store(0, std::memory_order_relaxed); }

}  // namespace mx
