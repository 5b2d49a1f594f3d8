// Building one marlinox.log line: the time prefix and a formatted message,
// without any I/O (no file, no debugger output bound).
#include <benchmark/benchmark.h>

#include "host/process/log.h"

namespace {

void BM_log_line_format(benchmark::State& state) {
    for (auto _ : state) {
        mx::LogLine line = mx::begin_log_line();
        line.len += mx::format_to(std::span<char>(line.bytes + line.len, line.room()),
                                  "hook: site {:#x} is not the stock call to {:#x}; left alone",
                                  std::uint64_t{0x141A300B0}, std::uint64_t{0x141A30100});
        benchmark::DoNotOptimize(line.bytes);
        benchmark::DoNotOptimize(line.len);
    }
}
BENCHMARK(BM_log_line_format);

void BM_log_line_whole_without_io(benchmark::State& state) {
    // Nothing is bound: the line is built, kept in the early copy (full after
    // the first few hundred lines) and written nowhere.
    for (auto _ : state)
        mx::log_line("library: {} loaded ({} bytes), {} keycaps", "input_icons_marlinox.gfx", 577001, 104);
}
BENCHMARK(BM_log_line_whole_without_io);

}  // namespace
