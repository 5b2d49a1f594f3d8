#pragma once
// Stages 6 and 7 of the per-frame step: the player's state, named after the
// section of marlinox.ini its bindings come from, and what the run log and
// the player are told when it changes (WORLD and STATE lines, the QUARN
// restart notice and the pressure key notice a few seconds into the world).
// Stage 6 calls the game's controller, vehicle and driver lookups; stage 7
// its notification feed (game/toast.h).

#include <cstdint>
#include <string_view>

#include "controls/input/game_state_group.h"
#include "controls/step/config_group.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr std::uint32_t PLAYER_CHARACTER_RVA = 0xAB56E38;
// (character, 1) -> the object that controls the character.
inline constexpr std::uint32_t CONTROLLER_OF_FN_RVA = 0x50718B0;
// The player has control when the character's controller is this object.
inline constexpr std::uint32_t GAMEPLAY_CONTROL_RVA = 0xAB778D0;
// (character id) -> the vehicle the character is in, or 0.
inline constexpr std::uint32_t VEHICLE_OF_FN_RVA = 0x4DD7510;
// (vehicle id) -> the vehicle's driver.
inline constexpr std::uint32_t DRIVER_OF_FN_RVA = 0x4EB3750;
inline constexpr std::uint32_t ENTITY_ID_OFFSET = 0x9C;
inline constexpr std::uint32_t VEHICLE_KIND_OFFSET = 0xFA;

// A notice waits this long into the world, and is tried again this often
// while the game's feed is not ready.
inline constexpr std::uint64_t NOTICE_DELAY_MS = 3000;
inline constexpr std::uint64_t NOTICE_RETRY_MS = 500;
// After the QUARN notice the pressure notice waits until it is gone.
inline constexpr std::uint64_t NOTICE_HOLD_MS = 7000;

struct GameView {
    Required<std::string_view> state_name;  // one of the fixed state names (static text)
    Required<bool> in_vehicle;
    Required<std::uint8_t> vehicle_kind;  // 0 when in no vehicle
    Required<std::uint64_t> player;       // the player character, 0 when none
};

// Stage 6: "menu" without a player or while the character is not under the
// gameplay control, "foot", "passenger", or the driven vehicle's state.
GameView read_game_state(const Step& step, const ConfigGroup& config);

struct StateChange {
    Required<bool> changed;  // the state, or the vehicle kind in a vehicle, is not the previous step's
};

// Stage 7: the WORLD line, the two notices, the STATE line; the toggles a
// change lets go of are the binding engine's (toggle_release.h).
StateChange note_game_state(const Step& step, const ConfigGroup& config, const GameView& game,
                            GameStateGroup& game_state, RunLog& log);

}  // namespace mx::controls
