/*
 * Compares a direct call of a small function with calls that enter through the after, around and
 * replace shims. Each shim benchmark first stores the function's address in that shim's stock
 * cell, then hands the shim's entry to the same timing loop, so the difference from the stock_call
 * time is the shim's cost. The hooks do almost nothing, which keeps their own work out of the
 * figure.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/game/shim_kit.h"

// A shim stands between the game and its own function on every call of a
// redirected site. Target: under 10 ns over the stock call.

MX_DECLARE_SHIM(mx_probe_after);
MX_DECLARE_SHIM(mx_probe_around);
MX_DECLARE_SHIM(mx_probe_replace);

extern "C" {
// Handing back the incoming result leaves the stock function's value unchanged.
std::uint64_t MX_GAME_CALL mx_probe_after_hook(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                               std::uint64_t result) {
    return result;
}
void MX_GAME_CALL mx_probe_around_before(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                         mx::ShimScratch*) {}
void MX_GAME_CALL mx_probe_around_after(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                        mx::ShimScratch*, std::uint64_t) {}
// Answers with the third argument, 3 for the loop's call, instead of the sum 21.
std::uint64_t MX_GAME_CALL mx_probe_replace_hook(std::uint64_t, std::uint64_t, std::uint64_t a3, std::uint64_t) {
    return a3;
}
std::uint64_t MX_GAME_CALL mx_probe_before_hook(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) {
    return 0;
}
}

namespace {

using Stock = std::uint64_t(MX_GAME_CALL*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                           std::uint64_t, std::uint64_t);

// Six arguments exceed the four that the Microsoft x64 convention passes in registers, so the last
// two travel on the stack.
__attribute__((noinline)) std::uint64_t MX_GAME_CALL stock(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                           std::uint64_t d, std::uint64_t e, std::uint64_t f) {
    return a + b + c + d + e + f;
}

Stock opaque(std::uintptr_t address) {
    // The empty asm claims to change the address, so the compiler cannot tell which function it is
    // and must keep a real indirect call.
    asm("" : "+r"(address));
    return reinterpret_cast<Stock>(address);
}

void run(benchmark::State& bench, std::uintptr_t entry) {
    const Stock fn = opaque(entry);
    for (auto _ : bench) benchmark::DoNotOptimize(fn(1, 2, 3, 4, 5, 6));
}

void stock_call(benchmark::State& bench) { run(bench, reinterpret_cast<std::uintptr_t>(&stock)); }
BENCHMARK(stock_call);

void after_shim(benchmark::State& bench) {
    mx_probe_after_stock.store(reinterpret_cast<std::uintptr_t>(&stock));
    run(bench, reinterpret_cast<std::uintptr_t>(&mx_probe_after));
}
BENCHMARK(after_shim);

void around_shim(benchmark::State& bench) {
    mx_probe_around_stock.store(reinterpret_cast<std::uintptr_t>(&stock));
    run(bench, reinterpret_cast<std::uintptr_t>(&mx_probe_around));
}
BENCHMARK(around_shim);

void replace_shim(benchmark::State& bench) {
    mx_probe_replace_stock.store(reinterpret_cast<std::uintptr_t>(&stock));
    run(bench, reinterpret_cast<std::uintptr_t>(&mx_probe_replace));
}
BENCHMARK(replace_shim);

}  // namespace
