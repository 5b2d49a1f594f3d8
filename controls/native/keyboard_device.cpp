/*
 * Asks the game for the keyboard's device index, records it in the driver state and, when none of
 * the mapper's slots carries it, calls the game's attach function. Each call checks the slots
 * afresh, so a device that lost its slot is attached again. Two flags in KeyboardDeviceGroup last
 * between calls: one limits the not-registered line to a single write, the other limits the
 * subscriber search to the first attach. That search only reads game memory, and its addresses go
 * back to the caller in KeyboardAttach.
 */
#include "controls/native/keyboard_device.h"

#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

// Copied straight out of game memory, so the field order and the 16-byte size must match the
// game's list element.
struct Subscriber {
    std::uint64_t object;
    std::uint64_t handler;
};

bool on_player_mapper(std::uint64_t game_base, std::uint8_t index) {
    // An unreadable slot gives an empty optional, which equals no index, so it counts as not
    // holding the device.
    for (std::uint32_t k = 0; k < MAPPER_DEVICE_SLOTS; ++k)
        if (read_game<std::uint8_t>(game_base + MAPPER_DEVICE_SLOTS_RVA + MAPPER_DEVICE_SLOT_STRIDE * k) == index)
            return true;
    return false;
}

struct FilterPlace {
    std::uint64_t list = 0;
    std::uint64_t handler = 0;
};

// The filter goes in front of the player's handler only when the list is as
// the supported build leaves it.
FilterPlace find_host_key_filter_place(std::uint64_t game_base, RunLog& log) {
    // This reason also stands when the list pointer is implausible or its first element can't be
    // read.
    const char* reason = "the keyboard has no subscriber";
    std::uint64_t list = read_game<std::uint64_t>(game_base + KEYBOARD_SUBSCRIBERS_RVA).value_or(0);
    std::optional<Subscriber> first;
    if (plausible_game_pointer(list, 8)) first = read_game<Subscriber>(list);
    if (first) {
        if (first->object != game_base + PLAYER_MAPPER_RVA ||
            first->handler != game_base + PLAYER_KEYBOARD_HANDLER_RVA) {
            reason = "the keyboard's first subscriber isn't the player's controls";
        } else {
            log_run_line(log, "KEYBIND the host's mouse keys (F13-F19) are kept from the game");
            return {list, first->handler};
        }
    }
    log_run_line(log, "KEYBIND WARNING: the host's mouse keys (F13-F19) reach the game ({})",
                 std::string_view(reason));
    return {};
}

}  // namespace

KeyboardAttach attach_keyboard_device(const SlowStep& slow, const NativeMapperGroup& mapper_g, DriverGroup& driver,
                                      KeyboardDeviceGroup& keyboard_g, RunLog& log) {
    const std::uint64_t game_base = slow.game_base;
    if (mapper_g.native_maps.native_keys.empty() || game_base == 0)
        return {.attached = false, .filter_list = 0, .filter_handler = 0};
    const std::uint8_t index =
        game_function<DeviceIndexFn>(game_base, DEVICE_INDEX_RVA)(game_base + KEYBOARD_DEVICE_RVA);
    // Leaves before the driver's index is written, so the last registered index stays recorded.
    if (index >= UNREGISTERED_DEVICE) {
        if (keyboard_g.unregistered_logged == 0) {
            keyboard_g.unregistered_logged = 1;
            log_run_line(log,
                         "KEYBIND keyboard device id {}: not registered yet, not attached (tried again each frame)",
                         index);
        }
        return {.attached = false, .filter_list = 0, .filter_handler = 0};
    }
    // Recorded whoever attached it: a device the game itself keeps on the
    // player's mapper takes the native key events just the same.
    const std::uint8_t previous = driver.keyboard_device_index;
    driver.keyboard_device_index = index;
    if (on_player_mapper(game_base, index)) return {.attached = false, .filter_list = 0, .filter_handler = 0};

    game_function<AttachDeviceFn>(game_base, ATTACH_DEVICE_RVA)(index);
    FilterPlace filter;
    // The flag is set below whatever the search finds, so a failed search isn't repeated on a
    // later attach.
    if (native_host_active() && keyboard_g.keyboard_attached_once == 0)
        filter = find_host_key_filter_place(game_base, log);
    keyboard_g.keyboard_attached_once = 1;
    // An earlier index below 32 means some previous step already saw the keyboard registered, so
    // this attach is a repeat.
    if (previous >= UNREGISTERED_DEVICE)
        log_run_line(log, "KEYBIND keyboard device id {} attached to the player's mapper", index);
    else
        log_run_line(log,
                     "KEYBIND keyboard device id {} attached again (the game had taken it off the player's mapper)",
                     index);
    return {.attached = true, .filter_list = filter.list, .filter_handler = filter.handler};
}

}  // namespace mx::controls
