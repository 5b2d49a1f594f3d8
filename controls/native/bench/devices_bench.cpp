// The device stages' share of the slow step, which stalls the frame it runs
// in by its length: the switch of 1,000 runtime bindings between their key
// and controller entries, each behind a guarded read of its mapping (under
// 2 ms); and a whole steady slow step with two rebinds and two copies in
// force, a native key bound and the keyboard device attached (under 100 µs,
// no allocation once warm).

#include <benchmark/benchmark.h>

#include <string>

#include "controls/bench/allocation_count.h"
#include "controls/native/device_lists.h"
#include "controls/tests/harness_devices.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;
using testing::DeviceGame;

void device_switch_over_1000_bindings(benchmark::State& state) {
    DeviceGame g;
    g.records.start_with("[native]\n");
    g.h.use_plain_copy_reads();
    ControlsState& s = g.state();
    const GameSourceEntry keys[2] = {{0x57, 0xF000, 0x201}, {0x53, 0xF000, 0x200}};
    const GameSourceEntry pad[2] = {{0x3200, 0x77, 0x201}, {0x3201, 0x77, 0x200}};
    for (int i = 0; i < 1000; ++i) {
        std::uint64_t binding = allocate_runtime_binding(g.base(), keys);
        BindingSwap swap;
        swap.key_entries.append(std::span<const GameSourceEntry>(keys));
        swap.controller_entries.append(std::span<const GameSourceEntry>(pad));
        swap.binding = binding;
        swap.mapping = g.records.mapping(0x20000 + i, binding);
        s.binding_swaps.push_back(std::move(swap));
    }
    const std::uint64_t reads_before = g.h.game.reads;
    bool changed = false;
    for (auto _ : state) {
        s.device_mode = s.device_mode == DeviceMode::Controller ? DeviceMode::KeyboardMouse : DeviceMode::Controller;
        changed = switch_device_lists(SlowStep{.game_base = g.base()}, s, s, s.run_log).switched;
        s.run_log.buffer.clear();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["reads_per_switch"] =
        static_cast<double>(g.h.game.reads - reads_before) / static_cast<double>(state.iterations());
}
BENCHMARK(device_switch_over_1000_bindings)->Unit(benchmark::kMicrosecond);

void steady_slow_step_with_rebinds_copies_and_the_keyboard_attached(benchmark::State& state) {
    DeviceGame g;
    g.records.start_with("[native]\nE = ENTER\n[options]\nrebind = JUMP:0x3008 SPRINT:0x3009\n"
                         "rebind_copy = ATTACK=JUMP RELOAD=SPRINT\n");
    g.h.use_plain_copy_reads();
    for (const char* name : {"ENTER", "JUMP", "SPRINT", "ATTACK", "RELOAD"})
        g.records.map_action_to_codes(g.action(name), {0x20});
    for (int i = 0; i < 3; ++i) g.step();
    ControlsState& s = g.state();
    if (s.native_bound.size() != 1 || s.rebinds_applied.size() != 2 || s.copies_applied.size() != 2 ||
        g.device.attached.size() != 1) {
        state.SkipWithError("the patches are not all in force");
        return;
    }
    s.last_step_ms = now_ms();
    const std::uint64_t reads_before = g.h.game.reads;
    AllocationCount count(state);
    for (auto _ : state) {
        CONTROLS_SLOT.step_lock.lock();
        run_slow_step(s, 0);
        CONTROLS_SLOT.step_lock.unlock();
    }
    state.counters["reads_per_step"] =
        static_cast<double>(g.h.game.reads - reads_before) / static_cast<double>(state.iterations());
    if (!g.records.new_lines().empty()) state.SkipWithError("a steady step wrote a line");
}
BENCHMARK(steady_slow_step_with_rebinds_copies_and_the_keyboard_attached)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::controls
