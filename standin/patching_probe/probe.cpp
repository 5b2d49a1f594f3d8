// The patching probe: the runtime's code linked as marlinox.dll is, plus a
// few exports through which the stand-in game asks the runtime's patching
// primitives and write watch to act on it, and a replacement function that
// lives in the DLL, far from the game image.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/amount_screen.h"
#include "controls/game/ui_functions.h"
#include "controls/menus/ui_registry.h"
#include "host/game/game_memory.h"
#include "host/game/patching.h"
#include "host/game/write_watch.h"
#include "host/process/log.h"
#include "host/win/win_fns.h"

namespace {

using StockFn = int (*)();

constinit std::atomic<std::uintptr_t> g_stock{0};
constinit std::atomic<std::uint8_t> g_bound{0};

void bind_once(std::uintptr_t image) {
    if (g_bound.exchange(1, std::memory_order_acq_rel) == 0) mx::bind_required_win_fns(image);
}

}  // namespace

extern "C" {

// The redirect: the game's stock function still runs underneath it.
__declspec(dllexport) int mx_probe_replacement() {
    auto stock = reinterpret_cast<StockFn>(g_stock.load(std::memory_order_acquire));
    return 100 + stock();
}

// Redirects the call at image + site (whose stock target is image + stock)
// to mx_probe_replacement; 1 when it was redirected.
__declspec(dllexport) int mx_probe_hook_call_site(std::uintptr_t image, std::uint32_t site, std::uint32_t stock) {
    bind_once(image);
    g_stock.store(image + stock, std::memory_order_release);
    return mx::hook_call_site(image, site, stock, reinterpret_cast<std::uintptr_t>(&mx_probe_replacement)) ? 1 : 0;
}

// Copies the start of marlinox.log as kept in memory; returns its length.
__declspec(dllexport) std::size_t mx_probe_log(char* out, std::size_t size) {
    auto copy = mx::log_early_copy();
    std::size_t n = copy.size() < size ? copy.size() : size;
    for (std::size_t i = 0; i < n; ++i) out[i] = copy[i];
    return n;
}

// Arms (arm = 1, on the two words) or disarms the write watch; returns the
// number of threads whose debug registers were set.
__declspec(dllexport) std::uint32_t mx_probe_set_write_watch(std::uintptr_t image, int arm, std::uint64_t first,
                                                             std::uint64_t second) {
    bind_once(image);
    if (arm != 0) {
        mx::WATCH_ADDR[0].store(first, std::memory_order_relaxed);
        mx::WATCH_ADDR[1].store(second, std::memory_order_relaxed);
        mx::WATCH_HITS.count.store(0, std::memory_order_relaxed);
    }
    return mx::set_write_watch(arm != 0);
}

// Copies the ring's 64 entries; returns the hit counter.
__declspec(dllexport) std::uint32_t mx_probe_watch_hits(std::uint64_t* entries) {
    for (unsigned i = 0; i < mx::WATCH_RING_SIZE; ++i)
        entries[i] = mx::WATCH_HITS.entries[i].load(std::memory_order_relaxed);
    return mx::WATCH_HITS.count.load(std::memory_order_relaxed);
}

// A guarded read of the game's memory, as the controls make it; 1 when it came.
__declspec(dllexport) int mx_probe_read_game_memory(std::uint64_t address, void* buffer, std::size_t length) {
    return mx::read_game_memory(address, buffer, length) ? 1 : 0;
}

// 1 when the runtime's exception handler is registered (the start does it).
__declspec(dllexport) int mx_probe_exception_handler_installed() { return mx::exception_handler_installed() ? 1 : 0; }

// As the controls start's menu group: stores the game base and writes the UI
// registry's handler over the UI system class table's slot; 1 when the slot
// was written.
__declspec(dllexport) int mx_probe_install_ui_registry(std::uintptr_t image) {
    bind_once(image);
    mx::controls::MENU_POINTER.game_base.store(image, std::memory_order_release);
    const std::uint64_t handler = reinterpret_cast<std::uint64_t>(&remember_ui_system);
    return mx::write_code(image + mx::controls::UI_SYSTEM_HANDLER_SLOT, &handler, sizeof handler) ? 1 : 0;
}

__declspec(dllexport) std::uint64_t mx_probe_ui_handler() { return reinterpret_cast<std::uint64_t>(&remember_ui_system); }

__declspec(dllexport) void mx_probe_ui_systems(std::uint64_t* out) {
    for (std::size_t i = 0; i < mx::controls::UI_SYSTEM_SLOTS; ++i)
        out[i] = mx::controls::MENU_POINTER.ui_systems[i].load(std::memory_order_acquire);
}

// The amount-screen detection's answer over these 16 slots.
__declspec(dllexport) int mx_probe_amount_screen(std::uintptr_t image, const std::uint64_t* slots) {
    bind_once(image);
    std::array<std::atomic<std::uint64_t>, 16> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i].store(slots[i], std::memory_order_relaxed);
    return static_cast<int>(
        mx::controls::is_amount_screen_open(image, std::span<const std::atomic<std::uint64_t>, 16>(table)));
}

}  // extern "C"
