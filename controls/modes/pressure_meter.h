#pragma once
// The trigger pressure meter: a level 0..1 (split into a left and a right one
// on request or by the safe drill) that scales the game's reads of the
// pressure actions. The mouse sets it while the meter key is held or after a
// tap; `level:` targets step it. Frame thread only, under the step lock.

#include <cstdint>

#include "controls/bindings/step_lists.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/meter_view.h"
#include "controls/modes/minigames.h"
#include "controls/modes/phone.h"
#include "controls/modes/talk.h"
#include "controls/modes/weapons.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// The meter's joined level as the previous step left it, for the *level of
// the stages before the pressure stages (11 and 13).
struct MeterLevel {
    Required<float> level;
};

// What stage 15's pressure level steps hand on.
struct PressureLevels {
    Required<std::uint16_t> trigger_buttons_held;  // LEFT_TRIGGER_HELD, RIGHT_TRIGGER_HELD
    Required<std::uint8_t> handed_buttons;         // bit k: mouse key k down for the game's keyboard
};

// Where the meter works this step.
struct MeterScene {
    Required<bool> allowed;  // focus, and no menu, phone navigation, minigame or talk
    Required<bool> foot;     // the player on foot
};

// What stage 16's meter hands on: its share of the step's motion, for the
// mouse routing.
struct MeterStep {
    Required<MeterMotion> mouse;
};

struct PressureMeter {
    float level = 1.0f;  // joined level
    std::uint32_t split = 0;
    float left = 0.0f;   // actions ending in _LT, while split
    float right = 0.0f;  // actions ending in _RT, while split
    float motion_x = 0.0f;  // decaying sums of absolute motion while open
    float motion_y = 0.0f;
    float sideways = 0.0f;  // signed horizontal sum for the split gesture
    std::uint8_t split_by_drill = 0;
    std::uint8_t open = 0;
    std::uint64_t key_down = 0;
    std::uint64_t key_down_ms = 0;
    std::uint32_t key_moved = 0;  // |dy| summed while held, saturating at INT32_MAX
    std::uint8_t tap_open = 0;
    std::uint8_t tap_open_at_press = 0;
    std::uint8_t withheld = 0;
    std::uint8_t drill_opened = 0;
    float peak = 1.0f;    // highest level since the last reset
    float trough = 1.0f;  // lowest level since the peak
    std::uint64_t repress_until_ms = 0;
    std::uint64_t last_pass_ms = 0;
    std::uint64_t watch_start_ms = 0;
    std::uint64_t drill_candidate = 0;
    std::uint64_t drill_gauge_ms = 0;
    std::uint64_t pattern_ms = 0;
    std::uint8_t gauges_up = 0;
    std::uint64_t keys_refresh_ms = 0;
    // The safe drill's eight actions by index, looked up once.
    bool drill_actions_known = false;
    std::uint16_t drill_actions[8] = {};
};

struct PressureGroup {
    PressureMeter pressure;
    MeterView meter_view;  // the meter's picture on the game's screen
};

// Before stage 11: the meter's joined level for *level, as the previous
// step's pressure stages left it.
MeterLevel read_meter_level(const PressureGroup& pressure);

// Bit 0: a left trigger button is held; bit 8: a right one.
inline constexpr std::uint16_t LEFT_TRIGGER_HELD = 0x001;
inline constexpr std::uint16_t RIGHT_TRIGGER_HELD = 0x100;

// The percentage the meter shows and logs: trunc(v * 100 + 0.5), NaN 0,
// saturating at the i32 limits.
std::int32_t pressure_pct(float v);

// Stage 15: the level step (the sum of the step's level: targets,
// `level_step`, from the binding evaluation), the re-press tracker, the
// trigger mask, the withheld flag of the native mouse buttons, and the
// hand-over filter of the native mouse buttons for the native key events:
// the down mouse buttons the game's keyboard is told are down
// (handed_buttons, bit k for mouse key k). Such a button has a [native]
// binding that no section of `step_chain` binds, nor [wheel] while the
// weapon wheel is up or was up lately; the phone navigation does not take it
// (Mouse1, Mouse2), and the pressure check does not withhold it.
PressureLevels step_pressure_levels(const Step& step, const ConfigGroup& config, const PhoneStep& phone,
                                    const WheelStep& wheel, float level_step, ChainView step_chain,
                                    PressureGroup& pressure, const DownKeys& keys, RunLog& log);
// The scale published for a level: clamped to 0..1, and 1 (no scaling) for
// a level that is not finite.
inline float published_pressure_scale(float level) {
    return !(level - level == 0.0f) ? 1.0f : level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
}
// Stage 16: the scales for the read redirects (PRESSURE_SCALES, and its
// action keys while a level is below 1).
void publish_pressure_scales(const Step& step, const ConfigGroup& config, const MinigameStep& minigame,
                             PressureGroup& pressure);
// Stage 16, before the meter: where it works this step.
MeterScene see_meter_scene(const PointerStep& pointer, const GameView& game, const MinigameStep& minigame,
                           const PhoneStep& phone, const TalkStep& talk);
// Stage 16: the meter key, the open state, the mouse into the levels, where
// the `scene` lets it work. While open it takes MOUSE_EXCHANGE's motion and
// clears its native look; it follows the safe drill through
// ACTION_READ_WATCH's pressure flag and writes PROMPT_HINTS.drill_gauges.
// Key sampling's `meter_key_in_system` is its answer for the pressure key
// held in the system's state.
MeterStep run_pressure_meter(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                             const Sampled& sampled, const PressureLevels& levels, const MeterScene& scene,
                             PressureGroup& pressure, const DownKeys& keys, RunLog& log);

}  // namespace mx::controls
