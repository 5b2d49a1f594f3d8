// The value stages' share of the per-frame step (the timed outputs, the final
// values with the override list, native actions and direct writes, and the
// publish), the whole step built so far, the override reader the action-read
// redirects call, and a full publish.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "controls/bench/allocation_count.h"
#include "controls/bindings/action_values.h"
#include "controls/bindings/publishing.h"
#include "controls/exchange/override_reader.h"
#include "controls/modes/fishing_mode.h"
#include "controls/modes/pressure_meter.h"
#include "controls/native/native_keys.h"
#include "controls/tests/harness_play.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;

// The default file on foot with ten keys held, every action with a game
// object and the game's keyboard attached by the slow step: the stick
// groups, native keys, E's pending hold, X's tap of a key. The results and
// down keys are the ones the step's stages handed on; the value stages run on
// them again.
struct TenKeys : testing::PlayRig {
    StepTrace trace;
    std::uint64_t now = 0;
    DownKeys keys;
    bool ready = false;
    explicit TenKeys(const std::string& ini = std::string(config::DEFAULT_INI)) {
        for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) game_action(a);
        h.use_plain_copy_reads();
        h.game.set_feed(true);
        if (!start(ini)) return;
        h.game.record_calls = false;
        while (t < 15'000) step(16, {});  // past the notices
        trace = step(16, {'W', 'A', 'S', 'D', ' ', 0xA0, 0xA2, 'E', 'X', 'R'});
        now = t;
        keys = trace.down_keys;
        h.state().run_log.buffer.clear();
        ready = true;
    }
    // Stages 15, 19 and 20 once more, 16 ms on.
    void run() {
        now += 16;
        ControlsState& s = h.state();
        const Step step{now, h.game.base()};
        // 15a, native/
        expire_pulses(step, s);
        // 15b, modes/
        const PressureLevels levels = step_pressure_levels(step, s, *trace.phone, *trace.wheel,
                                                           trace.evaluation->level_step, trace.radio->chain, s, keys,
                                                           s.run_log);
        // 15c, native/
        send_native_keys(step, s, s, s, levels.handed_buttons, s, s, keys);
        // 15d, native/
        apply_pulses(step, s, s);
        // 15e, modes/
        add_reel_amounts(*trace.fishing, s);
        // 19, bindings/
        run_action_values(step, s, s, s, s.run_log);
        // 20, bindings/
        publish_overrides(s, s, *trace.sampled, *trace.device, s, s);
    }
};

// Per-frame times: median and 99th percentile beside the mean.
struct FrameTimes {
    std::vector<std::uint64_t> ns;
    FrameTimes() { ns.reserve(1 << 22); }
    template <class F>
    void time(F&& f) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        if (ns.size() < ns.capacity())
            ns.push_back(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
    }
    void report(benchmark::State& state) {
        if (ns.empty()) return;
        std::sort(ns.begin(), ns.end());
        state.counters["median_ns"] = static_cast<double>(ns[ns.size() / 2]);
        state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
    }
};

// Stages 15, 19 and 20 with DEFAULT_INI and ten keys held: this issue's
// share, 3 us.
void value_stages_ten_keys(benchmark::State& state) {
    TenKeys f;
    if (!f.ready) {
        state.SkipWithError("the controls did not start");
        return;
    }
    f.run();
    FrameTimes times;
    std::uint64_t reads = f.h.game.reads;
    {
        AllocationCount count(state);
        for (auto _ : state) times.time([&] { f.run(); });
    }
    state.counters["guarded_reads_per_step"] =
        static_cast<double>(f.h.game.reads - reads) / static_cast<double>(state.iterations());
    times.report(state);
}
BENCHMARK(value_stages_ten_keys);

// The same with an [options] list after the default file, written to the
// file's 1 MiB limit with every action of the table in turn: the stages cost
// what the list's 858 distinct actions cost, never what its length costs.
void value_stages_with_a_list_option_of_1_mib(benchmark::State& state, const std::string& option) {
    std::string ini = std::string(config::DEFAULT_INI) + "\n[options]\n" + option + " =";
    for (config::ActionIndex a = 0; ini.size() < (1 << 20) - 64; a = (a + 1) % config::ACTION_COUNT) {
        // A row without a name by its index ("#" would start a comment).
        std::string name(config::lookup_action_name(a).view());
        if (name.starts_with('#')) name = "ID_" + name.substr(1);
        ini += " " + name;
    }
    TenKeys f(ini + "\n");
    if (!f.ready) {
        state.SkipWithError("the controls did not start");
        return;
    }
    f.run();
    FrameTimes times;
    for (auto _ : state) times.time([&] { f.run(); });
    times.report(state);
    const ControlsState& s = f.h.state();
    state.counters["file_bytes"] = static_cast<double>(ini.size());
    state.counters["listed_actions"] = static_cast<double>(
        option == "native_actions" ? s.native_listed.size()
        : option == "write_actions" ? s.write_listed.size() : s.pressure_listed.size());
}
BENCHMARK_CAPTURE(value_stages_with_a_list_option_of_1_mib, native_actions, std::string("native_actions"));
BENCHMARK_CAPTURE(value_stages_with_a_list_option_of_1_mib, write_actions, std::string("write_actions"));
BENCHMARK_CAPTURE(value_stages_with_a_list_option_of_1_mib, pressure_actions, std::string("pressure_actions"));

