// The game's frames on a disk that another program keeps busy: each flush
// takes 100 ms and each write 2 ms. One iteration is a second of play at
// 16 ms a frame: the slow steps' run-log flushes, an F11 dump, an F8
// recording started and stopped, and a save of marlinox.ini that the next
// check reloads. The counter worst_frame_ms is the slowest frame's wall
// time: with the file writer (writer:1) under 5 ms, since no frame waits on
// the disk; written in place (writer:0) it is a flush's 100 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "controls/diagnostics/dev_tools.h"
#include "controls/tests/engine_harness.h"
#include "host/process/file_writer.h"
#include "standin/game_code.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using Clock = std::chrono::steady_clock;

__attribute__((ms_abi)) void game_input_update() {}

win::Bool MX_WINAPI slow_flush(win::Handle file) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return mx::testing::FakeWindows::flush_file_buffers(file);
}

win::Bool MX_WINAPI slow_write(win::Handle file, const void* data, win::Dword len, win::Dword* written, void* o) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return mx::testing::FakeWindows::write_file(file, data, len, written, o);
}

void frames_on_a_slow_disk(benchmark::State& state) {
    const bool writer = state.range(0) != 0;
    reset_file_writer_for_test();
    EngineHarness h;
    h.set_ms(100'000);
    h.image->place_function(standin::GAME_INPUT_UPDATE, &game_input_update);
    h.put_file("marlinox.ini", "[foot]\nW = MOVE_UP_ONLY\n");
    if (!h.start().started) {
        state.SkipWithError("the controls did not start");
        return;
    }
    mx::testing::FakeWindows::set(FILE_CELLS.flush_file_buffers, &slow_flush);
    mx::testing::FakeWindows::set(RequiredFn::WriteFile, &slow_write);

    // The writer's thread: its work on a thread of the benchmark's own.
    std::atomic<bool> stop{false};
    std::thread writer_thread;
    if (writer) {
        run_file_writer_inline_for_test();
        writer_thread = std::thread([&] {
            while (!stop.load()) {
                drain_file_writer_for_test();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    using GameFn = void(__attribute__((ms_abi)) *)();
    const auto frame = reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER);
    // The first frame's first slow step does the start-up work of the
    // session (the first bindings dump among it); the measured play comes
    // after it.
    frame();
    h.advance_ms(16);
    double worst_ms = 0;
    std::uint64_t frames = 0, save = 0;
    for (auto _ : state) {
        for (int f = 0; f < 64; ++f) {
            if (f == 5) h.game.hold({F11_KEY});
            if (f == 10 || f == 50) h.game.hold({F8_KEY});
            if (f == 6 || f == 11 || f == 51) h.game.hold({});
            if (f == 20) h.put_file("marlinox.ini", "[foot]\nW = MOVE_UP_ONLY\n; save " + std::to_string(++save) + "\n");
            const auto begun = Clock::now();
            frame();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
            if (ms > worst_ms) worst_ms = ms;
            ++frames;
            h.advance_ms(16);
        }
    }
    stop.store(true);
    if (writer_thread.joinable()) writer_thread.join();
    drain_file_writer_for_test();
    int dumps = 0, recordings = 0;
    for (const auto& [path, text] : h.win.files) {
        const std::string name(path.begin(), path.end());
        dumps += name.find("marlinox-dump-") != std::string::npos ? 1 : 0;
        recordings += name.find("marlinox-timeline-") != std::string::npos && text.find("recording stopped") != std::string::npos ? 1 : 0;
    }
    if (dumps != static_cast<int>(state.iterations()) || recordings != static_cast<int>(state.iterations()))
        state.SkipWithError("the play did not make its dumps and recordings");
    state.counters["worst_frame_ms"] = worst_ms;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["dropped"] = static_cast<double>(file_writer_dropped());
    reset_file_writer_for_test();
}
BENCHMARK(frames_on_a_slow_disk)->ArgName("writer")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::controls
