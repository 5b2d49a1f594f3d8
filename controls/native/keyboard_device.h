#pragma once
// The game's keyboard device on the player's input mapper: native keys reach
// the game only while it is one of the mapper's devices, so the slow step
// attaches it (again, when the game took it off). On the native host the
// first attach also finds where the host key filter goes in front of the
// player's keyboard handler (hooks/host_key_filter.h installs it), so the
// host's mouse keys F13-F19 never reach the game. Frame thread, under the
// step lock.

#include <cstdint>

#include "controls/game/game_actions.h"
#include "controls/native/keyboard_device_group.h"
#include "controls/native/mapper_group.h"
#include "controls/step/driver_state.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr std::uint32_t KEYBOARD_DEVICE_RVA = 0x9AB1BC0;       // the game's keyboard device object
inline constexpr std::uint32_t KEYBOARD_SUBSCRIBERS_RVA = 0x9AB1BC8;  // u64: its subscriber list
inline constexpr std::uint32_t DEVICE_INDEX_RVA = 0x54579F0;          // (device) -> u8 index
inline constexpr std::uint32_t ATTACH_DEVICE_RVA = 0x41C9310;         // (u32 index): onto the player's mapper
// The player's mapper has eight device slots, their index bytes this far apart.
inline constexpr std::uint32_t MAPPER_DEVICE_SLOTS_RVA = 0xAB7A0E8;
inline constexpr std::uint32_t MAPPER_DEVICE_SLOT_STRIDE = 0x30;
inline constexpr std::uint32_t MAPPER_DEVICE_SLOTS = 8;
// The expected first subscriber of the keyboard: the player's mapper (the
// object key events go to) with the player's controls' keyboard handler.
inline constexpr std::uint32_t PLAYER_MAPPER_RVA = KEYBOARD_OBJECT_RVA;
inline constexpr std::uint32_t PLAYER_KEYBOARD_HANDLER_RVA = KEY_EVENT_RVA;
// A device index of this or more: not registered yet.
inline constexpr std::uint8_t UNREGISTERED_DEVICE = 32;

using DeviceIndexFn = std::uint8_t(__attribute__((ms_abi)) *)(std::uint64_t device);
using AttachDeviceFn = void(__attribute__((ms_abi)) *)(std::uint32_t index);

struct KeyboardAttach {
    Required<bool> attached;  // the device was put on the player's mapper in this step
    // Where the host key filter goes, on the native host at the first attach
    // when the keyboard's subscriber list is as the supported build leaves
    // it: the list, and the player's keyboard handler the filter passes on
    // to. 0, 0 when it goes nowhere.
    Required<std::uint64_t> filter_list;
    Required<std::uint64_t> filter_handler;
};

// The KEYBIND attach stage, while some plain native key is asked for (axis
// halves alone need no keyboard device). Writes the driver's keyboard index.
KeyboardAttach attach_keyboard_device(const SlowStep& slow, const NativeMapperGroup& mapper_g, DriverGroup& driver,
                                      KeyboardDeviceGroup& keyboard_g, RunLog& log);

}  // namespace mx::controls
