// The name scan: the search of one 4 MiB chunk with a name every 4 KiB at
// 500 MiB/s or more; start_name_scan (the F11 frame's share: the request from
// 858 game entries, the number, the thread's start) under 200 us.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "controls/diagnostics/name_scan.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

void search_4_mib_chunk_a_name_every_4_kib(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(name_scan::CHUNK_BYTES);
    // Filler like a game's data: mostly small numbers and text, an 'I' now and then.
    std::uint32_t seed = 12345;
    // The fixed seed gives the same bytes in each run, so runs can be compared. The top byte is
    // taken because the low bits of such a generator repeat after a short period.
    for (std::uint8_t& b : chunk) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    // This puts 1024 names into 4 MiB, 512 different ones twice each. The longest,
    // INPUT_ACTION_NAME_511, takes 22 bytes with its zero, so the margin of 64 keeps it inside the
    // chunk.
    for (std::size_t at = 0, n = 0; at + 64 < chunk.size(); at += 4096, ++n) {
        const std::string name = "INPUT_ACTION_NAME_" + std::to_string(n % 512);
        std::memcpy(chunk.data() + at, name.data(), name.size());
        chunk[at + name.size()] = 0;
    }
    name_scan::NameCounts names;
    for (auto _ : state) {
        name_scan::search_chunk({chunk.data(), chunk.size()}, false, names);
        benchmark::DoNotOptimize(names.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(chunk.size()));
    state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(search_4_mib_chunk_a_name_every_4_kib)->Unit(benchmark::kMicrosecond);

// Stands in for the thread creation: it keeps the argument and returns a handle that is not null,
// while no thread runs.
struct CapturedThread {
    static inline void* argument = nullptr;
    static win::Handle MX_WINAPI create(void*, std::size_t, win::ThreadProc, void* arg, win::Dword, win::Dword*) {
        argument = arg;
        return reinterpret_cast<win::Handle>(std::uintptr_t{0x7EAD});
    }
};

void start_name_scan_858_entries(benchmark::State& state) {
    EngineHarness h;
    h.start();
    h.use_plain_copy_reads();
    mx::testing::FakeWindows::set(THREAD_CELLS.create_thread, &CapturedThread::create);
    constexpr std::size_t ENTRIES = 858;
    std::vector<std::uint8_t> entries(352 * ENTRIES);
    const auto& table = h.state().action_table;
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        // 286 of the 858 entries have no mappings, the others one. Only the count and the hash are
        // filled in; the rest of an entry stays zero.
        const std::uint32_t mappings = i % 3 == 0 ? 0 : 1;
        const std::uint32_t hash = table[i];
        std::memcpy(entries.data() + 352 * i + 4, &mappings, 4);
        std::memcpy(entries.data() + 352 * i + 0x128, &hash, 4);
    }
    h.image->place<std::uint32_t>(0xAB77BD4, ENTRIES);
    h.image->place<std::uint64_t>(0xAB77BD8, reinterpret_cast<std::uint64_t>(entries.data()));
    for (auto _ : state) {
        // press_f11 has set the flag by the time it calls start_name_scan, so each pass begins in
        // that state.
        NAME_SCAN_RUNNING.store(1);
        String text = start_name_scan(h.image->base(), {table.data(), table.size()});
        benchmark::DoNotOptimize(text.data());
        state.PauseTiming();
        // No thread runs to end the request, so the pass destroys it and gives its memory back
        // itself, outside the measured time; otherwise each pass would leak one.
        auto* request = static_cast<NameScanRequest*>(CapturedThread::argument);
        request->~NameScanRequest();
        mem_free(request);
        state.ResumeTiming();
    }
    NAME_SCAN_RUNNING.store(0);
}
BENCHMARK(start_name_scan_858_entries)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::controls