// The whole per-frame step as built so far with DEFAULT_INI, the player on
// foot and ten keys held, every action with a game object: at most 11 us
// median; the 99th percentile beside it.
void whole_step_holding(benchmark::State& state, std::initializer_list<std::uint16_t> held) {
    // Every action with a game object, the game's keyboard attached by the slow step.
    testing::PlayRig r;
    for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) r.game_action(a);
    r.h.use_plain_copy_reads();
    r.h.game.set_feed(true);
    if (!r.start(std::string(config::DEFAULT_INI))) {
        state.SkipWithError("the controls did not start");
        return;
    }
    testing::EngineHarness& h = r.h;
    h.game.hold_game_keys(held);
    h.game.record_calls = false;
    std::uint64_t ms = r.t;
    for (const std::uint64_t end = ms + 5000; ms < end; ms += 16) h.frame_at(ms);  // past the notices
    h.state().run_log.buffer.clear();
    FrameTimes times;
    std::uint64_t reads = h.game.reads;
    const std::uint32_t key_queries = h.game.async_key_queries;
    {
        AllocationCount count(state);
        for (auto _ : state) {
            ms += 16;
            times.time([&] { h.frame_at(ms); });
        }
    }
    state.counters["guarded_reads_per_step"] =
        static_cast<double>(h.game.reads - reads) / static_cast<double>(state.iterations());
    // At most 13: the mouse buttons, the navigation keys, the pressure key;
    // a numpad key up in the game's copy asks for no twin.
    state.counters["key_queries_per_step"] =
        static_cast<double>(h.game.async_key_queries - key_queries) / static_cast<double>(state.iterations());
    state.counters["published"] = static_cast<double>(ACTION_OVERRIDES.counts[ACTION_OVERRIDES.current.load()].load());
    times.report(state);
}
void whole_step_ten_keys(benchmark::State& state) {
    whole_step_holding(state, {'W', 'A', 'S', 'D', ' ', 0xA0, 0xA2, 'E', 'F', 'R'});
}
BENCHMARK(whole_step_ten_keys);
// The same with the pressure key (LAlt) among the ten: the meter open, the
// key asked of the system once all the same.
void whole_step_ten_keys_meter_key_held(benchmark::State& state) {
    whole_step_holding(state, {'W', 'A', 'S', 'D', ' ', 0xA0, 0xA4, 'E', 'F', 'R'});
}
BENCHMARK(whole_step_ten_keys_meter_key_held);

std::vector<OverrideEntry> entries_64(std::vector<std::uint64_t>& history) {
    history.assign(8, 0x3F80000000000010ull);
    std::vector<OverrideEntry> entries(64);
    for (std::uint32_t i = 0; i < 64; ++i) entries[i] = {history, 0x200000 + 0x160ull * i, i, 1.0f, 0.5f};
    return entries;
}

// A publish of 64 overrides with full histories: under 2 us.
void publish_64_overrides(benchmark::State& state) {
    std::vector<std::uint64_t> history;
    std::vector<OverrideEntry> entries = entries_64(history);
    for (auto _ : state) publish_override_entries(ACTION_OVERRIDES, entries);
}
BENCHMARK(publish_64_overrides);

// The reader over 64 published overrides: a hit at record 0 or 63, a miss;
// each under 60 ns, also while another thread publishes (range(1) = 1).
void find_action_override_of_64(benchmark::State& state) {
    std::vector<std::uint64_t> history;
    std::vector<OverrideEntry> entries = entries_64(history);
    publish_override_entries(ACTION_OVERRIDES, entries);
    std::uint64_t key = state.range(0) < 0 ? 0x1234 : entries[static_cast<std::size_t>(state.range(0))].key;
    std::atomic<bool> done{false};
    std::thread writer;
    if (state.range(1) == 1)
        writer = std::thread([&] {
            while (!done.load(std::memory_order_relaxed)) {
                publish_override_entries(ACTION_OVERRIDES, entries);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    for (auto _ : state) benchmark::DoNotOptimize(find_action_override(key));
    done.store(true);
    if (writer.joinable()) writer.join();
}
BENCHMARK(find_action_override_of_64)->ArgsProduct({{0, 63, -1}, {0, 1}});

}  // namespace
}  // namespace mx::controls
