#include <benchmark/benchmark.h>

#include <string_view>

#include "base/numbers.h"

namespace {

// Values as marlinox.ini writes them: sensitivities, speeds, milliseconds.
constexpr std::string_view CONFIG_FLOATS[] = {"0.35", "1.5", "250", "0.7", "600", "0.05"};
constexpr std::string_view CONFIG_INTEGERS[] = {"250", "120", "220", "30", "+150", "20000"};

void config_floats_as_f32(benchmark::State& state) {
    for (auto _ : state) {
        for (auto text : CONFIG_FLOATS) benchmark::DoNotOptimize(mx::parse_f32(text));
    }
    state.SetItemsProcessed(state.iterations() * std::size(CONFIG_FLOATS));
}
BENCHMARK(config_floats_as_f32);

void config_integers_as_u64(benchmark::State& state) {
    for (auto _ : state) {
        for (auto text : CONFIG_INTEGERS) benchmark::DoNotOptimize(mx::parse_u64(text));
    }
    state.SetItemsProcessed(state.iterations() * std::size(CONFIG_INTEGERS));
}
BENCHMARK(config_integers_as_u64);

// Texts the quick path cannot take: seventeen digits, a far exponent, a tie
// decided a long way down.
void exact_path_f64(benchmark::State& state) {
    constexpr std::string_view texts[] = {
        "0.12345678901234567", "2.2250738585072011e-308", "1.7976931348623157e308",
        "1.00000000000000011102230246251565404236316680908203125000001"};
    for (auto _ : state) {
        for (auto text : texts) benchmark::DoNotOptimize(mx::parse_f64(text));
    }
    state.SetItemsProcessed(state.iterations() * std::size(texts));
}
BENCHMARK(exact_path_f64);

}  // namespace
