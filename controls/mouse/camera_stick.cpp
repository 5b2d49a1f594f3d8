/*
 * Turns one step's mouse counts into camera or stick input by four conversions. The entry for the
 * camera first lets the wheel pointer take the counts, then releases that pointer's stick hold,
 * and only then scales the counts and picks the look actions or the direct angle calls. The stick
 * conversion stands apart and keeps its remainder in the caller's carry. State lasts between calls
 * in the routing group, so calls must come one after another with the same group.
 */
#include "controls/mouse/camera_stick.h"

#include <algorithm>
#include <atomic>

#include "base/trig.h"
#include "controls/game/game_actions.h"
#include "controls/exchange/pad_overrides.h"

namespace mx::controls {
namespace {

using GetAngleFn = float(__attribute__((ms_abi)) *)();
using SetAngleFn = void(__attribute__((ms_abi)) *)(float angle, float zero, std::int32_t none);

constexpr float COUNTS_PER_SECOND = 700.0f;
// In seconds of full deflection: with 10 ms steps a hard flick plays on for at most 15 steps.
constexpr float CARRY_LIMIT = 0.15f;
constexpr float STICK_THRESHOLD = 0.4f;
constexpr float WHEEL_STEP = 0.004f;
constexpr float WHEEL_DEAD_ZONE = 0.3f;
constexpr float LOOK_STEP = 0.025f;
constexpr float DIRECT_STEP = 0.0007f;

// Spends banked deflection-time. At scale 1 and dt 0.01, 2 counts add 0.0029 s, a deflection of
// 0.29, which is banked; 2 more make 0.57, which goes out and empties the carry. 14 counts at once
// give full deflection and leave 0.01 s. dt must not be 0.
float stick_axis(float& carry, std::int32_t counts, float scale, float dt) {
    const float a = static_cast<float>(counts) * scale / COUNTS_PER_SECOND;
    const float kept = a * carry < 0.0f ? 0.0f : carry;
    const float v = std::clamp(kept + a, -CARRY_LIMIT, CARRY_LIMIT);
    const float out = std::clamp(v / dt, -1.0f, 1.0f);
    if (out > -STICK_THRESHOLD && out < STICK_THRESHOLD) {
        carry = v;
        return 0.0f;
    }
    carry = v - dt * out;
    return out;
}

float get_angle(std::uint64_t game_base, std::uint32_t rva) {
    return reinterpret_cast<GetAngleFn>(game_base + rva)();
}
// The address is called as it stands, so the offset and the signature must match the loaded game.
void set_angle(std::uint64_t game_base, std::uint32_t rva, float angle) {
    reinterpret_cast<SetAngleFn>(game_base + rva)(angle, 0.0f, 0);
}

void release_right_stick() { PAD_OVERRIDES.right_stick_owned.store(0, std::memory_order_relaxed); }

void add_if(FrameOutputs& outputs, const std::optional<config::ActionIndex>& action, float value) {
    if (action.has_value()) outputs.add_action(*action, value);
}

// The wheel pointer stays where the mouse leaves it; out of the dead zone it
// steers the wheel's selection and holds the right stick.
void move_wheel_pointer(const ConfigGroup& config, MouseRoutingGroup& routing, StepLists& lists, std::int32_t dx,
                        std::int32_t dy) {
    // The stored position counts only while wheel_stick is set; otherwise it belongs to an earlier
    // wheel.
    float x = routing.wheel_stick ? routing.wheel_pointer_x : 0.0f;
    float y = routing.wheel_stick ? routing.wheel_pointer_y : 0.0f;
    routing.wheel_stick = 1;
    const float k = config.config.mouse.wheel_sensitivity * WHEEL_STEP;
    x += static_cast<float>(dx) * k;
    y += static_cast<float>(dy) * k;
    const float r2 = x * x + y * y;
    const float r = r2 == 0.0f ? 0.0f : square_root(r2);
    // Dividing both axes keeps the direction on the rim: (1.2, 1.6) becomes (0.6, 0.8).
    if (r > 1.0f) {
        x /= r;
        y /= r;
    }
    routing.wheel_pointer_x = x;
    routing.wheel_pointer_y = y;
    if (!(r > WHEEL_DEAD_ZONE)) {
        release_right_stick();  // the position stays for the next move
        return;
    }
    FrameOutputs& outputs = lists.outputs;
    add_if(outputs, config.quick_select_x_action, x);
    add_if(outputs, config.radial_nav_lr_action, x);
    add_if(outputs, config.quick_select_y_action, y);
    add_if(outputs, config.radial_nav_ud_action, y);
    PAD_OVERRIDES.right_stick_x.store(x, std::memory_order_relaxed);
    PAD_OVERRIDES.right_stick_y.store(y, std::memory_order_relaxed);
    PAD_OVERRIDES.right_stick_owned.store(1, std::memory_order_relaxed);
}

// The sums take raw counts, before sensitivity or clamping.
void add_counts(CameraSums& sums, std::int32_t dx, std::int32_t dy) {
    sums.counts_x += static_cast<float>(dx);
    sums.counts_y += static_cast<float>(dy);
}

void look_camera(const ConfigGroup& config, MouseRoutingGroup& routing, StepLists& lists, float m, float ysign,
                 std::int32_t dx, std::int32_t dy) {
    const float k = m * LOOK_STEP;
    // At m = 1, 40 counts reach full deflection; the excess of a faster move is lost, as nothing
    // is carried here.
    const float x = std::clamp(k * static_cast<float>(dx), -1.0f, 1.0f);
    const float y =
        std::clamp(config.config.mouse.vertical_sensitivity * -ysign * static_cast<float>(dy) * k, -1.0f, 1.0f);
    if (x != 0.0f) add_if(lists.outputs, config.look_lr_action, x);
    if (y != 0.0f) add_if(lists.outputs, config.look_ud_action, y);
    add_counts(routing.camera_sums, dx, dy);
}

// Several calls within one game frame build on the angles last asked for:
// the game has not moved its camera yet, so re-reading would ask twice from
// the same start.
void direct_camera(const ConfigGroup& config, MouseRoutingGroup& routing, std::uint64_t game_base, float m,
                   float ysign, std::int32_t dx, std::int32_t dy) {
    const std::uint32_t game_frame = read_game_frame(game_base);
    const bool same_frame = routing.request_frame_set != 0 && routing.request_frame == game_frame;
    CameraRequest& request = routing.camera_request;
    // A request from an earlier frame is settled before the test for zero counts, so its result is
    // recorded even when the mouse has stopped.
    if (!same_frame && request.pending) {
        request.pending = 0;
        const float h = get_angle(game_base, GET_HEADING_RVA);
        const float p = get_angle(game_base, GET_PITCH_RVA);
        CameraSums& sums = routing.camera_sums;
        sums.asked_heading += request.heading_delta;
        sums.asked_pitch += request.pitch_delta;
        // The difference is wrapped because a turn across pi, from 3.1 to -3.1, is 0.08 and not
        // -6.2.
        sums.moved_heading += wrap_heading(h - request.base_heading);
        sums.moved_pitch += p - request.base_pitch;
    }
    if (dx == 0 && dy == 0) return;

    const float k = m * DIRECT_STEP;
    const float yaw = -static_cast<float>(dx) * k;
    const float pitch = config.config.mouse.vertical_sensitivity * ysign * static_cast<float>(dy) * k;
    float start_heading, start_pitch;
    // The frame alone is not enough: pending may have been cleared within it, and then the last
    // targets no longer apply.
    if (same_frame && request.pending) {
        start_heading = routing.last_target_heading;
        start_pitch = routing.last_target_pitch;
    } else {
        start_heading = get_angle(game_base, GET_HEADING_RVA);
        start_pitch = get_angle(game_base, GET_PITCH_RVA);
        // Zero deltas start a new sum, to which later calls in this frame add.
        request = {1, start_heading, start_pitch, 0.0f, 0.0f};
    }
    const float heading = wrap_heading(start_heading + yaw);
    const float pitch_target = std::clamp(start_pitch + pitch, -PITCH_LIMIT, PITCH_LIMIT);
    // An axis without motion is not set, so the game keeps control of it.
    if (yaw != 0.0f) set_angle(game_base, SET_HEADING_RVA, heading);
    if (pitch != 0.0f) set_angle(game_base, SET_PITCH_RVA, pitch_target);

    routing.last_target_heading = heading;
    routing.last_target_pitch = pitch_target;
    routing.request_frame_set = 1;
    routing.request_frame = game_frame;
    request.pending = 1;
    request.heading_delta += yaw;
    request.pitch_delta += pitch;
    add_counts(routing.camera_sums, dx, dy);
}

}  // namespace

float wrap_heading(float angle) {
    // The loop limits guarantee an end even for an infinite angle, which subtraction never brings
    // into range.
    for (int i = 0; i < 8 && angle > PI_F; ++i) angle -= TWO_PI_F;
    for (int i = 0; i < 16 && angle < -PI_F; ++i) angle += TWO_PI_F;
    return angle;
}

StickValue mouse_counts_to_stick(StickCarry& carry, std::int32_t dx, std::int32_t dy, float scale,
                                 std::uint64_t elapsed_ms) {
    // The lower bound keeps stick_axis from dividing by zero.
    const float dt = static_cast<float>(std::clamp<std::uint64_t>(elapsed_ms, 1, 50)) / 1000.0f;
    StickValue out{stick_axis(carry.x, dx, scale, dt), stick_axis(carry.y, dy, scale, dt)};
    // At most one of these two lines acts, and a stick at rest stays at exactly 0 on both axes.
    if (out.x == 0.0f && out.y != 0.0f) out.x = 0.01f;
    if (out.y == 0.0f && out.x != 0.0f) out.y = 0.01f;
    return out;
}

void mouse_to_camera_stick(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                           std::string_view state_name, bool aiming, bool wheel_held, std::int32_t dx,
                           std::int32_t dy, config::CameraMode mode, OutputsView outputs, MouseRoutingGroup& routing,
                           StepLists& lists) {
    // The action's presence counts, whatever its value.
    const bool probe_held = config.open_wheel_menu_action.has_value() &&
                            outputs->action_values.contains(*config.open_wheel_menu_action);
    if (wheel_held || probe_held) {
        move_wheel_pointer(config, routing, lists, dx, dy);
        return;
    }
    // Done once, on leaving the wheel, so a later hold of the right stick by another writer is not
    // cleared on each call.
    if (routing.wheel_stick) {
        release_right_stick();
        routing.wheel_stick = 0;  // the next wheel starts from the centre
    }

    const config::MouseSettings& mouse = config.config.mouse;
    float m = mouse.sensitivity;
    // Factors multiply: 1.0 with vehicle 0.8 and aim 0.5 gives 0.4.
    if (state_name != "foot") m *= mouse.vehicle_sensitivity;
    if (aiming) {
        m *= mouse.aim_sensitivity;
        if (mouse.zoom_scale) m *= routing.fov_zoom_factor;
    }
    const float ysign = mouse.invert_y ? 1.0f : -1.0f;
    switch (mode) {
    case config::CameraMode::Look: look_camera(config, routing, lists, m, ysign, dx, dy); break;
    case config::CameraMode::Direct:
        // Without the driver's flag the counts are dropped and not summed.
        if (driver.direct_camera) direct_camera(config, routing, step.game_base, m, ysign, dx, dy);
        break;
    default: break;
    }
}

}  // namespace mx::controls
