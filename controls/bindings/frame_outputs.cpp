/*
 * Merges one pad input into the step's outputs, so that several bindings acting at once combine.
 */
#include "controls/bindings/frame_outputs.h"

#include <algorithm>
#include <bit>

namespace mx::controls {

void FrameOutputs::apply_pad(const PadInput& input) {
    auto add = [](StickOutput& stick, const PadInput& direction) {
        // Clamping after each addition makes the order matter: 1, 1 and -1 give 0, not 1.
        stick.x = std::clamp(stick.x + std::bit_cast<float>(direction.value), -1.0f, 1.0f);
        stick.y = std::clamp(stick.y + direction.y, -1.0f, 1.0f);
        stick.set = 1;
    };
    switch (input.kind) {
    case config::PadInputKind::Button:
        // Shifting a 32-bit value by 32 or more is undefined, so larger values are ignored.
        if (input.value < 32) pad_buttons |= 1u << input.value;
        break;
    case config::PadInputKind::LeftTrigger: left_trigger = 1.0f; break;
    case config::PadInputKind::RightTrigger: right_trigger = 1.0f; break;
    case config::PadInputKind::LeftStick: add(left_stick, input); break;
    case config::PadInputKind::RightStick: add(right_stick, input); break;
    }
}

}  // namespace mx::controls
