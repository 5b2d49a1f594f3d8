// The developer keys' share of every frame: with F11 and F8 unchanged under
// 50 ns and no allocation. The F11 frame's dump over 858 actions, 2,000
// mappings and 64 context groups under 5 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "controls/bench/allocation_count.h"
#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/state_dump.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_dump.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;
using testing::DumpGame;
using testing::EngineHarness;

// Measures the path a held key takes in every frame: read_dev_keys finds F11 down, run_dev_keys
// finds the same state stored and returns before it builds any text.
void dev_keys_unchanged(benchmark::State& state) {
    EngineHarness h;
    h.start();
    ControlsState& s = h.state();
    // Set before the frame runs: with 0 here the frame would take the held key as a new press and
    // make a dump.
    s.f11_was_down = 1;  // held since an earlier frame
    h.game.hold({F11_KEY});
    const StepTrace t = h.frame();
    // The loop measures the held case only if the frame saw the key down and left the stored state
    // at 1; otherwise the run ends with an error instead of a misleading figure.
    if (!t.pointer->focus || (t.sampled->key_state.get().keys[F11_KEY] & 0x80) == 0 || s.f11_was_down != 1) {
        state.SkipWithError("F11 is not held in the game's window");
        return;
    }
    const Step& step = *t.step;
    AllocationCount count(state);
    for (auto _ : state) {
        // Makes the compiler take the stored state as possibly changed, so the comparison in
        // run_dev_keys is done in each pass.
        benchmark::DoNotOptimize(s.f11_was_down);
        const DevKeys dev_keys = read_dev_keys(*t.pointer, *t.sampled);
        run_dev_keys(step, s, s, s, *t.game, *t.chain, dev_keys, s, t.down_keys, s.run_log);
    }
}
BENCHMARK(dev_keys_unchanged);

void dump_of_2000_mappings(benchmark::State& state) {
    EngineHarness h;
    h.start();
    h.use_plain_copy_reads();
    ControlsState& s = h.state();
    DumpGame game(*h.image);
    constexpr std::uint32_t ACTIONS = 858, MAPPINGS = 2000, GROUPS = 64, CONTEXTS = 40;
    std::vector<std::uint32_t> hashes(s.action_table.begin(), s.action_table.end());
    game.set_actions(ACTIONS, hashes);
    std::vector<std::uint64_t> contexts;
    for (std::uint32_t c = 0; c < CONTEXTS; ++c)
        contexts.push_back(game.context_object(game.vtable(0x6000000 + 0x100 * c), c, c, 1));
    std::vector<std::vector<std::uint64_t>> by_action(ACTIONS);
    std::vector<std::uint64_t> mappings;
    for (std::uint32_t m = 0; m < MAPPINGS; ++m) {
        // 7 and 858 share no factor, so the mappings reach every action: 2000 is 2 * 858 + 284,
        // which gives 284 actions three mappings and the others two. The limit of 16 below is not
        // reached.
        const std::uint16_t ctl = static_cast<std::uint16_t>((m * 7) % ACTIONS);
        mappings.push_back(game.mapping({.vtable = game.vtable(PLAIN_MAPPING_VTABLE_RVA),
                                         .context = contexts[m % CONTEXTS],
                                         .ctl = ctl,
                                         .st = m,
                                         .active = m % 3 == 0,
                                         .inputs = {{0x41 + m % 26, 0xF000, 1}, {0x1000 + m % 16, 0x3002, 0}}}));
        if (by_action[ctl].size() < 16) by_action[ctl].push_back(mappings.back());
    }
    for (std::uint32_t a = 0; a < ACTIONS; ++a)
        if (!by_action[a].empty()) game.list_by_action(a, by_action[a]);
    // Every mapping once more through the context table's slots.
    game.set_groups(GROUPS);
    // Lists of 32 mappings, the last one of 16 (2000 = 62 * 32 + 16), fill 63 slots at 16 to a
    // group: groups 0 to 2 are full, group 3 has 15 slots, and the other groups get none here.
    for (std::uint32_t m = 0, g = 0, slot = 0; m < MAPPINGS; m += 32, ++slot) {
        if (slot == 16) slot = 0, ++g;
        std::vector<std::uint64_t> a(mappings.begin() + m, mappings.begin() + std::min(m + 32, MAPPINGS));
        game.use_slot(g % GROUPS, slot, a);
    }
    std::size_t lines = 0;
    // Taken after the set-up, so the counter shows the game reads of one dump on average.
    const std::uint64_t reads = h.game.reads;
    for (auto _ : state) {
        Vec<String> dump = build_dump(s, h.image->base(), "marlinox 0.5.2: state foot, keys , menu pointer 0.500,0.500",
                                      s.action_table);
        lines = dump.size();
        benchmark::DoNotOptimize(dump);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["reads"] = static_cast<double>(h.game.reads - reads) / static_cast<double>(state.iterations());
}
BENCHMARK(dump_of_2000_mappings)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::controls
