#include <benchmark/benchmark.h>

#include <string>

#include "controls/config/grammar.h"
#include "default_ini.h"

namespace mx::config {
namespace {

constexpr std::size_t MIB = 1024 * 1024;

// The controls parse the file on the game's frame thread (load and every
// saved change), the key caps once more: the default file must stay well
// under a frame, at most 0.5 ms.
void parse_default_ini(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parse_config(DEFAULT_INI));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(DEFAULT_INI.size()));
}
BENCHMARK(parse_default_ini)->Unit(benchmark::kMicrosecond);

// A file at the 1 MiB limit made of ordinary lines (the default file over
// and over: comments, options, native keys, groups, bindings): under 30 ms.
void parse_one_mib_of_ordinary_lines(benchmark::State& state) {
    std::string text;
    while (text.size() + DEFAULT_INI.size() <= MIB) text += DEFAULT_INI;
    for (auto _ : state) benchmark::DoNotOptimize(parse_config(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_one_mib_of_ordinary_lines)->Unit(benchmark::kMillisecond);

// A hostile 1 MiB file of distinct groups and distinct headers, each header
// naming a parent to check: under 50 ms (searched linearly, seconds).
void parse_one_mib_of_distinct_headers_and_groups(benchmark::State& state) {
    std::string groups = "[groups]\n";
    std::string headers;
    for (int i = 0; groups.size() + headers.size() < MIB - 64; ++i) {
        std::string n = std::to_string(i);
        groups += "@g" + n + " = A" + n + "\n";
        headers += "[s" + n + " : s" + std::to_string(i / 2) + "]\n";
    }
    std::string text = groups + headers;
    ParsedConfig probe = parse_config(text);
    state.counters["sections"] = static_cast<double>(probe.config.sections.size());
    for (auto _ : state) benchmark::DoNotOptimize(parse_config(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_one_mib_of_distinct_headers_and_groups)->Unit(benchmark::kMillisecond);

// The same with every section binding a key to its own group: each
// reference a group lookup, each binding a key lookup. It grows linearly
// with the file; most of its time is the records the file asks for.
void parse_one_mib_of_distinct_sections_binding_distinct_groups(benchmark::State& state) {
    std::string groups = "[groups]\n";
    std::string sections;
    for (int i = 0; groups.size() + sections.size() < MIB - 64; ++i) {
        std::string n = std::to_string(i);
        groups += "@g" + n + " = A" + n + "\n";
        sections += "[s" + n + " : s" + std::to_string(i / 2) + "]\nW = @G" + n + "\n";
    }
    std::string text = groups + sections;
    ParsedConfig probe = parse_config(text);
    state.counters["sections"] = static_cast<double>(probe.config.sections.size());
    for (auto _ : state) benchmark::DoNotOptimize(parse_config(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_one_mib_of_distinct_sections_binding_distinct_groups)->Unit(benchmark::kMillisecond);

// @G1 = @G0 @G0 ... @G40: 2^40 targets if nothing stopped it. With the
// target limit it is refused line by line: under 10 ms.
void parse_doubling_groups(benchmark::State& state) {
    std::string text = "[groups]\n@G0 = JUMP\n";
    for (int i = 1; i <= 40; ++i)
        text += "@G" + std::to_string(i) + " = @G" + std::to_string(i - 1) + " @G" + std::to_string(i - 1) + "\n";
    text += "[foot]\nW = @G40\n";
    ParsedConfig probe = parse_config(text);
    if (probe.problems.empty()) state.SkipWithError("the doubling groups were not refused");
    state.counters["problems"] = static_cast<double>(probe.problems.size());
    for (auto _ : state) benchmark::DoNotOptimize(parse_config(text));
}
BENCHMARK(parse_doubling_groups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::config
