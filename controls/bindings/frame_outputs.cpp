#include "controls/bindings/frame_outputs.h"

#include <bit>

namespace mx::controls {
namespace {

float within_one(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

void add_to_stick(StickOutput& stick, const PadInput& input) {
    stick.x = within_one(stick.x + std::bit_cast<float>(input.value));
    stick.y = within_one(stick.y + input.y);
    stick.set = 1;
}

}  // namespace

void FrameOutputs::apply_pad(const PadInput& input) {
    switch (input.kind) {
    case config::PadInputKind::Button: pad_buttons |= 1u << (input.value & 31); break;
    case config::PadInputKind::LeftTrigger: left_trigger = 1.0f; break;
    case config::PadInputKind::RightTrigger: right_trigger = 1.0f; break;
    case config::PadInputKind::LeftStick: add_to_stick(left_stick, input); break;
    case config::PadInputKind::RightStick: add_to_stick(right_stick, input); break;
    }
}

}  // namespace mx::controls
