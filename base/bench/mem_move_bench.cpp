#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "base/mem_move.h"

namespace mx {
namespace {

// A block of a few KiB moved up by one 8-byte element, as an insert near the
// front of a large array shifts the rest.
void BM_move_memory_overlapping_upward(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    alignas(16) static unsigned char buffer[16 * 1024 + 16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(move_memory(buffer + 8, buffer, n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_move_memory_overlapping_upward)->Arg(4096);

// The same block moved down by one element, as an erase near the front does.
void BM_move_memory_overlapping_downward(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    alignas(16) static unsigned char buffer[16 * 1024 + 16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(move_memory(buffer, buffer + 8, n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_move_memory_overlapping_downward)->Arg(4096);

// 41 inserts into a sorted array of 8-byte entries (a key and a value), in a
// fixed scattered key order: each shifts the entries above its place up by
// one with one move, as a step's action values are gathered. The places are
// found once, so only the shifts are timed.
void BM_move_memory_41_sorted_inserts(benchmark::State& state) {
    struct Entry {
        std::uint32_t key;
        float value;
    };
    constexpr std::size_t COUNT = 41;
    std::size_t places[COUNT];
    std::uint32_t sorted[COUNT];
    for (std::size_t i = 0; i < COUNT; ++i) {
        const auto key = static_cast<std::uint32_t>((i * 17 + 5) % COUNT);
        std::size_t at = 0;
        while (at < i && sorted[at] < key) ++at;
        for (std::size_t j = i; j > at; --j) sorted[j] = sorted[j - 1];
        sorted[at] = key;
        places[i] = at;
    }
    Entry entries[COUNT];
    for (auto _ : state) {
        for (std::size_t i = 0; i < COUNT; ++i) {
            const std::size_t at = places[i];
            move_memory(entries + at + 1, entries + at, (i - at) * sizeof(Entry));
            entries[at] = Entry{static_cast<std::uint32_t>(i), 1.0f};
        }
        benchmark::DoNotOptimize(entries);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_move_memory_41_sorted_inserts);

}  // namespace
}  // namespace mx
