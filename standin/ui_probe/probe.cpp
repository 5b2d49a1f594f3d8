// The UI probe: the runtime's code linked as marlinox.dll is, plus exports
// through which the stand-in game has the registry handler written into the
// UI system class table's slot (as the controls start's menu group does),
// reads the registry, and asks the amount-screen detection about slots of its
// own.

#include <array>
#include <atomic>
#include <cstdint>

#include "controls/menus/amount_screen.h"
#include "controls/menus/ui_functions.h"
#include "controls/menus/ui_registry.h"
#include "host/patching.h"
#include "host/win_fns.h"

namespace {

// The registry's table and game base as MenuPointerExchange holds them.
constinit std::array<std::atomic<std::uint64_t>, 16> g_ui_systems{};
constinit std::atomic<std::uint64_t> g_game_base{0};
constinit std::atomic<std::uint8_t> g_bound{0};

void bind_once(std::uintptr_t image) {
    if (g_bound.exchange(1, std::memory_order_acq_rel) == 0) mx::bind_required_win_fns(image);
}

}  // namespace

extern "C" {

// Stores the game base, binds the registry and writes the handler's address
// over the slot; 1 when the slot was written.
__declspec(dllexport) int mx_probe_install_ui_registry(std::uintptr_t image) {
    bind_once(image);
    g_game_base.store(image, std::memory_order_release);
    mx::menus::bind_ui_registry(mx::menus::UiSystemSlots(g_ui_systems), &g_game_base);
    const std::uint64_t handler = reinterpret_cast<std::uint64_t>(&remember_ui_system);
    return mx::write_code(image + mx::menus::UI_SYSTEM_HANDLER_SLOT, &handler, sizeof handler) ? 1 : 0;
}

__declspec(dllexport) std::uint64_t mx_probe_ui_handler() { return reinterpret_cast<std::uint64_t>(&remember_ui_system); }

__declspec(dllexport) void mx_probe_ui_systems(std::uint64_t* out) {
    for (std::size_t i = 0; i < g_ui_systems.size(); ++i) out[i] = g_ui_systems[i].load(std::memory_order_acquire);
}

// The detection's answer over these 16 slots.
__declspec(dllexport) int mx_probe_amount_screen(std::uintptr_t image, const std::uint64_t* slots) {
    bind_once(image);
    std::array<std::atomic<std::uint64_t>, 16> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i].store(slots[i], std::memory_order_relaxed);
    return static_cast<int>(
        mx::menus::is_amount_screen_open(image, std::span<const std::atomic<std::uint64_t>, 16>(table)));
}

}  // extern "C"
