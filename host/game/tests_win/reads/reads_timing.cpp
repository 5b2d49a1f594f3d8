// What a guarded read costs under Wine, beside ReadProcessMemory of the same
// bytes: a timing loop per case (the best of several runs), printed as a
// table. Google Benchmark has no Windows build here; the loop keeps to its
// way of measuring (calibrated iteration count, the result kept alive).
//
//   host_reads_win_bench [seconds per case, default 0.2]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/game/game_memory.h"
#include "host/process/tests_win/files/wine_system.h"
#include "host/game/tests_win/reads/pages.h"
#include "host/win/win_fns.h"
#include "host/game/write_watch.h"

namespace mx {
namespace {

template <class T>
inline void keep(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

struct Result {
    double ns;
    std::uint64_t iterations;
};

// Nanoseconds per call of `op`, the best of five runs of about `seconds` each.
template <class Op>
Result measure(double seconds, Op op) {
    const double per_tick = 1e9 / static_cast<double>(wine::ticks_per_second());
    std::uint64_t n = 1;
    for (;;) {  // calibrate: the count that takes a tenth of a run
        const std::int64_t t0 = wine::ticks();
        for (std::uint64_t i = 0; i < n; ++i) op();
        const double ns = static_cast<double>(wine::ticks() - t0) * per_tick;
        if (ns > seconds * 1e8 || n > (std::uint64_t{1} << 34)) {
            n = static_cast<std::uint64_t>(static_cast<double>(n) * seconds * 1e9 / std::max(ns * 1.0, 1.0) / 5) + 1;
            break;
        }
        n *= 4;
    }
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const std::int64_t t0 = wine::ticks();
        for (std::uint64_t i = 0; i < n; ++i) op();
        best = std::min(best, static_cast<double>(wine::ticks() - t0) * per_tick / static_cast<double>(n));
    }
    return {best, n};
}

void row(const char* name, Result r) { std::printf("%-48s %12.1f ns %12llu\n", name, r.ns, static_cast<unsigned long long>(r.iterations)); }

int run(double seconds) {
    const std::uintptr_t exe = wine::process_image();
    bind_required_win_fns(exe);
    for (RequiredWinFn& slot : REQUIRED_WIN_FNS)
        if (slot.address.load() == 0) slot.address.store(wine::kernel32_export(std::string(slot.name)));
    if (!install_exception_handler()) {
        std::printf("the exception handler could not be registered\n");
        return 1;
    }
    wine::Region r = wine::commit_filled(2);
    wine::set_page(r.page(1), wine::PageState::NoAccess);
    alignas(64) unsigned char out[64];
    std::size_t done = 0;

    std::printf("%-48s %15s %12s\n", "case", "time per call", "iterations");
    const Result guarded8 = measure(seconds, [&] { keep(read_game_memory(r.base + 64, out, 8)); keep(out); });
    row("read_game_memory 8 bytes", guarded8);
    const Result guarded64 = measure(seconds, [&] { keep(read_game_memory(r.base + 64, out, 64)); keep(out); });
    row("read_game_memory 64 bytes", guarded64);
    const Result system8 = measure(seconds, [&] { keep(wine::system_read(r.base + 64, out, 8, &done)); keep(out); });
    row("ReadProcessMemory 8 bytes", system8);
    const Result system64 = measure(seconds, [&] { keep(wine::system_read(r.base + 64, out, 64, &done)); keep(out); });
    row("ReadProcessMemory 64 bytes", system64);
    const Result failing = measure(seconds, [&] { keep(read_game_memory(r.page(1) + 64, out, 8)); });
    row("read_game_memory 8 bytes of a page without access", failing);
    const Result plain = measure(seconds, [&] { std::memcpy(out, reinterpret_cast<const void*>(r.base + 64), 64); keep(out); });
    row("memcpy 64 bytes", plain);
    std::printf("ReadProcessMemory / read_game_memory: %.0fx (8 bytes), %.0fx (64 bytes)\n", system8.ns / guarded8.ns,
                system64.ns / guarded64.ns);
    std::printf("30 guarded reads a step: %.2f us; the same through ReadProcessMemory: %.0f us\n",
                30 * guarded64.ns / 1000, 30 * system64.ns / 1000);
    wine::free_region(r);
    return 0;
}

}  // namespace
}  // namespace mx

int main(int argc, char** argv) { return mx::run(argc > 1 ? std::atof(argv[1]) : 0.2); }
