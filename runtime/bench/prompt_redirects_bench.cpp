#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>

#include "base/spin_lock.h"
#include "controls/config/actions.h"
#include "controls/config/grammar.h"
#include "controls/exchange/prompt_hints.h"
#include "default_ini.h"
#include "host/win/win_cells.h"
#include "runtime/bench/counted_allocations.h"
#include "runtime/keycaps/hint_gauge_icons.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/keycaps/prompt_icons.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state.h"
#include "standin/host/fake_reads.h"

// The prompt and hint redirects' cost over the stock call on the paths the
// game takes most: controller prompts pass the list through (target under
// 50 ns), a token served from the cache (under 2 us, no heap allocation), a
// hint's early return (under 50 ns), and the rebuild registry's answer for a
// known dynamic hint (under 200 ns). None runs in the per-frame step.

namespace mx::keycaps {
namespace {

void no_rebuild(std::uint64_t, std::uint32_t) {}

struct ControllerPrompts {
    ControllerPrompts() { controls::PROMPT_HINTS.controller_prompts.store(1); }
    ~ControllerPrompts() { controls::PROMPT_HINTS.controller_prompts.store(0); }
};

void token_icons_with_controller_prompts(benchmark::State& bench) {
    ControllerPrompts on;
    GameIconList list{{12, 13}, 2, 0};
    const char* token = "~INPUT_JUMP~";
    for (auto _ : bench)
        benchmark::DoNotOptimize(rewrite_token_icons(reinterpret_cast<std::uint64_t>(token),
                                                     reinterpret_cast<std::uint64_t>(&list), true));
}
BENCHMARK(token_icons_with_controller_prompts);

// The default marlinox.ini published with a library, on foot, its settings
// just examined (the throttle answers at once); the game's records read by
// plain copy, as the guarded read does once its handler is in.
struct PublishedDefaults {
    PublishedDefaults() {
        standin::bind_fake_reads(standin::FakeRead::PlainCopy);
        KeycapState state;
        state.config = config::parse_config(config::DEFAULT_INI).config;
        state.key_caps = make_key_caps();
        state.state_name = STATE_FOOT;
        state.library_path = String("keycaps");
        SpinGuard guard(keycap_state_lock);
        publish_keycap_state(std::move(state));
        keycap_next_check_ms = std::numeric_limits<std::uint64_t>::max();
    }
    ~PublishedDefaults() {
        SpinGuard guard(keycap_state_lock);
        unpublish_keycap_state_for_test();
        keycap_next_check_ms = 0;
        reset_wrapper_cells_for_test();
    }
};

// The whole token redirect after the stock call: the token and list read,
// the name parsed (by hash: remembered since the first prompt asked), the
// lock tried, the answer from the cache written back.
void token_icons_served_from_the_cache(benchmark::State& bench, const char* token) {
    PublishedDefaults published;
    GameIconList list{{37}, 1, 0};
    rewrite_token_icons(reinterpret_cast<std::uint64_t>(token), reinterpret_cast<std::uint64_t>(&list), true);
    std::uint64_t allocations = 0;
    {
        CountedAllocations counted;
        for (auto _ : bench) {
            list.icons[0] = 37;
            benchmark::DoNotOptimize(rewrite_token_icons(reinterpret_cast<std::uint64_t>(token),
                                                         reinterpret_cast<std::uint64_t>(&list), true));
        }
        allocations = counted.count();
    }
    bench.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) bench.SkipWithError("a cache hit allocated");
    if (list.icons[0] == 37) bench.SkipWithError("the token was not resolved");
}
char g_attack_by_hash[24];
const char* attack_by_hash() {
    std::snprintf(g_attack_by_hash, sizeof g_attack_by_hash, "~INPUTHC_0x%08x~", config::action_hash("INPUT_ATTACK"));
    return g_attack_by_hash;
}
BENCHMARK_CAPTURE(token_icons_served_from_the_cache, by_name, "~INPUT_ATTACK~")->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(token_icons_served_from_the_cache, by_hash, attack_by_hash())->Unit(benchmark::kNanosecond);

void hint_with_controller_prompts(benchmark::State& bench) {
    ControllerPrompts on;
    alignas(8) unsigned char hint[0x1D0] = {};
    for (auto _ : bench) {
        rewrite_hint_icons(reinterpret_cast<std::uint64_t>(hint), &no_rebuild);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(hint_with_controller_prompts);

// With keyboard prompts the hint's flags and icon count are read first: a
// hint whose rebuild is asked for already, or one that has its icons.
void hint_left_to_the_game(benchmark::State& bench, std::uint32_t flags) {
    standin::bind_fake_reads(standin::FakeRead::PlainCopy);
    alignas(8) unsigned char hint[0x1D0] = {};
    std::memcpy(hint + HINT_FLAGS, &flags, sizeof flags);
    for (auto _ : bench) {
        rewrite_hint_icons(reinterpret_cast<std::uint64_t>(hint), &no_rebuild);
        benchmark::ClobberMemory();
    }
    reset_wrapper_cells_for_test();
}
BENCHMARK_CAPTURE(hint_left_to_the_game, rebuild_asked, HINT_REBUILD_FLAGS);
BENCHMARK_CAPTURE(hint_left_to_the_game, icons_present, HINT_HAS_ICONS);

void rebuild_answer_for_a_known_tab_hint(benchmark::State& bench) {
    reset_hint_rebuild_for_test();
    controls::PROMPT_HINTS.menu_hints.store(controls::MENU_HINT_TABS);
    std::uint64_t now = 1;
    for (std::uint64_t h = 0; h < 20; ++h) needs_hint_rebuild(0x1000 + h, "~INPUT_GAME_MENU_TAB_LEFT~", 7, now);
    for (auto _ : bench) benchmark::DoNotOptimize(needs_hint_rebuild(0x1013, "~INPUT_GAME_MENU_TAB_LEFT~", 7, ++now % 500 + 1));
    controls::PROMPT_HINTS.menu_hints.store(0);
    reset_hint_rebuild_for_test();
}
BENCHMARK(rebuild_answer_for_a_known_tab_hint);

}  // namespace
}  // namespace mx::keycaps
