#include "controls/mouse/mouse_routing.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "controls/step/step_log.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/game_window.h"
#include "controls/input/window_cells.h"
#include "controls/mouse/camera_stick.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/mouse/routing_seams.h"
#include "controls/step/config_group.h"
#include "host/input/cursor.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

constexpr auto RELAXED = std::memory_order_relaxed;
constexpr float NATIVE_LOOK_STEP = 0.0007f;

struct Motion {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// One exchange: each count reaches exactly one consumer.
Motion take_motion() {
    const std::uint64_t word = MOUSE_EXCHANGE.motion.exchange(0, std::memory_order_acq_rel);
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(word)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32))};
}

// The motion a consumer of this frame got, kept for the recording's picture.
Motion routed(Frame& frame, Motion motion) {
    frame.mouse_dx = motion.dx;
    frame.mouse_dy = motion.dy;
    return motion;
}

win::Handle game_window() { return reinterpret_cast<win::Handle>(WINDOW_HOOK.game_window.load(std::memory_order_acquire)); }

void publish_camera_parameters(const ControlsState& state, const Frame& frame, bool kbm, bool native_ready) {
    const config::MouseSettings& mouse = state.config.mouse;
    MouseExchange& m = MOUSE_EXCHANGE;
    m.vertical_scale.store(std::bit_cast<std::uint32_t>(mouse.vertical_sensitivity), RELAXED);
    m.no_coast.store(mouse.no_coast && kbm ? 1 : 0, RELAXED);
    m.use_bypass.store(native_ready ? 1 : 0, RELAXED);
    m.vehicle_hold.store(frame.in_vehicle && kbm ? 1 : 0, RELAXED);
    m.auto_center.store(static_cast<std::uint8_t>(mouse.vehicle_auto_center), RELAXED);
    MAP_CURSOR.drag_invert.store(state.config.options.map_drag_invert ? 1 : 0, RELAXED);
}

// The camera's own look function takes the motion from the word itself.
void hand_to_native_look(ControlsState& state, const Frame& frame) {
    const config::MouseSettings& mouse = state.config.mouse;
    float scale = mouse.sensitivity;
    if (frame.state_name != "foot") scale *= mouse.vehicle_sensitivity;
    if (frame.aim) scale *= mouse.aim_sensitivity;
    MOUSE_EXCHANGE.look_scale.store(std::bit_cast<std::uint32_t>(scale * NATIVE_LOOK_STEP), RELAXED);
    MOUSE_EXCHANGE.look_invert.store(mouse.invert_y ? 1 : 0, RELAXED);
    MOUSE_EXCHANGE.native_look.store(1, std::memory_order_release);
    if (state.wheel_stick) {
        PAD_OVERRIDES.right_stick_owned.store(0, RELAXED);
        state.wheel_stick = 0;
    }
}

// Returns whether the menu pointer ran with the arrow cursor wanted.
bool move_menu_pointer(ControlsState& state, const Frame& frame, Motion motion) {
    const config::MouseSettings& mouse = state.config.mouse;
    float x, y;
    ClientCursor cursor{0.0f, 0.0f, CursorInClient::Unavailable};
    if (frame.focus) cursor = get_cursor_in_client(game_window());
    if (cursor.state == CursorInClient::Showing) {
        x = cursor.x;
        y = cursor.y;
    } else {
        x = std::clamp(state.menu_pointer_x + static_cast<float>(motion.dx) * mouse.menu_pointer_speed /
                                                  POINTER_REFERENCE_WIDTH,
                       0.0f, 1.0f);
        y = std::clamp(state.menu_pointer_y + static_cast<float>(motion.dy) * mouse.menu_pointer_speed /
                                                  POINTER_REFERENCE_HEIGHT,
                       0.0f, 1.0f);
    }
    state.menu_pointer_x = x;
    state.menu_pointer_y = y;
    set_menu_pointer(x, y, frame.now);
    if (state.menu_pointer_latched == 0) {
        state.menu_pointer_latched = 1;
        log_step_line(state.run_log, frame.now, "MENU hover on: the item under the mouse gets the focus");
    }
    return mouse.menu_cursor;
}

// Returns whether the menu pointer ran with the arrow cursor wanted.
bool route_pointer_path(ControlsState& state, Frame& frame, bool mouse_for_controls, bool wheel_held) {
    Motion motion = take_motion();
    if (frame.phone_nav) motion = {frame.phone_dx, frame.phone_dy};
    routed(frame, motion);
    bool menu_cursor = false;
    if (frame.menu_pointer) menu_cursor = move_menu_pointer(state, frame, motion);
    if (frame.map_open && (motion.dx != 0 || motion.dy != 0)) map_cursor_mouse(state, frame, motion.dx, motion.dy);
    if (mouse_for_controls) {
        config::CameraMode mode = state.config.mouse.camera;
        if (frame.camera_held)
            mode = config::CameraMode::Off;
        else if (mode == config::CameraMode::Native)
            mode = config::CameraMode::Direct;
        mouse_to_camera_stick(state, frame, frame.aim, wheel_held, motion.dx, motion.dy, mode);
    } else {
        state.camera_request.pending = 0;
        PAD_OVERRIDES.right_stick_owned.store(0, RELAXED);
    }
    return menu_cursor;
}

