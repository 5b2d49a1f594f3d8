#pragma once
// Stage 15's own parts: the timed pulses that tap: and window targets start,
// and the keys the game's own keyboard device is told about (keys of key:
// targets and key pulses, [native] navigation keys and mouse buttons the
// device never sees itself). In the stage's order: expire_pulses, the
// pressure level step, send_native_keys, apply_pulses.

#include <cstdint>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/driver_state.h"
#include "controls/step/step.h"

namespace mx::controls {

// The game's key event: (key << 8) | device id, kind, 0, value.
struct GameKeyEvent {
    std::uint32_t code;
    std::uint32_t kind;  // KEY_EVENT_DOWN or KEY_EVENT_UP
    std::uint32_t zero;
    float value;  // 1.0 down, 0.0 up
};
inline constexpr std::uint32_t KEY_EVENT_DOWN = 7;
inline constexpr std::uint32_t KEY_EVENT_UP = 11;
// Device ids above this are no attached keyboard.
inline constexpr std::uint8_t LAST_KEYBOARD_DEVICE = 31;

// Drops every pulse whose window has ended (now >= until_ms).
void expire_pulses(const Step& step, BindingEngineGroup& engine_g);

// The step's native key list (in lists.outputs.native_keys, sorted, once
// each: the key: targets' keys, the live key pulses, the down [native]
// navigation keys and the down mouse buttons of `handed_buttons`, bit k for
// mouse key k) and, to the game's keyboard device, a down event for each key
// that joined it, an up event for each that left it.
void send_native_keys(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                      const BindingEngineGroup& engine_g, std::uint8_t handed_buttons, OutputGroup& outputs_g,
                      StepLists& lists, const DownKeys& keys);

// The live pulses (start_ms <= now) into the step's outputs.
void apply_pulses(const Step& step, const BindingEngineGroup& engine_g, StepLists& lists);

}  // namespace mx::controls
