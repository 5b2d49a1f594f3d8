#include "host/input/keys_state.h"

#include "host/game/game_image.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/win/win_cells.h"

namespace mx {
namespace {

// Held-button bit of a mouse key, or -1 for every other key.
int mouse_button_bit(std::uint16_t key) {
    switch (key) {
        case 1: return 0;  // VK_LBUTTON
        case 2: return 1;  // VK_RBUTTON
        case 4: return 2;  // VK_MBUTTON
        case 5: return 3;  // VK_XBUTTON1
        case 6: return 4;  // VK_XBUTTON2
        default: return -1;
    }
}

// The arrays lie in the game image's own data, mapped as long as the image
// is; the game writes them from its thread, so each is one atomic load.
template <class T>
T load_image_word(std::uint64_t address) {
    return __atomic_load_n(reinterpret_cast<const T*>(address), __ATOMIC_RELAXED);
}

bool native_key_down(std::uint16_t key) {
    int bit = mouse_button_bit(key);
    if (bit >= 0) {
        if (NATIVE_POINTER.focus.load(std::memory_order_relaxed) == 0) return false;
        return (NATIVE_POINTER.held_buttons.load(std::memory_order_relaxed) >> bit & 1) != 0;
    }
    if (game_image_base() == 0) return false;
    std::uint32_t flip = load_image_word<std::uint32_t>(game_address(GAME_KEY_STATE_FLIP_RVA));
    std::uint64_t array = game_address(GAME_KEY_STATE_RVA) + ((flip & 1) != 0 ? 256 : 0);
    return (load_image_word<std::uint8_t>(array + (key & 0xFF)) & 0x80) != 0;
}

}  // namespace

bool is_key_down(std::uint16_t virtual_key) {
    if (native_host_active()) return native_key_down(virtual_key);
    auto get = bound<win::GetAsyncKeyStateFn>(USER_CELLS.get_async_key_state);
    return get != nullptr && (static_cast<std::uint16_t>(get(virtual_key)) & 0x8000) != 0;
}

}  // namespace mx
