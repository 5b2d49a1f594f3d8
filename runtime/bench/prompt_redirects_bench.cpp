#include <benchmark/benchmark.h>

#include "controls/exchange/prompt_hints.h"
#include "runtime/keycaps/hint_gauge_icons.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/keycaps/prompt_icons.h"

// The prompt and hint redirects' cost over the stock call on the paths the
// game takes most: controller prompts pass the list through (target under
// 50 ns), a hint's early return (under 50 ns), and the rebuild registry's
// answer for a known dynamic hint (under 200 ns). None runs in the
// per-frame step.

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

void hint_with_controller_prompts(benchmark::State& bench) {
    ControllerPrompts on;
    alignas(8) unsigned char hint[0x1D0] = {};
    for (auto _ : bench) {
        rewrite_hint_icons(reinterpret_cast<std::uint64_t>(hint), &no_rebuild);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(hint_with_controller_prompts);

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
