#include "controls/native/keyboard_device.h"

#include "controls/hooks/replacements.h"
#include "controls/step/run_log.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

struct Subscriber {
    std::uint64_t object;
    std::uint64_t handler;
};

bool on_player_mapper(std::uint64_t game_base, std::uint8_t index) {
    for (std::uint32_t k = 0; k < MAPPER_DEVICE_SLOTS; ++k)
        if (read_game<std::uint8_t>(game_base + MAPPER_DEVICE_SLOTS_RVA + MAPPER_DEVICE_SLOT_STRIDE * k) == index)
            return true;
    return false;
}

// The filter goes in front of the player's handler only when the list is as
// the supported build leaves it; the handler it replaces is saved before the
// slot is written, so the filter, live at once, always has one to call.
void install_host_key_filter(ControlsState& state, std::uint64_t game_base) {
    const char* reason = "the keyboard has no subscriber";
    std::uint64_t list = read_game<std::uint64_t>(game_base + KEYBOARD_SUBSCRIBERS_RVA).value_or(0);
    std::optional<Subscriber> first;
    if (plausible_game_pointer(list, 8)) first = read_game<Subscriber>(list);
    if (first) {
        if (first->object != game_base + PLAYER_MAPPER_RVA ||
            first->handler != game_base + PLAYER_KEYBOARD_HANDLER_RVA) {
            reason = "the keyboard's first subscriber isn't the player's controls";
        } else {
            aim_replacement_at(Replacement::SwallowHostMouseKeys, first->handler);
            write_game<std::uint64_t>(list + 8, replacement_address(Replacement::SwallowHostMouseKeys));
            log_run_line(state.run_log, "KEYBIND the host's mouse keys (F13-F19) are kept from the game");
            return;
        }
    }
    log_run_line(state.run_log, "KEYBIND WARNING: the host's mouse keys (F13-F19) reach the game ({})",
                 std::string_view(reason));
}

}  // namespace

void attach_keyboard_device(ControlsState& state, std::uint64_t game_base, bool native_keys_configured,
                            bool& changed) {
    if (!native_keys_configured || game_base == 0) return;
    const std::uint8_t index =
        game_function<DeviceIndexFn>(game_base, DEVICE_INDEX_RVA)(game_base + KEYBOARD_DEVICE_RVA);
    if (index >= UNREGISTERED_DEVICE) {
        if (state.unregistered_logged == 0) {
            state.unregistered_logged = 1;
            log_run_line(state.run_log,
                         "KEYBIND keyboard device id {}: not registered yet, not attached (tried again each frame)",
                         index);
        }
        return;
    }
    // Recorded whoever attached it: a device the game itself keeps on the
    // player's mapper takes the native key events just the same.
    const std::uint8_t previous = state.keyboard_device_index;
    state.keyboard_device_index = index;
    if (on_player_mapper(game_base, index)) return;

    game_function<AttachDeviceFn>(game_base, ATTACH_DEVICE_RVA)(index);
    if (native_host_active() && state.keyboard_attached_once == 0) install_host_key_filter(state, game_base);
    state.keyboard_attached_once = 1;
    if (previous >= UNREGISTERED_DEVICE)
        log_run_line(state.run_log, "KEYBIND keyboard device id {} attached to the player's mapper", index);
    else
        log_run_line(state.run_log,
                     "KEYBIND keyboard device id {} attached again (the game had taken it off the player's mapper)",
                     index);
    changed = true;
}

}  // namespace mx::controls
