/*
 * Replaces one pointer-sized value in the game's data, lifting the page protection only for the
 * length of the store.
 */
#include "host/game/game_slot.h"

#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx {

namespace {
constexpr win::Dword PAGE_READWRITE = 0x04;
}

bool write_game_slot(std::uintptr_t slot, std::uint64_t value) {
    if (slot % 8 != 0) return false;
    auto protect = required<win::VirtualProtectFn>(RequiredFn::VirtualProtect);
    if (protect == nullptr) return false;
    void* at = reinterpret_cast<void*>(slot);
    win::Dword old = 0;
    if (protect(at, 8, PAGE_READWRITE, &old) == 0) return false;
    // Release order makes earlier writes visible to a thread that acquires the new pointer.
    __atomic_store_n(reinterpret_cast<std::uint64_t*>(slot), value, __ATOMIC_RELEASE);
    win::Dword ignored = 0;
    (void)protect(at, 8, old, &ignored);
    return true;
}

}  // namespace mx
