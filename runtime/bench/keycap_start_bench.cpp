#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/tests/harness_disk.h"
#include "default_ini.h"
#include "runtime/tests/keycap_start_fixture.h"
#include "standin/keycap_prompt_game.h"

// The key caps' start-up pieces that run again later: the UI file lookup
// redirect (every UI file the game opens) and the settings reload (every
// key-cap redirect, under keycap_state_lock). None runs in the per-frame
// step. Targets: the redirect adds under 100 ns to a lookup of another file;
// a throttled reload under 50 ns; a re-read of the default marlinox.ini with
// the icon remap and the pad-glyph table under 2 ms; with the file threads,
// every frame gap of a 1 MiB save under 100 ms.

namespace mx::keycaps {
namespace {

std::uint64_t MX_GAME_CALL game_lookup(std::uint64_t, const char* name, std::uint64_t, std::uint64_t) {
    return reinterpret_cast<std::uintptr_t>(name);
}
using LookupFn = std::uint64_t(MX_GAME_CALL*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t);
controls::ControlsStart no_start() { return {}; }

// The harness and the key caps set up over it, for one benchmark.
struct Rig {
    controls::testing::EngineHarness h;
    Rig() {
        testing::reset_keycap_records();
        standin::place_keycap_game_code(*h.image, h.image->base());
        h.image->place_function(standin::GAME_UI_FILE_LOOKUP, &game_lookup);
        settle_game_folder();
        set_controls_start_for_test(&no_start);
        h.put_file("marlinox.ini", std::string(config::DEFAULT_INI));
        h.put_file("input_icons_marlinox.gfx", "GFX\x2a" + std::string(12, '\0'));
        set_up_keycaps(h.image->base());
    }
    ~Rig() { testing::reset_keycap_records(); }
    LookupFn at(std::uint32_t rva) const { return reinterpret_cast<LookupFn>(h.image->base() + rva); }
};

// The game's lookup through its caller, without the redirect: the baseline.
void lookup_without_redirect(benchmark::State& bench) {
    Rig rig;
    // The stock function itself, reached from a caller of the same shape.
    const LookupFn stock = rig.at(standin::GAME_UI_FILE_LOOKUP);
    for (auto _ : bench) benchmark::DoNotOptimize(stock(1, "ui/hud.gfx", 3, 4));
}
BENCHMARK(lookup_without_redirect);

void lookup_of_another_file_through_the_redirect(benchmark::State& bench) {
    Rig rig;
    if (bench.range(0) == 1) rig.h.use_plain_copy_reads();
    const LookupFn site = rig.at(standin::GAME_UI_FILE_LOOKUP_CALLER);
    site(1, "first.gfx", 3, 4);  // the controls start (here: a refusal) is behind us
    const std::uint64_t reads = rig.h.game.reads;
    for (auto _ : bench) benchmark::DoNotOptimize(site(1, "ui/hud.gfx", 3, 4));
    bench.counters["guarded_reads_per_lookup"] =
        benchmark::Counter(static_cast<double>(rig.h.game.reads - reads) / static_cast<double>(bench.iterations()));
}
// Arg 0: the host's guarded read of the name (a system call); arg 1: guarded
// reads as plain copies, as the runtime's guarded copy does them in the game.
BENCHMARK(lookup_of_another_file_through_the_redirect)->Arg(0)->Arg(1);

void reload_within_the_throttle(benchmark::State& bench) {
    Rig rig;
    SpinGuard guard(keycap_state_lock);
    for (auto _ : bench) reload_keycap_settings(*KEYCAP_STATE.state);
}
BENCHMARK(reload_within_the_throttle);

void reload_of_the_default_ini(benchmark::State& bench) {
    Rig rig;
    SpinGuard guard(keycap_state_lock);
    for (auto _ : bench) {
        bench.PauseTiming();
        rig.h.win.tick += KEYCAP_CHECK_INTERVAL_MS;
        rig.h.set_write_time("marlinox.ini", rig.h.win.tick);
        rig.h.win.debugger.clear();
        bench.ResumeTiming();
        reload_keycap_settings(*KEYCAP_STATE.state);
    }
}
BENCHMARK(reload_of_the_default_ini)->Unit(benchmark::kMicrosecond);

// A redirect's reload of a saved 1 MiB file (the default over and over),
// while another game thread takes keycap_state_lock over and over as the
// gauge redirect does: the longest that thread waited, at most 50 us (the
// counter longest_wait_us; beside it the waits over 50 us per reload, as a
// loaded machine can take the core from a thread that holds the lock, and
// one such wait then says nothing of the reload). The file is read and
// parsed with the lock let go.
void longest_wait_on_the_lock_during_a_reload_of_1_mib(benchmark::State& bench) {
    Rig rig;
    std::string big;
    while (big.size() + config::DEFAULT_INI.size() <= (1u << 20)) big += config::DEFAULT_INI;
    rig.h.put_file("marlinox.ini", big);
    constexpr std::size_t BUCKETS = 10000;  // whole microseconds; the last holds the rest
    std::vector<std::uint64_t> waits(BUCKETS, 0);
    std::atomic<bool> stop{false}, counting{false};
    std::atomic<std::int64_t> longest_ns{0};
    std::thread other([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const auto asked = std::chrono::steady_clock::now();
            keycap_state_lock.lock();
            const auto got = std::chrono::steady_clock::now();
            keycap_state_lock.unlock();
            if (!counting.load(std::memory_order_relaxed)) continue;
            const std::int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(got - asked).count();
            if (waited > longest_ns.load(std::memory_order_relaxed)) longest_ns.store(waited, std::memory_order_relaxed);
            ++waits[std::min<std::size_t>(static_cast<std::size_t>(waited / 1000), BUCKETS - 1)];
        }
    });
    counting.store(true);
    for (auto _ : bench) {
        rig.h.win.tick += KEYCAP_CHECK_INTERVAL_MS;
        rig.h.set_write_time("marlinox.ini", rig.h.win.tick);
        SpinGuard guard(keycap_state_lock);
        reload_keycap_settings(*KEYCAP_STATE.state);
    }
    stop.store(true);
    other.join();
    rig.h.win.debugger.clear();
    std::uint64_t total = 0, over = 0;
    for (std::size_t us = 0; us < BUCKETS; ++us) {
        total += waits[us];
        if (us >= 50) over += waits[us];
    }
    bench.counters["longest_wait_us"] = static_cast<double>(longest_ns.load()) / 1000.0;
    bench.counters["waits_over_50us_per_reload"] =
        static_cast<double>(over) / static_cast<double>(bench.iterations());
    bench.counters["takes_by_the_other_thread"] = static_cast<double>(total);
}
BENCHMARK(longest_wait_on_the_lock_during_a_reload_of_1_mib)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1 MiB save while the game plays: frames of 16 ms through the input
// update (the controls' slow steps and their reload among them) with a
// button list built on the same thread each frame, as a game thread that
// runs both does. Counters: worst_update_ms, the slowest input update (the
// controls' load of the save); worst_prompt_ms, the slowest button list;
// worst_frame_ms, the slowest frame of the two. With the file threads
// (threads:1) the key caps' read and parse of the save are the reader's, so
// worst_prompt_ms stays far under a millisecond and a frame holds at most
// the controls' own load: under 100 ms. Without them (threads:0: no thread
// function, or before the controls start) the key caps parse on the game's
// thread, and a frame whose prompt comes with the controls' check takes
// both. Between two frames the file threads get the time a real frame
// gives them.
void frame_gap_of_a_1_mib_save(benchmark::State& bench) {
    const bool threads = bench.range(0) != 0;
    std::optional<mx::testing::FileThreads> file_threads;
    if (threads) file_threads.emplace();
    controls::testing::EngineHarness h;
    testing::reset_keycap_records();
    standin::place_keycap_game_code(*h.image, h.image->base());
    settle_game_folder();
    h.win.tick = 10'000;
    h.put_file("marlinox.ini", std::string(config::DEFAULT_INI));
    h.put_file("input_icons_marlinox.gfx", "GFX\x2a" + std::string(12, '\0'));
    set_up_keycaps(h.image->base());
    standin::place_prompt_game(*h.image);
    if (!controls::testing::start_driven(h, std::string(config::DEFAULT_INI))) {
        bench.SkipWithError("the controls did not start");
        return;
    }
    // The default after sections of their own up to 1 MiB: the shape that
    // costs a parse the most per byte.
    std::string big;
    for (int i = 0; big.size() + config::DEFAULT_INI.size() + 64 < (1u << 20); ++i) big += "[s" + std::to_string(i) + "]\n";
    big += config::DEFAULT_INI;
    h.win.debugger.clear();
    double worst_ms = 0, worst_update_ms = 0, worst_prompt_ms = 0;
    std::uint64_t save = 0;
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    auto frame = [&] {
        const auto begun = std::chrono::steady_clock::now();
        controls::testing::game_frame(h);
        const double update_ms = since(begun);
        const auto prompt = std::chrono::steady_clock::now();
        (void)standin::enter_button_icon(h.image->base(), standin::BRANCH_BUTTON_ICONS_1, 0x3F);
        worst_prompt_ms = std::max(worst_prompt_ms, since(prompt));
        worst_update_ms = std::max(worst_update_ms, update_ms);
        worst_ms = std::max(worst_ms, since(begun));
        h.advance_ms(16);
        h.win.tick += 16;
        mx::testing::FileThreads::settle();
    };
    for (int f = 0; f < 80; ++f) frame();  // the start's first slow steps behind us
    worst_ms = worst_update_ms = worst_prompt_ms = 0;
    for (auto _ : bench) {
        h.put_file("marlinox.ini", big + "; save " + std::to_string(++save) + "\n");
        for (int f = 0; f < 80; ++f) frame();
    }
    std::size_t reads = 0;
    for (const std::string& line : h.win.debugger) reads += line.find("settings: marlinox.ini read") != std::string::npos;
    if (reads < static_cast<std::size_t>(bench.iterations())) bench.SkipWithError("the key caps did not read every save");
    bench.counters["worst_frame_ms"] = worst_ms;
    // The two parts apart: a frame in which both are at their worst (the
    // controls' check and the key caps' in the same game frame) takes their sum.
    bench.counters["worst_update_ms"] = worst_update_ms;
    bench.counters["worst_prompt_ms"] = worst_prompt_ms;
    h.win.debugger.clear();
    testing::reset_keycap_records();
}
BENCHMARK(frame_gap_of_a_1_mib_save)->ArgName("threads")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::keycaps
