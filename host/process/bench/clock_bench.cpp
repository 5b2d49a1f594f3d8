#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/process/clock.h"
#include "host/tests/fake_win.h"

namespace mx {
namespace {

// now_ms through the bound performance-counter functions (fakes that return
// a moving counter), as the per-frame step takes its one reading.
void BM_now_ms_from_the_performance_counter(benchmark::State& state) {
    testing::FakeWindows win;
    win.performance_counter = 10'000'000LL * 86'400 * 365;  // a year of uptime
    for (auto _ : state) {
        win.performance_counter += 1667;
        benchmark::DoNotOptimize(now_ms());
    }
}
BENCHMARK(BM_now_ms_from_the_performance_counter);

// The arithmetic alone: counter × 1000 / frequency with a 128-bit product.
void BM_counter_to_ms(benchmark::State& state) {
    std::uint64_t counter = 0x7FFF'0000'0000'0000;
    std::uint64_t frequency = 10'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(counter);
        benchmark::DoNotOptimize(frequency);
        benchmark::DoNotOptimize(counter_to_ms(counter, frequency));
        counter += 12345;
    }
}
BENCHMARK(BM_counter_to_ms);

}  // namespace
}  // namespace mx
