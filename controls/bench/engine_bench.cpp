// The controls core's share of the per-frame budget and of the slow step:
// the run-log writer, the empty per-frame step, and the bindings load.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "controls/bench/allocation_count.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_driver.h"
#include "controls/exchange/frame_driver_state.h"
#include "host/process/clock.h"
#include "standin/game_code.h"
#include "controls/engine/frame_step.h"
#include "controls/bindings/target_lists.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/evaluation.h"
#include "controls/bindings/key_tables.h"
#include "controls/bindings/press_timing.h"
#include "controls/bindings/toggle_release.h"
#include "controls/diagnostics/key_summaries.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/game/mapping_probes.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/pointer_step.h"
#include "controls/menus/menu_checks.h"
#include "controls/modes/fishing_mode.h"
#include "controls/modes/phone.h"
#include "controls/modes/talk.h"
#include "controls/modes/weapons.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/engine/load_config.h"
#include "controls/step/run_log.h"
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

// The whole run_frame_step with the stages built so far and nothing held,
// guarded reads as plain copies as on Windows (the core's own share, the
// step's entry and stage calls, was under 100 ns with every stage empty; the
// stages' own benchmarks state their shares).
void run_frame_step_as_built(benchmark::State& state) {
    EngineHarness h;
    h.start();
    h.use_plain_copy_reads();
    CONTROLS_SLOT.step_lock.lock();
    AllocationCount count(state);
    for (auto _ : state) run_frame_step();
    CONTROLS_SLOT.step_lock.unlock();
}
BENCHMARK(run_frame_step_as_built);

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

// The driver's work around the step as built (its own share was under
// 300 ns around an empty step).
void drive_frame_around_the_step(benchmark::State& state) {
    EngineHarness h;
    h.start();
    drive_frame();
    AllocationCount count(state);
    for (auto _ : state) drive_frame();
}
BENCHMARK(drive_frame_around_the_step);

// The main action read's share while the input update drives: one atomic
// add on 63 of 64 reads, under 10 ns.
void action_read_rule_while_the_input_update_drives(benchmark::State& state) {
    EngineHarness h;
    h.start();
    FRAME_DRIVER.input_update_us.store(now_us());
    for (auto _ : state) apply_action_read_rule();
}
BENCHMARK(action_read_rule_while_the_input_update_drives);

// Stages 3 to 7 (focus, wheel pulses, key sampling, device mode, game state
// and notices) with the default file, ten keys held, the player on foot in
// the world and the mouse moving: this share of the 20 us step is
// 4 us, with no allocation once warm. Counts the guarded reads a step makes.
// `host_read` leaves the guarded reads on the host's own read of the process
// (a system call each), which the runtime never makes on Windows.
void run_input_and_state_stages(benchmark::State& state, bool host_read) {
    EngineHarness h;
    if (!h.start_with(std::string(config::DEFAULT_INI))) {
        state.SkipWithError("the controls did not start");
        return;
    }
    h.game.set_feed(true);
    h.frame_at(100);  // loading
    h.game.set_player(true);
    h.game.hold_game_keys({'W', 'A', 'S', 'D', ' ', 0xA0, 0xA2, 'E', 'F', 'R'});
    h.game.system_keys = {1, 2};
    h.game.record_calls = false;
    if (!host_read) h.use_plain_copy_reads();
    ControlsState& s = h.state();
    for (std::uint64_t ms = 1000; ms < 6000; ms += 16) h.frame_at(ms);  // past the notice
    s.run_log.buffer.clear();
    std::uint64_t reads = h.game.reads;
    AllocationCount count(state);
    std::uint64_t ms = 6000;
    for (auto _ : state) {
        MOUSE_EXCHANGE.movement_total.store(7, std::memory_order_relaxed);
        const Step step{ms += 16, h.game.base()};
        DownKeys keys;
        const PointerStep pointer = take_pointer(step, s, s);
        anchor_menu_focus(s, pointer);
        const Sampled sampled = sample_keys(step, s, s, pointer, keys);
        const DeviceStep device = choose_device(step, s, s, pointer, sampled, s, s, s.run_log);
        release_toggles_for_controller(device, s);
        const GameView game = read_game_state(step, s);
        const StateChange change = note_game_state(step, s, game, s, s.run_log);
        release_toggles_on_state_change(step, change, s, s.run_log);
        benchmark::DoNotOptimize(keys.size());
    }
    state.counters["guarded_reads_per_step"] =
        benchmark::Counter(static_cast<double>(h.game.reads - reads) / static_cast<double>(state.iterations()));
    state.counters["down_keys"] = static_cast<double>(s.used_keys.size());
}
// The runtime's own work: guarded reads as plain copies, as on Windows.
void input_and_state_stages(benchmark::State& state) { run_input_and_state_stages(state, false); }
BENCHMARK(input_and_state_stages);
// The same through the host's guarded read, which is what it measures.
void input_and_state_stages_through_the_host_read(benchmark::State& state) { run_input_and_state_stages(state, true); }
BENCHMARK(input_and_state_stages_through_the_host_read);


