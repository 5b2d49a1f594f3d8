#pragma once
// World map mode: while the game's map is open (its camera update, redirected,
// stamps the map cursor block), the pan keys pan it, the wheel zooms it, the
// mouse moves its cursor, a left drag drags it and a left click acts as the
// key aliases of Mouse1. Everything reaches the map through MapCursorExchange,
// which the map redirects read. Frame thread only, under the step lock.

#include <cstdint>
#include <optional>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/input/game_state.h"
#include "controls/input/pointer_step.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/driver_state.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// The key-pan direction held, and since when (its ramp starts there).
struct PanHold {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint64_t start_ms = 0;
};

// Group 9's world map part of ControlsState. map_hooked and map_pan_keys live
// with the driver and the configuration.
struct WorldMapGroup {
    std::uint8_t map_on = 0;  // map mode was on in the previous step
    std::uint64_t last_map_frame_ms = 0;
    std::optional<PanHold> pan_hold;
    std::uint8_t left_held = 0;     // Mouse1 was held in the previous map step
    std::uint8_t dragging = 0;      // the current left press became a drag
    std::int32_t drag_distance = 0;  // |dx| + |dy| since the press, saturating
};

// The map camera's stamp older than this: the map is closed.
inline constexpr std::uint64_t MAP_OPEN_WINDOW_MS = 300;
// Longest step the key pan integrates over.
inline constexpr std::uint64_t MAP_STEP_CAP_MS = 100;
// Time for a held pan to ramp from a quarter to full speed.
inline constexpr float MAP_PAN_RAMP_MS = 150.0f;
inline constexpr float MAP_ZOOM_LIMIT = 12.0f;  // notches

// What stage 8 hands on.
struct MapStep {
    Required<bool> open;   // map mode is on in this step
    Required<bool> click;  // a left click on the open map ended in this step (acted on after the weapon stage)
    Required<KeySet> taken;  // the pan keys and Mouse1, taken from the down keys while the map is open
};

// Stage 8: map mode on or off; while on, the pan keys and Mouse1 leave the
// down keys, the pan and zoom go to the map, and a left release that did
// not drag becomes the step's click. Writes MAP_CURSOR.
MapStep run_world_map(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                      const PointerStep& pointer, const GameView& game, WorldMapGroup& map, DownKeys& keys,
                      RunLog& log);

// The mouse routing's map branch, steer_map_cursor (mouse_halves.h), is
// defined with the mode: the left drag's distance, then the map cursor moved
// to the system cursor when it shows and is free, else by the counts.

// After the weapon stage: the map's click starts Mouse1's key aliases
// (along the step's chain) as pulses of tap_ms. Its action targets stay silent.
void run_map_click(const Step& step, const ConfigGroup& config, const MapStep& map, ChainView step_chain,
                   BindingEngineGroup& engine);

}  // namespace mx::controls
