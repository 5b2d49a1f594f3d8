// What the camera and mapping redirects add to the game's own call, inside
// the camera update and the mapping walks (outside the per-frame step), with
// guarded reads through the host's read primitive (a copying read).

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <memory>

#include "controls/config/model.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/hooks/redirect_entries.h"
#include "controls/hooks/replacements.h"
#include "controls/tests/engine_harness.h"
#include "host/win/win_cells.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

win::Bool MX_WINAPI copying_read(win::Handle, const void* address, void* buffer, std::size_t n, std::size_t* done) {
    std::memcpy(buffer, address, n);
    if (done) *done = n;
    return 1;
}

MX_GAME_ABI void game_look(std::uint64_t obj) { benchmark::DoNotOptimize(obj); }
MX_GAME_ABI void game_auto_center(std::uint64_t camera, std::uint8_t) { benchmark::DoNotOptimize(camera); }
MX_GAME_ABI std::uint64_t game_lookup(std::uint64_t a, std::uint64_t, const std::uint32_t*) { return a; }

struct alignas(64) GameObject {
    std::uint8_t bytes[0x1000] = {};
    std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(bytes); }
};

struct Started {
    EngineHarness h;
    Started() {
        h.set_ms(100'000);
        (void)h.start();
        mx::testing::FakeWindows::set(MEMORY_READ_CELLS.read_process_memory, &copying_read);
        FRAME_DRIVER.frame_callback = nullptr;  // the fallback rule's step aside: it is the frame's cost
        h.image->place_function(0xE4E3D0, &game_look);
        h.image->place_function(0xB69900, &game_auto_center);
        h.image->place_function(0x5091FF0, &game_lookup);
    }
};

using LookFn = void MX_GAME_ABI (*)(std::uint64_t);

// The stock look function alone, for the difference.
void BM_stock_look(benchmark::State& state) {
    Started s;
    auto object = std::make_unique<GameObject>();
    auto stock = reinterpret_cast<LookFn>(replacement_target(Replacement::Look));
    for (auto _ : state) stock(object->address());
}
BENCHMARK(BM_stock_look);

// A camera update that takes fresh motion and turns the camera.
void BM_intercept_look(benchmark::State& state) {
    Started s;
    auto object = std::make_unique<GameObject>();
    float one = 1.0f;
    std::memcpy(object->bytes + 0x30, &one, 4);
    std::memcpy(object->bytes + 0x34, &one, 4);
    MouseExchange& m = MOUSE_EXCHANGE;
    m.native_look.store(1);
    m.no_coast.store(1);
    m.look_scale.store(std::bit_cast<std::uint32_t>(0.01f));
    m.vertical_scale.store(std::bit_cast<std::uint32_t>(1.0f));
    auto look = reinterpret_cast<LookFn>(replacement_address(Replacement::Look));
    for (auto _ : state) {
        m.motion.store(0x0000000300000005);
        look(object->address());
    }
    state.counters["guarded_reads_per_call"] = 3;  // frame word, look header, ramp
}
BENCHMARK(BM_intercept_look);

using AutoCenterFn = void MX_GAME_ABI (*)(std::uint64_t, std::uint8_t);

void BM_stock_auto_center(benchmark::State& state) {
    Started s;
    auto camera = std::make_unique<GameObject>();
    auto stock = reinterpret_cast<AutoCenterFn>(replacement_target(Replacement::HoldVehicleCamera));
    for (auto _ : state) stock(camera->address(), 0);
}
BENCHMARK(BM_stock_auto_center);

// The camera held: its angles read, the game's update, the angles put back.
void BM_hold_vehicle_camera(benchmark::State& state) {
    Started s;
    auto objects = std::make_unique<GameObject[]>(3);
    std::uint64_t heading = objects[1].address(), second = objects[2].address();
    std::uint64_t pointers[3] = {heading, heading + 4, second};
    std::memcpy(objects[0].bytes + 0xD8, pointers, sizeof pointers);
    MOUSE_EXCHANGE.vehicle_hold.store(1);
    MOUSE_EXCHANGE.auto_center.store(static_cast<std::uint8_t>(config::AutoCenterMode::Off));
    auto hold = reinterpret_cast<AutoCenterFn>(replacement_address(Replacement::HoldVehicleCamera));
    for (auto _ : state) hold(objects[0].address(), 0);
    state.counters["guarded_reads_per_call"] = 3;  // the pointers, heading, pitch
}
BENCHMARK(BM_hold_vehicle_camera);

using LookupFn = std::uint64_t MX_GAME_ABI (*)(std::uint64_t, std::uint64_t, const std::uint32_t*, std::uint64_t,
                                               std::uint64_t);

void BM_stock_mapping_lookup(benchmark::State& state) {
    Started s;
    auto stock = reinterpret_cast<std::uint64_t MX_GAME_ABI (*)(std::uint64_t, std::uint64_t, const std::uint32_t*)>(
        replacement_target(Replacement::CatchHiddenMappingStub));
    const std::uint32_t id = 0x3000;
    for (auto _ : state) benchmark::DoNotOptimize(stock(1, 2, &id));
}
BENCHMARK(BM_stock_mapping_lookup);

// A lookup from one of the ten sites that are not the two walks: passed on
// before the id is read.
void BM_catch_pass_through(benchmark::State& state) {
    Started s;
    const std::uint32_t id = 0x3000;
    std::uint64_t other_site_return = s.h.image->base() + 0xEEB022 + 5;
    for (auto _ : state) benchmark::DoNotOptimize(mx_catch_hidden_mapping(1, 2, &id, other_site_return, 0));
    state.counters["guarded_reads_per_call"] = 0;
}
BENCHMARK(BM_catch_pass_through);

}  // namespace
}  // namespace mx::controls
