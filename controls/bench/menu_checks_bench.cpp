// The in-game menus' stages (9: menu pointer keys; 10: menu checks, key
// removals, dialog check; 11: radio mode, layer hashes, first values) on the
// engine harness with the default marlinox.ini in a car, guarded reads as
// plain copies; "reads" is guarded reads per iteration.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "controls/bench/allocation_count.h"
#include "controls/menus/menu_checks.h"
#include "controls/menus/menu_pointer_keys.h"
#include "controls/game/mapping_probes.h"
#include "controls/tests/harness_menus.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;
using namespace menu_actions;
using testing::DialogScreen;
using testing::MenusRig;

struct Rig : MenusRig {
    StepTrace t;
    std::uint64_t now = 0;
    DownKeys keys;
    Rig() {
        h.use_plain_copy_reads();
        in_car();
        car_menu_up();
        mark({GAME_MENU_TAB_LEFT, GAME_MENU_ACCEPT, VEH_ACCELERATE});
        hold({0x51, 0x09, 0x57});
        t = step(1000);
        now = 1000;
        keys = t.down_keys;
    }
    void stages() {
        ControlsState& s = state();
        const Step at{now, h.image->base()};
        // menus/
        const MenuPointerStep menu_pointer = choose_menu_pointer(s, s, *t.pointer, *t.device, *t.game, t.map->open);
        run_menu_pointer_keys(at, s, s, menu_pointer, s, s, keys);
        warn_if_mapping_lookup_refused(s.logged_once, s.run_log);
        const MenuStep menu = run_menu_checks(at, s, s, *t.pointer, t.phone->nav, *t.game, t.minigame->right_stick_mode, s,
                                              keys);
        run_radio_and_layers(s, menu, t.meter_level->level, t.layers->names, t.held->names, t.held->chain, s, s, s, keys);
    }
    std::uint64_t reads() const { return h.game.reads; }
};

void report_reads(benchmark::State& state, std::uint64_t reads) {
    state.counters["reads"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}

// The three stages' share of a step between two checks.
void BM_menu_stages_no_check_due(benchmark::State& st) {
    Rig r;
    r.now = 1001;  // the step at 1000 checked; the next is due at 1080
    r.state().previous_down_keys.insert(0x51);
    const std::uint64_t reads = r.reads();
    {
        AllocationCount allocations(st);
        for (auto _ : st) {
            r.state().outputs.clear();
            r.stages();
            benchmark::DoNotOptimize(r.keys);
        }
    }
    report_reads(st, r.reads() - reads);
}
BENCHMARK(BM_menu_stages_no_check_due);

void BM_find_action_mappings(benchmark::State& st) {
    Rig r;
    const std::uint64_t reads = r.reads();
    {
        AllocationCount allocations(st);
        for (auto _ : st) benchmark::DoNotOptimize(find_action_mappings(r.base(), GAME_MENU_TAB_LEFT));
    }
    report_reads(st, r.reads() - reads);
}
BENCHMARK(BM_find_action_mappings);

// A step whose menu check is due: the screen search and, in a car with the
// menu up, the seven probes (two accelerate, two tab, three accept).
void BM_menu_check_step(benchmark::State& st) {
    Rig r;
    r.mark(VEH_ACCELERATE, false);  // both accelerate actions probed
    r.mark(GAME_MENU_TAB_LEFT, false);
    r.mark(GAME_MENU_ACCEPT, false);
    const std::uint64_t reads = r.reads();
    {
        AllocationCount allocations(st);
        for (auto _ : st) {
            r.state().menu_next_check_ms = 0;
            r.state().outputs.clear();
            r.stages();
            benchmark::DoNotOptimize(r.keys);
        }
    }
    report_reads(st, r.reads() - reads);
}
BENCHMARK(BM_menu_check_step);

// The dialog test at its worst: sixteen remembered systems, each failing
// only at the last link.
void BM_dialog_test_worst(benchmark::State& st) {
    Rig r;
    r.on_foot();
    r.mark(GAME_MENU_ACCEPT);
    struct Sixteen {
        DialogScreen* d[16];
    } all{};
    for (std::size_t i = 0; i < 16; ++i) {
        all.d[i] = new DialogScreen(r.base());
        all.d[i]->visible(all.d[i]->h, 0x631B068);  // not the list class
        all.d[i]->remember(i);
    }
    const std::uint64_t reads = r.reads();
    for (auto _ : st) benchmark::DoNotOptimize(dialog_screen_up(r.base()));
    report_reads(st, r.reads() - reads);
    for (DialogScreen* d : all.d) delete d;
}
BENCHMARK(BM_dialog_test_worst);

}  // namespace
}  // namespace mx::controls
