// The weapon stages' share of the step: the wheel decision and the weapon
// stage of an ordinary frame (no request, ten keys held), a weapon key's
// frame (the slot rebuild over a full inventory, then the equip), and the
// slow step's slot refresh. Guarded reads are counted per iteration.

#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_count.h"
#include "controls/bindings/chain_step.h"
#include "controls/exchange/equip_capture.h"
#include "controls/modes/weapons.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/weapon_game.h"
#include "standin/host/fake_reads.h"

namespace mx::controls {
namespace {

using testing::CarriedItem;
using testing::EngineHarness;
using testing::WeaponGame;

WeaponGame* BENCH_GAME = nullptr;

__attribute__((ms_abi)) std::uint32_t bench_equip(std::uint64_t, const std::uint64_t* words, std::uint32_t,
                                                   const std::uint8_t*) {
    BENCH_GAME->take_in_hand({words[0], words[1]});
    return 1;
}

const char* INI =
    "[foot]\nA = JUMP\nB = SPRINT\nC = weapon:5\nD = DUCK\nE = ATTACK\nF = ENTER\nG = RELOAD\nH = COVER\n"
    "I = LOOT\nJ = MELEE_ATTACK\nK = weapon:next\n[wheel]\nA = ATTACK\n";

// 64 groups holding 40 items: five equipped long guns and 35 gadgets.
std::vector<CarriedItem> full_inventory() {
    std::vector<CarriedItem> items;
    for (std::uint32_t i = 0; i < 5; ++i) items.push_back({.hash = 0x100 + i, .hold_slots = {0, 4}});
    for (std::uint32_t i = 0; i < 35; ++i)
        items.push_back({.hash = GADGET_HASHES[i % 3], .hold_slots = {0}, .equipped = false});
    return items;
}

struct Bench {
    EngineHarness h;
    WeaponGame g{*h.image};
    Bench() {
        h.start_with(INI);
        h.game.set_player(true);
        g.build(full_inventory(), 64);
        BENCH_GAME = &g;
        h.image->place_function(EQUIP_RVA, &bench_equip);
        h.state().weapons_on = 1;
        EQUIP_CAPTURE.hook_installed.store(1);
        standin::bind_fake_reads(standin::FakeRead::PlainCopy);
    }
    ~Bench() { EQUIP_CAPTURE.hook_installed.store(0); }
    void reads_per_iteration(benchmark::State& state, std::uint64_t before) {
        state.counters["guarded_reads_per_iter"] =
            static_cast<double>(standin::GUARDED_READS.load() - before) / static_cast<double>(state.iterations());
    }
};

// Under 1 us of the 20 us step, no allocation once warm.
void wheel_and_weapon_stage_without_request(benchmark::State& state) {
    Bench b;
    // On foot with ten keys held: the frame as the step's stages hand it on.
    // Held since the step before, so C's weapon:5 is no new press.
    b.h.game.hold({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'});
    b.h.frame_at(99'984);
    const StepTrace t = b.h.frame_at(100'000);
    const DownKeys& keys = t.down_keys;
    ControlsState& s = b.h.state();
    const std::uint64_t base = b.h.image->base();
    if (!s.outputs.weapon_requests.empty()) {
        state.SkipWithError("a weapon request in the step");
        return;
    }
    const Step step{100'000, base};
    const std::uint64_t reads = standin::GUARDED_READS.load();
    bench::AllocationCount count(state);
    for (auto _ : state) {
        // 10e, bindings/: the wheel along the chain.
        const bool wheel_layer = held_key_opens_wheel(s, s, keys);
        // 10e' and 14a, modes/: the wheel noted, no request.
        const WheelStep wheel = note_wheel(step, wheel_layer, s);
        handle_weapon_requests(step, s, s, WeaponRequestsView(s.outputs.weapon_requests), s, s, s.run_log);
        benchmark::DoNotOptimize(wheel);
    }
    b.reads_per_iteration(state, reads);
}
BENCHMARK(wheel_and_weapon_stage_without_request);

// Under 50 us: the rebuild over 64 groups holding 40 items, then the equip.
void weapon_key_frame(benchmark::State& state) {
    Bench b;
    ControlsState& s = b.h.state();
    const std::uint64_t base = b.h.image->base();
    // C's weapon:5 pressed: the step's request, which the step handles once.
    b.h.game.hold({'C'});
    b.h.frame_at(100'000);
    if (s.outputs.weapon_requests.size() != 1) {
        state.SkipWithError("no weapon request in the step");
        return;
    }
    s.run_log.buffer.clear();
    const std::uint64_t reads = standin::GUARDED_READS.load();
    std::uint64_t now = 100'000;
    for (auto _ : state) {
        const Step step{++now, base};
        // 14a, modes/: the request.
        handle_weapon_requests(step, s, s, WeaponRequestsView(s.outputs.weapon_requests), s, s, s.run_log);
        if (s.run_log.buffer.size() > 1 << 16) s.run_log.buffer.clear();
    }
    b.reads_per_iteration(state, reads);
}
BENCHMARK(weapon_key_frame);

// Under 50 us: the slow step's rescan on foot.
void slow_step_weapon_refresh(benchmark::State& state) {
    Bench b;
    ControlsState& s = b.h.state();
    s.last_state = "foot";
    const std::uint64_t base = b.h.image->base();
    const std::uint64_t reads = standin::GUARDED_READS.load();
    std::uint64_t now = 100'000;
    for (auto _ : state) {
        now += WEAPON_SCAN_INTERVAL_MS;
        refresh_weapon_slots(SlowStep{.now_ms = now, .game_base = base}, s, s, s, s.run_log);
    }
    b.reads_per_iteration(state, reads);
}
BENCHMARK(slow_step_weapon_refresh);

// The hostile inventory: 1,024 groups of 16 live entries whose items lie in
// memory given back to the system, read with the kernel's copy (a failed
// read faults there as under Wine). The scan stops after its failed reads.
void hostile_inventory_scan(benchmark::State& state) {
    standin::bind_fake_reads(standin::FakeRead::KernelCopy);
    WeaponGame g;
    g.build({}, 1024);
    g.fill_free_entries(WeaponGame::released_memory());
    const std::uint64_t reads = standin::GUARDED_READS.load();
    for (auto _ : state) {
        const WeaponScan scan = scan_weapon_inventory(g.base());
        if (!scan.cut) state.SkipWithError("the scan did not stop");
        benchmark::DoNotOptimize(scan.records.size());
    }
    state.counters["guarded_reads_per_iter"] =
        static_cast<double>(standin::GUARDED_READS.load() - reads) / static_cast<double>(state.iterations());
    reset_wrapper_cells_for_test();
}
BENCHMARK(hostile_inventory_scan);

}  // namespace
}  // namespace mx::controls
