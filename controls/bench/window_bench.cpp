// The raw-input thread's and the game window's own costs (outside the
// per-frame step): one record read, one ordinary message through the window
// procedure with the cursor policy, the mouse's messages in play and in a
// menu, and stage 3c's share of the step once everything is installed.

#include <benchmark/benchmark.h>

#include "controls/bench/allocation_count.h"
#include "controls/engine/controls_state.h"
#include "controls/input/raw_input.h"
#include "controls/input/window_hook_install.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_user32.h"

namespace mx::controls {
namespace {

using mx::controls::bench::AllocationCount;
using testing::FakeUser32;
using namespace win_window;

// The cheapest a read call can be: one relative record copied out.
std::uint32_t MX_WINAPI read_one_record(win::Handle, std::uint32_t, void* data, std::uint32_t*, std::uint32_t) {
    auto* record = static_cast<unsigned char*>(data);
    std::int32_t dx = 3, dy = -2;
    __builtin_memcpy(record + RAW_OFFSET_LAST_X, &dx, 4);
    __builtin_memcpy(record + RAW_OFFSET_LAST_Y, &dy, 4);
    return RAW_MOUSE_RECORD_SIZE;
}

LResult MX_WINAPI previous_procedure(WindowProc, win::Handle, std::uint32_t, WParam, LParam) { return 0; }

// The read call alone, for the reader's cost beyond it.
void raw_read_call_alone(benchmark::State& state) {
    alignas(8) unsigned char record[64];
    std::uint32_t size = 64;
    auto read = &read_one_record;
    benchmark::DoNotOptimize(read);
    for (auto _ : state) {
        __builtin_memset(record, 0, sizeof record);
        benchmark::DoNotOptimize(read(nullptr, RID_INPUT, record, &size, RAW_HEADER_SIZE));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(raw_read_call_alone);

// Target: under 100 ns beyond the read call, no allocation.
void read_raw_mouse_input_relative_record(benchmark::State& state) {
    mx::testing::FakeWindows win;
    FakeUser32 user;
    MOUSE_EXCHANGE.raw_read_fn.store(reinterpret_cast<std::uintptr_t>(&read_one_record));
    AllocationCount allocations(state);
    for (auto _ : state) read_raw_mouse_input(0x100);
    benchmark::DoNotOptimize(MOUSE_EXCHANGE.motion.load());
}
BENCHMARK(read_raw_mouse_input_relative_record);

// The steady state of play: the window focused, the cursor hidden and the
// own pin in place.
void steady_play() {
    FakeUser32::set(WINDOW_CELLS.call_window_proc, &previous_procedure);
    MOUSE_EXCHANGE.focus.store(1);
    MOUSE_EXCHANGE.captured.store(1);
    confine_cursor_now.store(1);
    testing::send(0x974B);
}

// An ordinary message in the steady state of play: target under 500 ns
// beyond the previous procedure, no allocation.
void game_window_proc_ordinary_message(benchmark::State& state) {
    mx::testing::FakeWindows win;
    FakeUser32 user;
    steady_play();
    AllocationCount allocations(state);
    for (auto _ : state) benchmark::DoNotOptimize(testing::send(0x100, 0x41, 0));
    state.counters["clip_changes"] = static_cast<double>(user.clip_calls.size());
}
BENCHMARK(game_window_proc_ordinary_message);

// Where the cursor can move, so that the mouse brings the window its
// messages (a cursor pinned 1 x 1 brings none under Wine): hidden but not
// held in play (confine_cursor off), or a menu's arrow shown and confined.
void free_cursor(bool arrow) {
    FakeUser32::set(WINDOW_CELLS.call_window_proc, &previous_procedure);
    MOUSE_EXCHANGE.focus.store(1);
    MOUSE_EXCHANGE.captured.store(arrow ? 0 : 1);
    MOUSE_EXCHANGE.menu_cursor_on.store(arrow ? 1 : 0);
    confine_cursor_now.store(arrow ? 1 : 0);
    testing::send(0x974B);
}

// The clock the procedure reads, counted: between the policy's runs a
// message costs one reading.
std::uint64_t clock_reads = 0;
std::int64_t clock_step = 0;  // counts each reading moves the clock on
win::Bool MX_WINAPI counted_clock(std::int64_t* count) {
    ++clock_reads;
    mx::testing::FakeWindows::current->performance_counter += clock_step;
    *count = mx::testing::FakeWindows::current->performance_counter;
    return 1;
}

// The messages a fast mouse brings (a set-cursor before each move), in
// play with the cursor hidden but not held (arrow 0) or in a menu with the
// arrow (arrow 1), with the clock standing still between the policy's runs:
// no system query, one cursor call per set-cursor and one clock reading per
// message. Under Wine each query is a server round trip, so the counters
// are what the game window's thread pays there.
void game_window_proc_mouse_motion(benchmark::State& state) {
    mx::testing::FakeWindows win;
    FakeUser32 user;
    free_cursor(state.range(1) != 0);
    mx::testing::FakeWindows::set(RequiredFn::QueryPerformanceCounter, &counted_clock);
    clock_reads = 0;
    clock_step = 0;
    user.queries = 0;
    user.set_cursor_calls = 0;
    const bool set_cursor = state.range(0) != 0;
    AllocationCount allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(set_cursor ? testing::send(0x20, testing::GAME_WINDOW, 1 | 0x200 << 16)
                                            : testing::send(0x200, 0, 0x00100010));
    const double n = static_cast<double>(state.iterations());
    state.counters["queries_per_message"] = static_cast<double>(user.queries) / n;
    state.counters["cursor_calls_per_message"] = static_cast<double>(user.set_cursor_calls) / n;
    state.counters["clock_reads_per_message"] = static_cast<double>(clock_reads) / n;
}
BENCHMARK(game_window_proc_mouse_motion)->ArgNames({"set_cursor", "arrow"})->ArgsProduct({{0, 1}, {0, 1}});

// A mouse at 1 kHz in a menu with the arrow: one move a millisecond, so
// every hundredth runs the policy. The mean per message with those runs in,
// and the system queries they make, spread over the messages; target under
// 10 us a move under Wine, where each query is a server round trip of a few
// microseconds, so under 0.1 queries a message.
void game_window_proc_moves_at_1khz_in_a_menu(benchmark::State& state) {
    mx::testing::FakeWindows win;
    FakeUser32 user;
    free_cursor(true);
    mx::testing::FakeWindows::set(RequiredFn::QueryPerformanceCounter, &counted_clock);
    clock_reads = 0;
    clock_step = win.performance_frequency / 1000;  // each message's reading a millisecond on
    user.queries = 0;
    AllocationCount allocations(state);
    for (auto _ : state) benchmark::DoNotOptimize(testing::send(0x200, 0, 0x00100010));
    clock_step = 0;
    const double n = static_cast<double>(state.iterations());
    state.counters["queries_per_message"] = static_cast<double>(user.queries) / n;
    state.counters["clip_changes"] = static_cast<double>(user.clip_calls.size());
}
BENCHMARK(game_window_proc_moves_at_1khz_in_a_menu);

// Stage 3c once the window is hooked and the thread started: target under 50 ns.
void window_hooks_once_installed(benchmark::State& state) {
    testing::EngineHarness h;
    if (!h.start_with("[mouse]\ncamera = native\n")) {
        state.SkipWithError("the controls did not start");
        return;
    }
    FakeUser32 user;
    new (&WINDOW_HOOK) WindowHook{};  // nothing subclassed yet
    // The first focused step hooks the game's window and starts the thread.
    const bool focus = h.frame_at(1000).pointer->focus;
    if (user.procedure_sets.size() != 1 || user.thread_bodies.size() != 1) {
        state.SkipWithError("the first step did not hook the window");
        return;
    }
    MOUSE_EXCHANGE.raw_thread_status.store(static_cast<std::uint8_t>(RawThreadStatus::Active));
    ControlsState& controls = h.state();
    for (auto _ : state) {
        install_window_hooks(controls, focus, WINDOW_HOOK.game_window.load(std::memory_order_relaxed));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(window_hooks_once_installed);

}  // namespace
}  // namespace mx::controls
