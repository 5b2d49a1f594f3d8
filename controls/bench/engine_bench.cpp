// The controls core's share of the per-frame budget and of the slow step:
// the run-log writer, the empty per-frame step, and the bindings load.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "base/alloc.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_driver.h"
#include "controls/exchange/frame_driver_state.h"
#include "host/process/clock.h"
#include "standin/game_code.h"
#include "controls/engine/frame_step.h"
#include "controls/start/load_config.h"
#include "controls/start/run_log.h"
#include "controls/bench/allocation_count.h"
#include "controls/tests/engine_harness.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

using bench::AllocationCount;

// A 60-byte message: under 300 ns, and no allocation once the buffer grew
// (a flush empties it and keeps its capacity).
void log_run_line_60_bytes(benchmark::State& state) {
    EngineHarness h({.with_image = false});
    RunLog log;
    const std::string_view text = "CONFIG loaded: 0 problem line(s); aim key Mouse2; pressure k";
    for (int i = 0; i < 4096; ++i) log_run_line(log, text);
    log.buffer.clear();
    AllocationCount count(state);
    std::uint64_t lines = 0;
    for (auto _ : state) {
        log_run_line(log, text);
        if (++lines == 4096) {
            log.buffer.clear();
            lines = 0;
        }
    }
}
BENCHMARK(log_run_line_60_bytes);

// run_frame_step with its stages empty: under 100 ns, this core's share of
// the 20 us step.
void run_frame_step_with_empty_stages(benchmark::State& state) {
    EngineHarness h;
    h.start();
    CONTROLS_SLOT.step_lock.lock();
    AllocationCount count(state);
    for (auto _ : state) run_frame_step();
    CONTROLS_SLOT.step_lock.unlock();
}
BENCHMARK(run_frame_step_with_empty_stages);

// A forced load of the default file, parse included: under 1 ms.
void forced_load_of_the_default(benchmark::State& state) {
    EngineHarness h({.with_image = false});
    h.put_file("marlinox.ini", std::string(config::DEFAULT_INI));
    ControlsState s = h.fresh_state();
    for (auto _ : state) {
        load_config(s, true);
        s.run_log.buffer.clear();
    }
}
BENCHMARK(forced_load_of_the_default)->Unit(benchmark::kMicrosecond);

// The 1000 ms check of an unchanged file: its attribute queries alone (at
// most two, and no read).
void unforced_check_of_an_unchanged_file(benchmark::State& state) {
    EngineHarness h({.with_image = false});
    h.put_file("marlinox.ini", std::string(config::DEFAULT_INI));
    ControlsState s = h.fresh_state();
    load_config(s, true);
    std::size_t queries = h.attribute_queries();
    std::size_t reads = h.win.read_requests.size();
    for (auto _ : state) load_config(s, false);
    state.counters["attribute_queries_per_check"] = benchmark::Counter(
        static_cast<double>(h.attribute_queries() - queries) / static_cast<double>(state.iterations()));
    state.counters["reads"] = static_cast<double>(h.win.read_requests.size() - reads);
}
BENCHMARK(unforced_check_of_an_unchanged_file);

using GameFn = void(__attribute__((ms_abi)) *)();

// The game's own input update through its caller, before the controls start
// (the stock call alone) and after (the redirect, the driver and the empty
// step): the difference is the redirect's cost, under 500 ns, with no
// allocation per frame.
void input_update_stock_call(benchmark::State& state) {
    EngineHarness h;
    auto frame = reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER);
    for (auto _ : state) frame();
}
BENCHMARK(input_update_stock_call);

void input_update_through_the_redirect(benchmark::State& state) {
    EngineHarness h;
    h.start();
    auto frame = reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER);
    frame();  // the first call also runs the slow step
    AllocationCount count(state);
    for (auto _ : state) frame();
}
BENCHMARK(input_update_through_the_redirect);

// The driver's own work around an empty step: under 300 ns.
void drive_frame_with_empty_stages(benchmark::State& state) {
    EngineHarness h;
    h.start();
    drive_frame();
    AllocationCount count(state);
    for (auto _ : state) drive_frame();
}
BENCHMARK(drive_frame_with_empty_stages);

// The main action read's share while the input update drives: one atomic
// add on 63 of 64 reads, under 10 ns.
void action_read_rule_while_the_input_update_drives(benchmark::State& state) {
    EngineHarness h;
    h.start();
    FRAME_DRIVER.input_update_us.store(now_us());
    for (auto _ : state) apply_action_read_rule();
}
BENCHMARK(action_read_rule_while_the_input_update_drives);

}  // namespace
}  // namespace mx::controls
