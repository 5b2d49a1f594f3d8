#pragma once
// Mouse counts into game input when the camera's own look redirect does not
// take them: a rate-like stick with carry-over (the pool cue), and the
// camera conversions of the routing: the weapon wheel's pointer as a right
// stick that stays where the mouse leaves it, `camera = look` through the
// look actions, `camera = direct` through the game's camera functions.
// Frame thread only, under the step lock.

#include <cstdint>
#include <string_view>

#include "controls/bindings/step_lists.h"
#include "controls/config/model.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/step/config_group.h"
#include "controls/step/driver_state.h"
#include "controls/step/step.h"

namespace mx::controls {

// The game's camera functions and its frame counter.
inline constexpr std::uint32_t GET_HEADING_RVA = 0x422C810;  // () -> f32 radians
inline constexpr std::uint32_t GET_PITCH_RVA = 0x422C950;
inline constexpr std::uint32_t SET_HEADING_RVA = 0x422CE20;  // (angle f32, 0.0 f32, 0 i32)
inline constexpr std::uint32_t SET_PITCH_RVA = 0x422CFC0;
inline constexpr float PITCH_LIMIT = 1.45f;

struct StickValue {
    float x = 0.0f;
    float y = 0.0f;
};

// Counts into a deflection per axis: `scale` x counts / 700 is the
// deflection-time this frame adds (700 counts at scale 1 are one second of
// full deflection), over min(elapsed_ms, 50) ms (0 as 1). A deflection under
// 0.4 gives 0 and carries over; against the carried direction the carry is
// dropped. When exactly one axis gives 0 it gives 0.01 instead: the game moves
// the cue only while neither axis is exactly 0.
StickValue mouse_counts_to_stick(StickCarry& carry, std::int32_t dx, std::int32_t dy, float scale,
                                 std::uint64_t elapsed_ms);

// The routing's camera share of this step's counts, in `mode` (the
// configured camera for this call: Direct, Look or Off), in the player's
// state `state_name`. The wheel pointer takes them instead while
// `wheel_held` or while the step's `outputs` hold OPEN_WHEEL_MENU. Adds to
// the step's action values (through `lists`) and the camera sums; direct
// mode calls the game's camera only while the driver's direct_camera is set.
void mouse_to_camera_stick(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                           std::string_view state_name, bool aiming, bool wheel_held, std::int32_t dx,
                           std::int32_t dy, config::CameraMode mode, OutputsView outputs, MouseRoutingGroup& routing,
                           StepLists& lists);

// An angle brought into -pi..pi as the game keeps its heading.
float wrap_heading(float angle);

}  // namespace mx::controls
