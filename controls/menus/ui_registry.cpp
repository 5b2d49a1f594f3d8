#include "controls/menus/ui_registry.h"

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_objects.h"

namespace mx::controls {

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

}  // namespace mx::controls

// Called by the handler's shim with the handler's first argument; answers
// where the shim jumps next: the game's own handler.
extern "C" std::uint64_t MX_GAME_CALL mx_note_ui_system(std::uint64_t object) {
    using mx::controls::MENU_POINTER;
    const std::uint64_t base = MENU_POINTER.game_base.load(std::memory_order_acquire);
    mx::controls::remember_ui_system_object(mx::controls::UiSystemSlots(MENU_POINTER.ui_systems), base, object);
    return base + mx::controls::STOCK_UI_HANDLER_FN;
}
