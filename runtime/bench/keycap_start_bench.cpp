#include <benchmark/benchmark.h>

#include <string>

#include "default_ini.h"
#include "runtime/tests/keycap_start_fixture.h"

// The key caps' start-up pieces that run again later: the UI file lookup
// redirect (every UI file the game opens) and the settings reload (every
// key-cap redirect, under keycap_state_lock). None runs in the per-frame
// step. Targets: the redirect adds under 100 ns to a lookup of another file;
// a throttled reload under 50 ns; a re-read of the default marlinox.ini with
// the icon remap and the pad-glyph table under 2 ms.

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

}  // namespace
}  // namespace mx::keycaps
