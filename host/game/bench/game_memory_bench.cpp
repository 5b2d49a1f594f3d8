/*
 * Times read_game_memory on a 64-byte stack block along its two paths: the read through the bound
 * system functions and the guarded plain copy. Process-wide state picks the path, so each
 * benchmark stores its local functions in the wrapper cells before the loop and resets what it set
 * after it, or the next benchmark could take the wrong path.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "host/game/game_memory.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/game/write_watch.h"

namespace mx {
namespace {

win::Handle MX_WINAPI current_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }

// The host's own read primitive: a ReadProcessMemory that copies.
win::Bool MX_WINAPI copying_read(win::Handle, const void* address, void* buffer, std::size_t n, std::size_t* done) {
    // The caller accepts a read only when the result is nonzero and the count equals the length
    // asked for, so both are set.
    std::memcpy(buffer, address, n);
    *done = n;
    return 1;
}

// A nonnull result reports success, yet nothing is registered with the system, so the timed copy
// must stay within readable memory.
void* MX_WINAPI accepted_registration(std::uint32_t, win::VectoredHandler) { return reinterpret_cast<void*>(1); }

// Without the exception handler: through the bound ReadProcessMemory.
void BM_read_game_memory_64_bytes(benchmark::State& state) {
    MEMORY_READ_CELLS.get_current_process.address.store(reinterpret_cast<std::uintptr_t>(&current_process));
    MEMORY_READ_CELLS.read_process_memory.address.store(reinterpret_cast<std::uintptr_t>(&copying_read));
    alignas(64) unsigned char game_object[64] = {1, 2, 3};
    alignas(64) unsigned char copy[64];
    auto address = reinterpret_cast<std::uintptr_t>(game_object);
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_game_memory(address, copy, sizeof copy));
        benchmark::ClobberMemory();
    }
    reset_wrapper_cells_for_test();
}
BENCHMARK(BM_read_game_memory_64_bytes);

// With the handler registered: the plain copy (state.range(0) bytes).
void BM_guarded_copy_read(benchmark::State& state) {
    ADD_VECTORED_HANDLER_CELL.address.store(reinterpret_cast<std::uintptr_t>(&accepted_registration));
    (void)install_exception_handler();
    alignas(64) unsigned char game_object[64] = {1, 2, 3};
    alignas(64) unsigned char copy[64];
    auto address = reinterpret_cast<std::uintptr_t>(game_object);
    const auto length = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_game_memory(address, copy, length));
        benchmark::ClobberMemory();
    }
    reset_write_watch_for_test();
    ADD_VECTORED_HANDLER_CELL.address.store(0);
}
// Both lengths fit the 64-byte arrays, which the loop does not check.
BENCHMARK(BM_guarded_copy_read)->Arg(8)->Arg(64);

}  // namespace
}  // namespace mx