// Held while pad: targets ask for it; let go once, so the wheel pointer's
// hold is not disturbed afterwards.
void apply_pad_right_stick(ControlsState& state) {
    const StickOutput& stick = state.outputs.right_stick;
    if (stick.set) {
        PAD_OVERRIDES.right_stick_x.store(stick.x, RELAXED);
        PAD_OVERRIDES.right_stick_y.store(stick.y, RELAXED);
        PAD_OVERRIDES.right_stick_owned.store(1, RELAXED);
        state.pad_right_stick = 1;
    } else if (state.pad_right_stick) {
        PAD_OVERRIDES.right_stick_owned.store(0, RELAXED);
        state.pad_right_stick = 0;
    }
}

// The policy itself runs on the window's thread; here only whether it must.
void request_cursor_policy(const Frame& frame, bool captured, bool menu_cursor) {
    MouseExchange& m = MOUSE_EXCHANGE;
    const std::uint8_t old_captured = m.captured.exchange(captured ? 1 : 0, std::memory_order_acq_rel);
    const std::uint8_t old_menu = m.menu_cursor_on.exchange(menu_cursor ? 1 : 0, std::memory_order_acq_rel);
    const bool changed = old_captured != (captured ? 1 : 0) || old_menu != (menu_cursor ? 1 : 0);
    bool request = changed;
    if (captured && !menu_cursor && !changed) {
        // A cursor that escaped (shown again, or out of its pin) is put back
        // within a check period; not while the user works the window frame.
        request = false;
        if (m.modal_loop.load(std::memory_order_acquire) == 0 && m.frame_click.load(std::memory_order_acquire) == 0 &&
            frame.now - m.last_cursor_check_ms.load(RELAXED) >= CURSOR_CHECK_MS) {
            m.last_cursor_check_ms.store(frame.now, RELAXED);
            request = get_cursor_flags() ||
                      (confine_cursor_now.load(std::memory_order_acquire) != 0 && !is_cursor_pinned());
        }
    }
    // Only a hooked window runs the policy; a post to no window would be a
    // message to this thread's own queue.
    if (!request || game_window() == nullptr) return;
    if (auto post = bound<win_window::PostMessageWFn>(WINDOW_CELLS.post_message))
        post(game_window(), APPLY_CURSOR_POLICY, 0, 0);
}

void write_window_hook_line(ControlsState& state, const Frame& frame) {
    const std::uint64_t window = WINDOW_HOOK.announced_window.exchange(0, std::memory_order_acq_rel);
    if (window == 0) return;
    log_step_line(state.run_log, frame.now, "MOUSE window hook on window {:#x} (previous procedure {:#x})", window,
                  WINDOW_HOOK.previous_window_proc.load(std::memory_order_acquire));
}

}  // namespace

void route_mouse(ControlsState& state, Frame& frame) {
    const config::MouseSettings& mouse = state.config.mouse;
    const bool kbm = state.device_mode == DeviceMode::KeyboardMouse;
    const bool menu = frame.state_name == "menu";
    const bool mouse_for_controls = frame.focus && kbm && !menu && !frame.phone_nav;
    const bool captured = frame.focus && !menu;
    const bool native_ready =
        mouse.camera == config::CameraMode::Native && native_look_hooked.load(std::memory_order_acquire) != 0;
    const bool wheel_held = frame.wheel_layer || (state.open_wheel_menu_action.has_value() &&
                                                  state.outputs.action_values.contains(*state.open_wheel_menu_action));

    publish_camera_parameters(state, frame, kbm, native_ready);

    bool menu_cursor = false;
    bool pointer_path = false;
    if (state.pressure.open) {
        // The meter took this frame's motion in its own stage.
        MOUSE_EXCHANGE.native_look.store(0, RELAXED);
    } else if (frame.right_stick_mode && mouse_for_controls) {
        MOUSE_EXCHANGE.native_look.store(0, RELAXED);
        Motion m = routed(frame, take_motion());
        right_stick_mouse(state, frame, m.dx, m.dy);
    } else if (frame.cable && mouse_for_controls) {
        MOUSE_EXCHANGE.native_look.store(0, RELAXED);
        Motion m = routed(frame, take_motion());
        cable_mouse(state, frame, m.dx, m.dy);
    } else if (frame.pool_shot && mouse_for_controls && !wheel_held) {
        MOUSE_EXCHANGE.native_look.store(0, RELAXED);
        Motion m = routed(frame, take_motion());
        // Outside the cue adjustment the motion is dropped: the camera stays
        // still during the shot.
        if (frame.pool_cue_on) pool_cue_mouse(state, frame, m.dx, m.dy);
    } else if (!frame.camera_held && native_ready && mouse_for_controls && !wheel_held) {
        hand_to_native_look(state, frame);
    } else {
        MOUSE_EXCHANGE.native_look.store(0, RELAXED);
        pointer_path = true;
        menu_cursor = route_pointer_path(state, frame, mouse_for_controls, wheel_held);
    }
    // A request is measured only by the direct camera that follows it.
    if (!pointer_path) state.camera_request.pending = 0;

    apply_pad_right_stick(state);

    if (!native_host_active() && frame.focus) request_cursor_policy(frame, captured, menu_cursor);

    if (!frame.menu_pointer && state.menu_pointer_latched) {
        state.menu_pointer_latched = 0;
        state.menu_pointer_x = state.menu_pointer_y = 0.5f;
        reset_menu_pointer();
    }

    write_window_hook_line(state, frame);
}

}  // namespace mx::controls