// The section chain (stages 10 and 11's part), the binding evaluation with
// the press records (stage 13), the DOWN lines and the end of the step
// (stages 21 and 23's part) with the default file and ten keys held: on foot
// with E's hold pending (arg 0), or at the wheel of a car with the radio
// menu toggled on by Q (arg 1); the clock stands, so a hold stays pending.
// This share of the 20 us step is 3.5 us, with no allocation and no
// guarded read once warm.
void chain_and_binding_stages(benchmark::State& state) {
    EngineHarness h;
    if (!h.start_with(std::string(config::DEFAULT_INI))) {
        state.SkipWithError("the controls did not start");
        return;
    }
    ControlsState& s = h.state();
    const bool car = state.range(0) == 1;
    h.game.set_player(true);
    if (car) {
        h.game.in_vehicle = true;
        h.game.set_vehicle_kind(0);
    }
    h.frame_at(4968);
    if (car) {
        h.game.hold({'Q'});
        h.frame_at(4984);
    }
    // The frame as the step's stages hand it on.
    h.game.hold({0x20, 'A', 'D', 'E', 'F', 'R', 'S', 'W', 0xA0, 0xA2});
    const StepTrace t = h.frame_at(5000);
    const Step at{5000, h.image->base()};
    const MinigameStep& minigame = *t.minigame;
    const float level = t.meter_level->level;
    auto step = [&] {
        DownKeys keys = t.down_keys;
        s.outputs.clear();
        // 10a, modes/
        const PhoneStep phone = run_phone_checks(at, s, *t.pointer, *t.game, *t.minigame, s, keys, s.run_log);
        // 10b, menus/
        warn_if_mapping_lookup_refused(s.logged_once, s.run_log);
        const MenuStep menu =
            run_menu_checks(at, s, s, *t.pointer, phone.nav, *t.game, minigame.right_stick_mode, s, keys);
        // 10c and 10d, modes/
        run_phone_mouse(at, s, phone, s, keys);
        const FishingView view = see_fishing_view(*t.pointer, *t.game, *t.map, *t.minigame, phone, menu.mouse);
        run_fishing(at, s, *t.pointer, view, s, s, keys, s.run_log);
        // 10e, bindings/
        const ChainStep chain = build_step_chain(s, phone.nav, *t.game, menu.in_car_menu, s, keys);
        const LayerStep layers = build_layer_list(s, s, t.map->open, minigame.chain, chain.chain, s, s, s.run_log);
        // 10e' and 10f, modes/
        note_wheel(at, chain.wheel_layer, s);
        run_talk(at, s, s, layers.chain, s, keys, s.run_log);
        // 11a, bindings/
        const HeldLayers held = add_held_layers(s, s, phone.nav, layers, s, s, keys, s.run_log);
        // 11b and 11c, modes/
        benchmark::DoNotOptimize(note_talk_mode(s, held.chain));
        add_phone_arrow(s, s);
        // 11d, menus/
        const RadioStep radio =
            run_radio_and_layers(s, menu, t.meter_level->level, layers.names, held.names, held.chain, s, s, s, keys);
        // 11e and 11f, bindings/
        advance_step_tick();
        refresh_key_tables(at, *t.game, s);
        // 11g, modes/
        add_phone_mouse_keys(at, s, s, s, keys);
        // 13, bindings/
        const Evaluation evaluation = evaluate_bindings(at, s, phone.nav, level, radio.chain, s, s, keys, s.run_log);
        run_press_records(at, s, *t.pointer, phone.nav, level, radio.chain, s, s, keys);
        // 21a, diagnostics/
        write_learn_lines(at, s, s, *t.game, chain, evaluation.new_presses, s, keys, s.run_log);
        // 21b, bindings/
        write_down_lines(at, *t.game, chain, evaluation.new_presses, s.run_log);
        // 21c, diagnostics/
        record_pressed_keys(at, *t.game, evaluation.new_presses, s);
        // 23, bindings/
        remember_down_keys(s, keys);
    };
    step();
    step();
    s.run_log.buffer.clear();
    if (car ? s.toggles.size() != 1 : s.presses.size() != 1) {
        state.SkipWithError(car ? "no radio toggle" : "no pending hold");
        return;
    }
    std::uint64_t reads = h.game.reads;
    AllocationCount count(state);
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(s.outputs.action_values.size());
    }
    state.counters["guarded_reads_per_step"] =
        benchmark::Counter(static_cast<double>(h.game.reads - reads) / static_cast<double>(state.iterations()));
    state.counters["chain"] = static_cast<double>(s.chain.size());
    state.counters["actions"] = static_cast<double>(s.outputs.action_values.size());
}
BENCHMARK(chain_and_binding_stages)->Arg(0)->Arg(1);

}  // namespace
}  // namespace mx::controls
