// The slow step's work on the game's input mapper, which stalls the frame it
// runs in by its length: the native key stages with the default file's
// [native] pairs all bound and nothing to change (every action looked up,
// every mapping compared; under 1 ms, no allocation once warm), and a drain
// of 256 caught mappings against a full list of 512 examined pairs; the
// per-action key maps alone.

#include <benchmark/benchmark.h>

#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/native/hidden_rebinds.h"
#include "controls/native/native_bindings.h"
#include "controls/tests/harness_mapper.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeInputMapper;
using testing::FakeMapperRecords;
using bench::AllocationCount;

// The default file started over the fake mapper, the native keys collected
// once; guarded reads as plain copies.
struct DefaultFile {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    DefaultFile() {
        records.start_with(std::string(config::DEFAULT_INI));
        h.use_plain_copy_reads();
        ControlsState& s = h.state();
        collect_native_keys(s, s, s, s.run_log);
    }
};

void native_stages_with_the_default_pairs_bound(benchmark::State& state) {
    DefaultFile f;
    EngineHarness& h = f.h;
    FakeMapperRecords& records = f.records;
    ControlsState& s = h.state();
    for (const auto& [action, key] : s.native_maps.native_keys) records.map_action_to_codes(action, {0x1000});
    for (const ActionAxisHalf& h2 : s.native_maps.native_axis_keys)
        if (!s.native_maps.native_keys.contains(h2.action)) records.map_action_to_codes(h2.action, {0x1000, 0x1001});
    records.slow_step();
    const SlowStep slow{.game_base = h.image->base()};
    // The device stages as a steady slow step leaves them: nothing switched or attached.
    const DeviceLists lists = switch_device_lists(slow, s, s, s.run_log);
    const KeyboardAttach keyboard = attach_keyboard_device(slow, s, s, s, s.run_log);

    std::uint64_t reads_before = h.game.reads;
    AllocationCount count(state);
    for (auto _ : state) {
        collect_native_keys(s, s, s, s.run_log);
        const NativeBound bound = bind_native_keys(slow, lists, keyboard, s, s, s.run_log);
        report_native_keys(slow, s, bound, s.run_log);
        benchmark::DoNotOptimize(bound.changed.get());
    }
    state.counters["actions"] = static_cast<double>(s.native_bound.size() + s.native_axes_bound.size());
    state.counters["reads_per_step"] =
        static_cast<double>(h.game.reads - reads_before) / static_cast<double>(state.iterations());
}
BENCHMARK(native_stages_with_the_default_pairs_bound)->Unit(benchmark::kMicrosecond);

// The slow step's per-action native key maps (each action's key, its F13..F24
// second key, the axis halves) from the default file's [native] entries: at
// most 10 us, no allocation once warm.
void native_key_maps_of_the_default_file(benchmark::State& state) {
    DefaultFile f;
    ControlsState& s = f.h.state();
    s.run_log.buffer.clear();
    AllocationCount count(state);
    for (auto _ : state) {
        collect_native_keys(s, s, s, s.run_log);
        benchmark::DoNotOptimize(s.native_maps.native_keys.size());
    }
    state.counters["entries"] = static_cast<double>(s.config.native_bindings.size());
    state.counters["actions"] =
        static_cast<double>(s.native_maps.native_keys.size() + s.native_maps.native_axis_keys.size());
}
BENCHMARK(native_key_maps_of_the_default_file)->Unit(benchmark::kMicrosecond);

// Arg 0: every caught pair is among the examined ones (the last 256 of 512).
// Arg 1: each caught mapping holds one of 4096 journaled bindings of the
// runtime's and the examined list is full of other pairs: the longest search.
void drain_256_against_512_examined(benchmark::State& state) {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    records.start_with("[native]\n");
    h.use_plain_copy_reads();
    ControlsState& s = h.state();
    std::uint64_t mappings[256];
    if (state.range(0) == 0) {
        for (int i = 0; i < 512; ++i) {
            std::uint64_t b = records.binding_of_codes({0x300A});
            std::uint64_t m = records.mapping(0x21000 + i, b);
            s.hidden_seen.push_back({m, b});
            if (i >= 256) mappings[i - 256] = m;
        }
    } else {
        for (int i = 0; i < 512; ++i) s.hidden_seen.push_back({0x10000u + 8u * i, 8u});
        for (int i = 0; i < 4096; ++i) s.binding_swaps.push_back(BindingSwap{{}, {}, 0x40000000u + 16u * i, 0});
        for (int i = 0; i < 256; ++i) {
            mappings[i] = records.mapping(0x21000 + i, 0);
            records.put_binding(mappings[i], 0x40000000u + 16u * (4096 - 256 + i));
        }
    }
    const SlowStep slow{.game_base = h.image->base()};
    AllocationCount count(state);
    for (auto _ : state) {
        for (std::uint64_t m : mappings) FakeMapperRecords::catch_mapping(m);
        HiddenDrain drain;
        drain_hidden_mappings(s, drain);
        rebind_hidden_mappings(slow, s, drain, s, s.run_log);
        benchmark::DoNotOptimize(drain.mappings.size());
    }
}
BENCHMARK(drain_256_against_512_examined)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::controls
