#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

#include "base/format.h"

namespace mx {
namespace {

// One whole line of the runtime log: the time prefix, then a message with an
// address and a text, into the line's fixed buffer.
void BM_log_line_into_fixed_buffer(benchmark::State& state) {
    char line[512];
    std::uint64_t elapsed_ms = 1234567;
    std::uint64_t rva = 0x225C3B0;
    for (auto _ : state) {
        FormatSink sink(std::span<char>(line, 511));
        format_into(sink, "{:>6}.{:03} ", elapsed_ms / 1000, elapsed_ms % 1000);
        format_into(sink, "HOOKS redirected {:#x} for {} ({} of {})", 0x140000000 + rva, "camera look", 3, 19);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(sink.size());
        elapsed_ms += 17;
        rva += 16;
    }
}
BENCHMARK(BM_log_line_into_fixed_buffer);

// A run-log line of the mouse statistics: signed counts and one-decimal angles.
void BM_mouse_line_with_fixed_floats(benchmark::State& state) {
    char line[512];
    float heading = 2.291832f;
    for (auto _ : state) {
        std::size_t n = format_to(line, "MOUSE 1s (native): counts {:+},{:+} | turned heading {:+.1}° pitch {:+.1}°",
                                  12, -3, heading, -0.572958f);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(n);
        heading += 0.001f;
    }
}
BENCHMARK(BM_mouse_line_with_fixed_floats);

// Shortest round-trip digits, the "{}" of an f32 value.
void BM_shortest_f32(benchmark::State& state) {
    char line[64];
    float value = 0.05f;
    for (auto _ : state) {
        std::size_t n = format_to(line, "level:{:+}", value);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(n);
        value += 0.0001f;
    }
}
BENCHMARK(BM_shortest_f32);

void BM_shortest_f64(benchmark::State& state) {
    char line[64];
    double value = 0.1;
    for (auto _ : state) {
        std::size_t n = format_to(line, "{}", value);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(n);
        value *= 1.0000001;
    }
}
BENCHMARK(BM_shortest_f64);

// A growing text built line by line, as the dumps do.
void BM_format_append_to_string(benchmark::State& state) {
    for (auto _ : state) {
        String text;
        for (int i = 0; i < 64; ++i) format_append(text, "  [{}] key {} weapon {:08x}\n", i, i % 10, 0x316C3F7Eu + i);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_format_append_to_string);

}  // namespace
}  // namespace mx
