// What the action-value, pressed-bit and pad redirects add to the game's own
// call: 64 overrides published, the 858-entry key table built, guarded reads
// through the host's plain-copy read primitive and counted per call.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <memory>

#include "controls/bench/allocation_count.h"
#include "controls/bindings/key_tables.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/hooks/replacements.h"
#include "controls/hooks/value_redirects.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeInputMapper;

MX_GAME_ABI std::uint64_t stock_read(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t key) {
    std::uint64_t record;
    std::memcpy(&record, reinterpret_cast<const void*>(key + 8), 8);
    return record;
}
bool g_game_pressed = false;
MX_GAME_ABI bool stock_pressed(std::uint64_t) { return g_game_pressed; }
MX_GAME_ABI void stock_pad(std::uint64_t pad, std::uint64_t, float) { benchmark::DoNotOptimize(pad); }

std::uint16_t id_of(ActionIndex a) { return static_cast<std::uint16_t>(a + 1); }

struct Published {
    EngineHarness h;
    std::unique_ptr<FakeInputMapper> mapper;
    KeyTablesGroup tables;
    Published() {
        h.set_ms(100'000);
        (void)h.start();
        h.use_plain_copy_reads();
        h.game.record_calls = false;
        FRAME_DRIVER.frame_callback = nullptr;  // the fallback rule's step is the frame's cost, not the read's
        mapper = std::make_unique<FakeInputMapper>(*h.image);
        for (ActionIndex a = 0; a < ACTION_COUNT; ++a) {
            mapper->add_action(a, id_of(a));
            auto* o = mapper->object_bytes(id_of(a));
            o[0x158] = 0x2;
            o[0x115] = 1;
        }
        h.image->place_function(0x4DB8680, &stock_read);
        h.image->place_function(0x7CCB90, &stock_pressed);
        for (std::uint32_t rva : {0x439EEB0u, 0x439EEF0u, 0x1FEC90u, 0x20CD2B0u}) h.image->place_function(rva, &stock_pad);
        refresh_key_tables(tables, "foot", 0, ActionLookup::read(h.image->base()), ACTION_READ_WATCH);
        publish_override_buffer(ACTION_OVERRIDES, OVERRIDE_CAPACITY, [&](ActionOverride& o, std::uint32_t i) {
            o.key.store(key(100 + i));
            o.action.store(100 + i);
            o.value.store(std::bit_cast<std::uint32_t>(1.0f));
            o.previous.store(0);
            o.history_len.store(2);
        });
        mapper->block(id_of(100 + OVERRIDE_CAPACITY - 1)).value = 0.5f;
    }
    std::uint64_t key(ActionIndex a) const { return mapper->key_of(id_of(a)); }
    std::uint64_t object(ActionIndex a) const { return mapper->object_address(id_of(a)); }
};

// The loop, with the allocations and the guarded reads it made per call.
template <class Body>
void measured(benchmark::State& state, Published& p, Body&& body) {
    mx::controls::bench::AllocationCount allocations(state);
    const std::uint64_t before = p.h.game.reads;
    for (auto _ : state) body();
    state.counters["guarded_reads_per_call"] =
        static_cast<double>(p.h.game.reads - before) / static_cast<double>(state.iterations());
}

constexpr ActionIndex LAST_OVERRIDE = 100 + OVERRIDE_CAPACITY - 1;
constexpr ActionIndex NO_OVERRIDE = 700;

using ReadFn = std::uint64_t MX_GAME_ABI (*)(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);

// The stock read alone, for the difference.
void BM_stock_action_value(benchmark::State& state) {
    Published p;
    auto stock = reinterpret_cast<ReadFn>(replacement_target(Replacement::ActionValueStub));
    const std::uint64_t key = p.key(LAST_OVERRIDE);
    for (auto _ : state) benchmark::DoNotOptimize(stock(0, 0, 0, key));
}
BENCHMARK(BM_stock_action_value);

// Main site, the arg picks the key: 0 a hit on the last of 64 overrides, 1 a miss.
void BM_intercept_action_value(benchmark::State& state) {
    Published p;
    ACTION_READ_WATCH.flags.store(READ_WATCH_ALL);
    const std::uint64_t key = p.key(state.range(0) == 0 ? LAST_OVERRIDE : NO_OVERRIDE);
    measured(state, p, [&] { benchmark::DoNotOptimize(mx_intercept_action_value(0, 0, 0, key)); });
}
BENCHMARK(BM_intercept_action_value)->Arg(0)->Arg(1);

void BM_intercept_action_value_b(benchmark::State& state) {
    Published p;
    const std::uint64_t key = p.key(state.range(0) == 0 ? LAST_OVERRIDE : NO_OVERRIDE);
    measured(state, p, [&] { benchmark::DoNotOptimize(mx_intercept_action_value_b(0, 0, 0, key)); });
}
BENCHMARK(BM_intercept_action_value_b)->Arg(0)->Arg(1);

// The arg: 0 the game's own press (key table, pressure check), 1 not pressed
// with an override that presses (object bytes, override scan), 2 not pressed, no override.
void BM_intercept_pressed_bit(benchmark::State& state) {
    Published p;
    const std::uint64_t object = p.object(state.range(0) == 2 ? NO_OVERRIDE : LAST_OVERRIDE);
    g_game_pressed = state.range(0) == 0;
    measured(state, p, [&] { benchmark::DoNotOptimize(mx_intercept_pressed_bit(object)); });
}
BENCHMARK(BM_intercept_pressed_bit)->Arg(0)->Arg(1)->Arg(2);

using ButtonFn = void MX_GAME_ABI (*)(std::uint64_t, std::uint32_t, std::uint32_t);
using TriggerFn = void MX_GAME_ABI (*)(std::uint64_t, std::uint64_t, float);
using StickFn = void MX_GAME_ABI (*)(std::uint64_t, float, float);

void BM_stock_pad_read(benchmark::State& state) {
    Published p;
    auto stock = reinterpret_cast<TriggerFn>(replacement_target(Replacement::LeftTrigger));
    for (auto _ : state) stock(1, 2, 0.3f);
}
BENCHMARK(BM_stock_pad_read);

void BM_intercept_pad_button(benchmark::State& state) {
    Published p;
    PAD_OVERRIDES.host_keyboard_filter.store(1);
    PAD_OVERRIDES.button_bits.store(1u << 3);
    auto fn = reinterpret_cast<ButtonFn>(replacement_address(Replacement::PadButton));
    measured(state, p, [&] { fn(1, 3, 1); });
}
BENCHMARK(BM_intercept_pad_button);

void BM_intercept_trigger(benchmark::State& state) {
    Published p;
    PAD_OVERRIDES.left_trigger.store(0.8f);
    auto fn = reinterpret_cast<TriggerFn>(replacement_address(Replacement::LeftTrigger));
    measured(state, p, [&] { fn(1, 2, 0.3f); });
}
BENCHMARK(BM_intercept_trigger);

// The second stick with the input update alive: its rule reads the clock.
void BM_intercept_second_stick(benchmark::State& state) {
    Published p;
    FRAME_DRIVER.frame_callback.store(+[] {});
    FRAME_DRIVER.input_update_us.store(~0ull >> 1);  // always recent
    PAD_OVERRIDES.right_stick_owned.store(1);
    auto fn = reinterpret_cast<StickFn>(replacement_address(Replacement::SecondStick));
    measured(state, p, [&] { fn(1, 0.2f, 0.7f); });
}
BENCHMARK(BM_intercept_second_stick);

// One rebuild of the key tables from 858 action objects (a state change).
void BM_key_table_rebuild(benchmark::State& state) {
    Published p;
    const ActionLookup lookup = ActionLookup::read(p.h.image->base());
    const char* states[2] = {"menu", "foot"};
    unsigned n = 0;
    measured(state, p, [&] { refresh_key_tables(p.tables, states[n++ & 1], 0, lookup, ACTION_READ_WATCH); });
    state.counters["actions"] = static_cast<double>(ACTION_READ_WATCH.counts[ACTION_READ_WATCH.current.load()].load());
}
BENCHMARK(BM_key_table_rebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::controls
