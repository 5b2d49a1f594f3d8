#pragma once
// The replacements written in C++, as the game calls them (the Windows x64
// convention on every platform). Each ends in the stock function its
// replacement word holds (replacement_target), the way the game would have
// called it.

#include <cstdint>

#include "controls/game/game_calls.h"

extern "C" {

// The camera's look function, then the mouse into its look input.
MX_GAME_ABI void mx_intercept_look(std::uint64_t look_object);

// The vehicle camera's auto-center update, with the angles put back after
// it while the mouse holds the camera.
MX_GAME_ABI void mx_hold_vehicle_camera(std::uint64_t camera, std::uint8_t flag);

// After the map camera update returned `map` to a caller whose RSI held
// `map_ui_object` (the entry stub hands both over): pan, zoom, cursor.
MX_GAME_ABI std::uint64_t mx_steer_world_map(std::uint64_t map, std::uint64_t map_ui_object);

// The map cursor call, with the runtime's cursor while the mouse drives it.
MX_GAME_ABI void mx_intercept_map_cursor(std::uint64_t map_ui, const float* point, std::uint32_t mode);

// The equip function, remembering the player's own weapon changes.
MX_GAME_ABI void mx_capture_equip_call(std::uint64_t a1, const std::uint64_t* a2, std::uint32_t a3,
                                       std::uint64_t a4);

// The mapping lookup, reached through the entry stub, which hands over the
// call's return address and the caller's R12 (its pointer to the mapping's
// slot) for this call alone.
MX_GAME_ABI std::uint64_t mx_catch_hidden_mapping(std::uint64_t a1, std::uint64_t a2, const std::uint32_t* id,
                                                  std::uint64_t return_address, std::uint64_t caller_mapping);

// The game keyboard's first subscriber: the native host's mouse keys stop
// here, every other event goes on to the handler that held the slot.
MX_GAME_ABI std::uint64_t mx_swallow_host_mouse_keys(std::uint64_t device, std::uint64_t event);
}
