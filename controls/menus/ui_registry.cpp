#include "controls/menus/ui_registry.h"

#include "controls/menus/ui_objects.h"

namespace mx::menus {
namespace {

constinit std::atomic<std::atomic<std::uint64_t>*> REGISTRY_SLOTS{nullptr};
constinit std::atomic<const std::atomic<std::uint64_t>*> REGISTRY_BASE{nullptr};

}  // namespace

void remember_ui_system_object(UiSystemSlots ui_systems, std::uint64_t base, std::uint64_t object) {
    for (const auto& slot : ui_systems)
        if (slot.load(std::memory_order_acquire) == object && object != 0) return;
    if (!has_class(base, object, UI_SYSTEM_CLASS)) return;
    for (auto& slot : ui_systems) {
        if (slot.load(std::memory_order_acquire) != 0) continue;
        // A lost race leaves the object out this time; a later message stores it.
        std::uint64_t free = 0;
        slot.compare_exchange_strong(free, object, std::memory_order_acq_rel, std::memory_order_acquire);
        return;
    }
    // A full table: the oldest claim gives way.
    ui_systems[0].store(object, std::memory_order_release);
}

void bind_ui_registry(UiSystemSlots ui_systems, const std::atomic<std::uint64_t>* game_base) {
    REGISTRY_BASE.store(game_base, std::memory_order_release);
    REGISTRY_SLOTS.store(ui_systems.data(), std::memory_order_release);
}

}  // namespace mx::menus

// Called by the handler's shim with the handler's first argument; answers
// where the shim jumps next: the game's own handler.
extern "C" std::uint64_t MX_GAME_CALL mx_note_ui_system(std::uint64_t object) {
    using namespace mx::menus;
    const std::atomic<std::uint64_t>* base_word = REGISTRY_BASE.load(std::memory_order_acquire);
    std::atomic<std::uint64_t>* slots = REGISTRY_SLOTS.load(std::memory_order_acquire);
    const std::uint64_t base = base_word->load(std::memory_order_acquire);
    remember_ui_system_object(UiSystemSlots(slots, 16), base, object);
    return base + STOCK_UI_HANDLER_FN;
}
