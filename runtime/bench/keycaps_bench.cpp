#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "controls/config/grammar.h"
#include "default_ini.h"
#include "runtime/bench/counted_allocations.h"
#include "runtime/keycaps/glyphs.h"
#include "runtime/keycaps/lookup.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/tokens.h"

// The key caps run on the game's UI threads under keycap_state_lock, never
// in the per-frame step. Targets with the default marlinox.ini: a key lookup
// hit or miss under 10 us; a prompt token served from the cache (no layers,
// menu tabs not live) under 1 us and without a heap allocation; a rebuild of
// the pad-glyph table under 200 us; remapping an icon type a few ns.

namespace mx::keycaps {
namespace {

KeycapState default_state(std::string_view state_name) {
    KeycapState state;
    state.config = config::parse_config(config::DEFAULT_INI).config;
    state.key_caps = make_key_caps();
    state.state_name = state_name;
    return state;
}

void find_state_key_hit(benchmark::State& bench) {
    const KeycapState state = default_state(STATE_FOOT);
    for (auto _ : bench) benchmark::DoNotOptimize(find_state_key(state, STATE_FOOT, "ATTACK"));
}
BENCHMARK(find_state_key_hit)->Unit(benchmark::kMicrosecond);

// A miss searches every list twice and the native bindings.
void find_state_key_miss(benchmark::State& bench) {
    const KeycapState state = default_state(STATE_FOOT);
    for (auto _ : bench) benchmark::DoNotOptimize(find_state_key(state, STATE_FOOT, "NO_SUCH_ACTION"));
}
BENCHMARK(find_state_key_miss)->Unit(benchmark::kMicrosecond);

void resolve_prompt_token_from_the_cache(benchmark::State& bench) {
    KeycapState state = default_state(STATE_FOOT);
    controls::PromptHints hints;
    resolve_prompt_token(state, "ATTACK", "INPUT_ATTACK", hints, {});
    std::uint64_t allocations = 0;
    {
        CountedAllocations counted;
        for (auto _ : bench)
            benchmark::DoNotOptimize(resolve_prompt_token(state, "ATTACK", "INPUT_ATTACK", hints, {}));
        allocations = counted.count();
    }
    bench.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) bench.SkipWithError("a cache hit allocated");
}
BENCHMARK(resolve_prompt_token_from_the_cache)->Unit(benchmark::kNanosecond);

void rebuild_state_icons_on_foot(benchmark::State& bench) {
    KeycapState state = default_state(STATE_FOOT);
    for (auto _ : bench) {
        rebuild_state_icons(state);
        benchmark::DoNotOptimize(state.state_icons.size());
    }
}
BENCHMARK(rebuild_state_icons_on_foot)->Unit(benchmark::kMicrosecond);

void remap_icon_type_of_a_movement_icon(benchmark::State& bench) {
    compute_icon_remap(default_state(STATE_FOOT));
    std::uint32_t type = 58;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(type);
        benchmark::DoNotOptimize(remap_icon_type(type));
    }
}
BENCHMARK(remap_icon_type_of_a_movement_icon);

}  // namespace
}  // namespace mx::keycaps
