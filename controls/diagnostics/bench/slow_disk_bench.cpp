// The game's frames on a disk that another program keeps busy: each flush
// takes 100 ms, each create 50 ms, each attribute query and read 20 ms and
// each write 2 ms. One iteration is a second of play at 16 ms a frame: the
// slow steps' run-log flushes, an F11 dump, an F8 recording started and
// stopped, and a save of marlinox.ini that a later check reloads. The
// counter worst_frame_ms is the slowest frame's wall time: with the file
// writer (writer:1) under 5 ms, since no frame waits on the disk; written in
// place (writer:0) it is a flush's 100 ms and more.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "controls/tests/harness_disk.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* INI = "[foot]\nW = MOVE_UP_ONLY\n";

void frames_on_a_slow_disk(benchmark::State& state) {
    const bool with_writer = state.range(0) != 0;
    // The file threads as the controls start starts them.
    std::optional<mx::testing::FileThreads> threads;
    if (with_writer) threads.emplace();
    testing::DiskCalls disk;  // outlives the harness, whose end ends the threads
    EngineHarness h;
    if (!testing::start_driven(h, INI)) {
        state.SkipWithError("the controls did not start");
        return;
    }
    disk.create = milliseconds(50);
    disk.write = milliseconds(2);
    disk.flush = milliseconds(100);
    disk.attributes = milliseconds(20);
    disk.read = milliseconds(20);
    testing::wrap_file_functions(disk);

    // The first frame's first slow step does the start-up work of the
    // session (the first bindings dump among it); the measured play comes
    // after it.
    testing::game_frame(h);
    h.advance_ms(16);
    double worst_ms = 0;
    std::uint64_t frames = 0, save = 0;
    for (auto _ : state) {
        testing::play_busy_second(h, INI, ++save, [&] {
            const auto begun = Clock::now();
            testing::game_frame(h);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
            if (ms > worst_ms) worst_ms = ms;
            ++frames;
        });
    }
    mx::testing::FileThreads::settle();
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
}
BENCHMARK(frames_on_a_slow_disk)->ArgName("writer")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::controls
