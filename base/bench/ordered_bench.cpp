#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/ordered.h"

namespace mx {
namespace {

// A step's share of sorted inserts: 41 keys among 858, each new one below
// all the others, so that every insert of the sorted array lands in front
// and moves the rest up once.
constexpr std::uint32_t KEYS = 41;
constexpr std::uint32_t key_of(std::uint32_t i) { return 800 - 19 * i; }

void ordered_map_41_inserts_in_front(benchmark::State& state) {
    OrderedMap<std::uint32_t, float> m;
    for (auto _ : state) {
        m.clear();
        for (std::uint32_t i = 0; i < KEYS; ++i) m[key_of(i)] += 1.0f;
        benchmark::DoNotOptimize(m.begin());
    }
}
BENCHMARK(ordered_map_41_inserts_in_front);

// The same keys added to a map kept in place per key, and one walk in
// ascending order, as a step adds its action values and then publishes them.
void indexed_map_41_adds_and_a_walk(benchmark::State& state) {
    static IndexedMap<std::uint32_t, float, 858> m;
    for (auto _ : state) {
        m.clear();
        for (std::uint32_t i = 0; i < KEYS; ++i) m[key_of(i)] += 1.0f;
        float sum = 0.0f;
        for (const auto& e : m) sum += e.value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(indexed_map_41_adds_and_a_walk);

}  // namespace
}  // namespace mx
