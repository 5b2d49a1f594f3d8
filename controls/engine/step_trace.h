#pragma once
// What one per-frame step leaves for the engine harness to read: the result
// of every stage that has one (a new stage's result gets its field here, in
// the step's order), and the down keys as the step's last stage saw them.
// Only run_frame_step writes it; a step that stopped at its entry check (no
// game image) leaves it as it was made, every result empty.

#include <optional>

#include "controls/bindings/chain_step.h"
#include "controls/bindings/evaluation.h"
#include "controls/diagnostics/dev_tools.h"
#include "controls/input/device_mode.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/pointer_step.h"
#include "controls/menus/menu_checks.h"
#include "controls/menus/menu_pointer_keys.h"
#include "controls/modes/fishing_mode.h"
#include "controls/modes/minigames.h"
#include "controls/modes/mouse_halves.h"
#include "controls/modes/phone.h"
#include "controls/modes/pressure_meter.h"
#include "controls/modes/talk.h"
#include "controls/modes/weapons.h"
#include "controls/modes/wheel_zoom.h"
#include "controls/modes/world_map.h"
#include "controls/mouse/mouse_routing.h"
#include "controls/step/down_keys.h"
#include "controls/step/step.h"

namespace mx::controls {

struct StepTrace {
    std::optional<Step> step;                     // the step's clock reading and game base
    std::optional<PointerStep> pointer;           // 3
    std::optional<Sampled> sampled;               // 4
    std::optional<DeviceStep> device;             // 5
    std::optional<GameView> game;                 // 6
    std::optional<StateChange> change;            // 7
    std::optional<MapStep> map;                   // 8
    std::optional<MinigameStep> minigame;         // 9a
    std::optional<MenuPointerStep> menu_pointer;  // 9b
    std::optional<MenuPointerKeys> menu_keys;     // 9b
    std::optional<PhoneStep> phone;               // 10a
    std::optional<MenuStep> menu;                 // 10b
    std::optional<PhoneMouse> phone_mouse;        // 10c
    std::optional<FishingView> fishing_view;      // 10d
    std::optional<FishingStep> fishing;           // 10d'
    std::optional<ChainStep> chain;               // 10e
    std::optional<LayerStep> layers;              // 10e
    std::optional<WheelStep> wheel;               // 10e'
    std::optional<MeterLevel> meter_level;        // before 11
    std::optional<HeldLayers> held;               // 11a
    std::optional<TalkStep> talk;                 // 11b
    std::optional<RadioStep> radio;               // 11d
    std::optional<ZoomKeys> zoom_keys;            // 12a
    std::optional<ZoomStep> zoom;                 // 12b
    std::optional<Evaluation> evaluation;         // 13a
    std::optional<PressureLevels> levels;         // 15b
    std::optional<ReelStep> reel;                 // 15e
    std::optional<MeterScene> meter_scene;        // 16c
    std::optional<MeterStep> meter;               // 16c'
    std::optional<MouseChoice> mouse_choice;      // 17a
    std::optional<MouseRoute> route;              // 17a'
    std::optional<MinigameMouse> minigame_mouse;  // 17b
    std::optional<DevKeys> dev_keys;              // 22b
    DownKeys down_keys;
};

}  // namespace mx::controls
