// The diagnostics' share of the per-frame step: idle (no probe, record,
// snap list or recording) under 0.5 us; a recording step with an unchanged
// picture, ten keys down and five nonzero actions under 3 us, no allocation
// once warm and no flush; the contexts check over 858 entries and 1,000
// active mappings under 1 ms.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "controls/bench/allocation_count.h"
#include "controls/bindings/evaluation.h"
#include "controls/diagnostics/key_summaries.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/diagnostics/timeline.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using bench::AllocationCount;
using testing::EngineHarness;

// One frame supplies the step, chain, route and presses, and every pass hands the same ones to the
// four diagnostics calls, so the passes differ in nothing but what the calls themselves change.
void diagnostics_idle(benchmark::State& state) {
    EngineHarness h;
    h.start();
    h.use_plain_copy_reads();
    const StepTrace t = h.frame();
    const Step& step = *t.step;
    const ChainStep& chain = *t.chain;
    const MouseRoute& route = *t.route;
    const GameView& game = *t.game;
    ControlsState& s = h.state();
    AllocationCount count(state);
    for (auto _ : state) {
        const NewPressesView presses = t.evaluation->new_presses;
        write_learn_lines(step, s, s, game, chain, presses, s, t.down_keys, s.run_log);
        write_down_lines(step, game, *t.chain, presses, s.run_log);
        record_pressed_keys(step, game, presses, s);
        write_step_diagnostics(step, s, s, game, chain, route, presses, s, t.down_keys, s.run_log);
    }
}
BENCHMARK(diagnostics_idle);

void recording_step_unchanged_picture(benchmark::State& state) {
    EngineHarness h;
    h.start();
    h.use_plain_copy_reads();
    const StepTrace t = h.frame();
    const Step& step = *t.step;
    ControlsState& s = h.state();
    DownKeys keys = t.down_keys;
    // Adds A to J to a copy of the frame's keys; the trace keeps its own list.
    for (config::KeyCode k = 'A'; k < 'A' + 10; ++k) keys.push_back(k);
    // Indices 0x31 to 0x35 are the five nonzero actions.
    for (config::ActionIndex a = 0x31; a < 0x36; ++a) s.previous_values.insert_or_assign(a, 0.5f);
    std::uintptr_t file = reinterpret_cast<std::uintptr_t>(
        mx::testing::FakeWindows::create_file(u"C:\\game\\marlinox-timeline-1.txt", 0, 0, nullptr, 2, 0, nullptr));
    s.timeline = Timeline{};
    // file_ticket and opening stay 0, which marks this handle as the open file: the text has no
    // create by the file writer to wait for.
    s.timeline->file = file;
    s.timeline->contexts_ms = ~0ull >> 1;  // the periodic check is measured on its own
    auto diagnostics = [&] {
        write_step_diagnostics(step, s, s, *t.game, *t.chain, *t.route, t.evaluation->new_presses, s, keys, s.run_log);
    };
    // last_line is empty in a new Timeline, so this call has a picture to write and warms the kept
    // strings and name maps. It must come before the flush mark and the allocation count, or the
    // first picture's cost would be counted with the unchanged ones.
    diagnostics();  // the first picture line
    const std::size_t flushes = h.win.flushed.size();
    AllocationCount count(state);
    for (auto _ : state) diagnostics();
    state.counters["flushes"] = static_cast<double>(h.win.flushed.size() - flushes);
}
BENCHMARK(recording_step_unchanged_picture);

void contexts_check_858_entries(benchmark::State& state) {
    EngineHarness h;
    h.start();
    h.use_plain_copy_reads();
    ControlsState& s = h.state();
    constexpr std::size_t ENTRIES = 858, MAPPINGS = 1000;
    std::vector<std::uint8_t> entries(352 * ENTRIES);
    std::vector<std::vector<std::uint8_t>> mappings(MAPPINGS, std::vector<std::uint8_t>(72));
    std::vector<std::vector<std::uint64_t>> lists(ENTRIES);
    for (std::size_t m = 0; m < MAPPINGS; ++m) {
        // 40 distinct context values from 0x1000 to 0x1270, each shared by 25 of the 1000
        // mappings.
        std::uint64_t context = 0x1000 + 16 * (m % 40);
        std::memcpy(mappings[m].data() + 8, &context, 8);
        mappings[m][65] = 1;
        // 1000 mappings over 858 entries: the first 142 entries get two, the others one.
        lists[m % ENTRIES].push_back(reinterpret_cast<std::uint64_t>(mappings[m].data()));
    }
    // The list addresses are taken only now, since a push_back can move a list's storage. From
    // here on lists, mappings and entries must not be resized, because the table holds plain
    // addresses into them.
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        std::uint32_t n = static_cast<std::uint32_t>(lists[i].size());
        std::uint64_t p = reinterpret_cast<std::uint64_t>(lists[i].data());
        std::uint32_t hash = s.action_table[i];
        std::memcpy(entries.data() + 352 * i + 4, &n, 4);
        std::memcpy(entries.data() + 352 * i + 8, &p, 8);
        std::memcpy(entries.data() + 352 * i + 296, &hash, 4);
    }
    // The check is given only the image base, so the entry count and the table's address are
    // placed at their offsets inside the image.
    h.image->place<std::uint32_t>(0xAB77BD4, ENTRIES);
    h.image->place<std::uint64_t>(0xAB77BD8, reinterpret_cast<std::uint64_t>(entries.data()));
    Timeline timeline;
    String text;
    for (auto _ : state) {
        timeline.contexts_hash = 0;  // a line every time: the whole cost
        // Emptied in each pass, so that the text of one check does not carry over into the next.
        text.clear();
        check_timeline_contexts(s, timeline, h.image->base(), 1000, text);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(contexts_check_858_entries)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::controls
