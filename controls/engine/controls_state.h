#pragma once
// The controls' whole state, by groups. Each group is a record of the room
// that owns it; the state is their union, so every field keeps its plain
// name (state.config, state.step_count). A new group is one more base here,
// bound once in run_frame_step (whose head says how a stage takes it).
// Only the thread that holds the step lock touches a published state.

#include <cstdint>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/key_tables.h"
#include "controls/bindings/step_lists.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/step/driver_state.h"
#include "controls/input/game_state_group.h"
#include "controls/bindings/output_state.h"
#include "controls/input/input_state.h"
#include "controls/menus/menu_checks.h"
#include "controls/modes/fishing.h"
#include "controls/modes/minigames.h"
#include "controls/modes/pressure_meter.h"
#include "controls/modes/phone.h"
#include "controls/modes/wheel_zoom.h"
#include "controls/modes/weapons.h"
#include "controls/modes/world_map.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/native/mapper_group.h"
#include "controls/native/keyboard_device_group.h"
#include "controls/native/rebind_state.h"
#include "controls/step/config_group.h"
#include "controls/step/run_log.h"

namespace mx::controls {

// `tag` of a slot that holds no state yet; a built state carries STATE_BUILT.
inline constexpr std::uint32_t NO_STATE_TAG = 2;
inline constexpr std::uint32_t STATE_BUILT = 1;

// Group 1: presence. First, so the slot's first word is the tag.
struct PresenceGroup {
    std::uint32_t tag = STATE_BUILT;
};

struct ControlsState : PresenceGroup,       // 1
                       RunLogGroup,         // 2
                       ConfigGroup,         // 3
                       BindingEngineGroup,  // 4
                       ChainGroup,          // 4
                       StepLists,           // the step's lists
                       WheelKeysGroup,      // 5
                       DeviceModeGroup,     // 6
                       GameStateGroup,      // 7
                       OutputGroup,         // 8
                       MouseRoutingGroup,   // 9
                       FishingGroup,        // 9
                       MinigameGroup,       // 9
                       ZoomGroup,           // 9
                       WeaponsGroup,        // 9
                       PressureGroup,       // 9
                       WorldMapGroup,       // 9
                       PhoneGroup,          // 9
                       NativeMapperGroup,   // 9
                       KeyTablesGroup,      // 9
                       InGameMenusGroup,    // 9
                       DiagnosticsGroup,    // 9
                       RebindsGroup,        // 9
                       KeyboardDeviceGroup, // 9
                       DriverGroup          // 10
{};

}  // namespace mx::controls
