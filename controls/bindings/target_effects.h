#pragma once
// What one target does, shared by the binding evaluation, the toggles and
// the press timing: act for this step while its key is held, or start a
// timed pulse.

#include <cstdint>
#include <limits>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/config/model.h"

namespace mx::controls {

// now + ms without wrapping: a huge tap_ms must give a pulse that lasts,
// not one that ends before it starts.
constexpr std::uint64_t later_ms(std::uint64_t now, std::uint64_t ms) {
    return ms > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                : now + ms;
}

struct PulseWindow {
    std::uint64_t start_ms;
    std::uint64_t until_ms;
};

// The target's own window from now, or now to now + tap_ms when it has none.
constexpr PulseWindow pulse_window(const config::BindingTarget& target, std::uint64_t now, std::uint64_t tap_ms) {
    if (target.from_ms == 0 && target.to_ms == 0) return {now, later_ms(now, tap_ms)};
    return {later_ms(now, target.from_ms), later_ms(now, target.to_ms)};
}

// The action value the target asks for: *level takes the meter's level.
constexpr float action_value(const config::BindingTarget& target, float meter_level) {
    return target.value == config::LEVEL_VALUE ? meter_level : target.value;
}

// An action, pad or key target acting in this step; other kinds do nothing.
void act_while_held(FrameOutputs& outputs, const config::BindingTarget& target, float meter_level);

// An action, pad or key target pulsed over its window; other kinds do nothing.
void start_pulse(BindingEngineGroup& engine, const config::BindingTarget& target, std::uint64_t now,
                 std::uint64_t tap_ms, float meter_level);

}  // namespace mx::controls
