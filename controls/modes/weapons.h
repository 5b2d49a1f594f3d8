#pragma once
// Weapons by number key: the [wheel] layer while a key holds the game's
// weapon wheel open, the per-frame handling of weapon: requests (scope zoom,
// the game's own cycling as fallback, equip through the game's function) and
// the slow step's slot refresh. Frame thread only, under the step lock.

#include <cstdint>
#include <span>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/bindings/step_lists.h"
#include "controls/input/game_state_group.h"
#include "controls/modes/weapon_slots.h"
#include "controls/step/config_group.h"
#include "controls/step/driver_state.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

struct ControlsState;

// What stage 10's note of the weapon wheel hands on.
struct WheelStep {
    // The wheel is up, or was up less than 300 ms ago: a [wheel] binding
    // keeps its mouse button from the game's keyboard meanwhile.
    Required<bool> up_lately;
};

inline constexpr std::uint32_t EQUIP_RVA = 0x5332F0;
inline constexpr std::uint32_t UNARMED_HASH = 0xA2719263;
inline constexpr std::uint64_t WHEEL_GUARD_MS = 500;
inline constexpr std::uint64_t WEAPON_SCAN_INTERVAL_MS = 2000;

struct WeaponsGroup {
    WeaponSlots weapons;
    std::uint32_t menu_trees_seen = 0;  // focus-tree files already reported
    std::uint8_t menu_search_cut_logged = 0;  // the bounds (SearchBound bits) a menu search ended at, logged
};

// The 64 bytes the equip function takes as its fourth argument.
struct EquipDescriptor {
    std::uint8_t bytes[64] = {};
};
EquipDescriptor equip_descriptor(bool unarmed);

// A [wheel] binding keeps its button from the game's keyboard this long
// after the wheel closed: a button held as the wheel closes is the wheel's
// (a pick), not an attack.
inline constexpr std::uint64_t WHEEL_HAND_OVER_MS = 300;

// Stage 10, right after the section chain: records an open wheel
// (wheel_seen_ms) and whether it is up or was up lately. Writes
// PROMPT_HINTS.scroll_prompt. The chain itself is rebuilt by the chain step.
WheelStep note_wheel(const Step& step, bool wheel_layer, WeaponsGroup& weapons);

// Stage 14: the step's weapon: requests (scope zoom pulses, the game's own
// cycling, equip through the game's function). Reads EQUIP_CAPTURE and
// writes its equipping flag around the game's equip call.
void handle_weapon_requests(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                            const StepLists& lists, WeaponsGroup& weapons, BindingEngineGroup& engine, RunLog& log);

// Slow step: rescans on foot every 2 s and reports new menu focus-tree files.
void refresh_weapon_slots(const SlowStep& slow, const DriverGroup& driver, const GameStateGroup& game_g,
                          WeaponsGroup& weapons_g, RunLog& log);

}  // namespace mx::controls
