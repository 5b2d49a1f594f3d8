#pragma once
// The runtime's monotonic millisecond clock: the performance counter, else
// the tick count. Its zero is arbitrary; only differences count. The
// counter's frequency is asked once and kept.

#include <cstdint>

namespace mx {

// Microseconds: the performance counter scaled with a 128-bit product, else
// the tick count × 1000; 0 when neither clock is bound.
std::uint64_t now_us();

// now_us() / 1000.
std::uint64_t now_ms();

// counter × 1000 / frequency, rounded down, with a 128-bit product: exact for
// every counter reading (frequency above 0).
std::uint64_t counter_to_ms(std::uint64_t counter, std::uint64_t frequency);

// The same in microseconds.
std::uint64_t counter_to_us(std::uint64_t counter, std::uint64_t frequency);

// Forgets the kept frequency, for tests whose fake counter runs at another.
void reset_clock_for_test();

}  // namespace mx
