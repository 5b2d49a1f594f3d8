#include "controls/mouse/mouse_routing.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <string_view>

#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/window_hook.h"
#include "controls/input/window_cells.h"
#include "controls/input/window_procedure.h"
#include "controls/mouse/camera_stick.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/step/step_log.h"
#include "host/input/cursor.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

constexpr auto RELAXED = std::memory_order_relaxed;
constexpr float NATIVE_LOOK_STEP = 0.0007f;

win::Handle game_window() { return reinterpret_cast<win::Handle>(WINDOW_HOOK.game_window.load(std::memory_order_acquire)); }

void publish_camera_parameters(const ConfigGroup& config, bool in_vehicle, bool kbm, bool native_ready) {
    const config::MouseSettings& mouse = config.config.mouse;
    MouseExchange& m = MOUSE_EXCHANGE;
    m.vertical_scale.store(std::bit_cast<std::uint32_t>(mouse.vertical_sensitivity), RELAXED);
    m.no_coast.store(mouse.no_coast && kbm ? 1 : 0, RELAXED);
    m.use_bypass.store(native_ready ? 1 : 0, RELAXED);
    m.vehicle_hold.store(in_vehicle && kbm ? 1 : 0, RELAXED);
    m.auto_center.store(static_cast<std::uint8_t>(mouse.vehicle_auto_center), RELAXED);
    MAP_CURSOR.drag_invert.store(config.config.options.map_drag_invert ? 1 : 0, RELAXED);
}

// The camera's own look function takes the motion from the word itself.
void hand_to_native_look(const ConfigGroup& config, std::string_view state_name, bool aiming,
                         MouseRoutingGroup& routing) {
    const config::MouseSettings& mouse = config.config.mouse;
    float scale = mouse.sensitivity;
    if (state_name != "foot") scale *= mouse.vehicle_sensitivity;
    if (aiming) scale *= mouse.aim_sensitivity;
    MOUSE_EXCHANGE.look_scale.store(std::bit_cast<std::uint32_t>(scale * NATIVE_LOOK_STEP), RELAXED);
    MOUSE_EXCHANGE.look_invert.store(mouse.invert_y ? 1 : 0, RELAXED);
    MOUSE_EXCHANGE.native_look.store(1, std::memory_order_release);
    if (routing.wheel_stick) {
        PAD_OVERRIDES.right_stick_owned.store(0, RELAXED);
        routing.wheel_stick = 0;
    }
}

// Returns whether the menu pointer ran with the arrow cursor wanted.
bool move_menu_pointer(const Step& step, const ConfigGroup& config, bool focus, Motion motion,
                       MouseRoutingGroup& routing, RunLog& log) {
    const config::MouseSettings& mouse = config.config.mouse;
    float x, y;
    ClientCursor cursor{0.0f, 0.0f, CursorInClient::Unavailable};
    if (focus) cursor = get_cursor_in_client(game_window());
    if (cursor.state == CursorInClient::Showing) {
        x = cursor.x;
        y = cursor.y;
    } else {
        x = std::clamp(routing.menu_pointer_x + static_cast<float>(motion.dx) * mouse.menu_pointer_speed /
                                                    POINTER_REFERENCE_WIDTH,
                       0.0f, 1.0f);
        y = std::clamp(routing.menu_pointer_y + static_cast<float>(motion.dy) * mouse.menu_pointer_speed /
                                                    POINTER_REFERENCE_HEIGHT,
                       0.0f, 1.0f);
    }
    routing.menu_pointer_x = x;
    routing.menu_pointer_y = y;
    set_menu_pointer(x, y, step.now);
    if (routing.menu_pointer_latched == 0) {
        routing.menu_pointer_latched = 1;
        log_step_line(log, step.now, "MENU hover on: the item under the mouse gets the focus");
    }
    return mouse.menu_cursor;
}

// The pointer path's camera share: the configured camera, off while a menu
// holds it; the native camera is the direct one here (its redirect did not
// take the word).
void steer_camera(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                  std::string_view state_name, bool aiming, bool camera_held, const MouseRoute& route,
                  OutputsView outputs, MouseRoutingGroup& routing, StepLists& lists) {
    if (!route.for_controls) {
        routing.camera_request.pending = 0;
        PAD_OVERRIDES.right_stick_owned.store(0, RELAXED);
        return;
    }
    config::CameraMode mode = config.config.mouse.camera;
    if (camera_held)
        mode = config::CameraMode::Off;
    else if (mode == config::CameraMode::Native)
        mode = config::CameraMode::Direct;
    mouse_to_camera_stick(step, config, driver, state_name, aiming, route.wheel_held, route.dx, route.dy, mode, outputs,
                          routing, lists);
}

// Held while pad: targets ask for it; let go once, so the wheel pointer's
// hold is not disturbed afterwards.
void apply_pad_right_stick(OutputsView outputs, MouseRoutingGroup& routing) {
    const StickOutput& stick = outputs->right_stick;
    if (stick.set) {
        PAD_OVERRIDES.right_stick_x.store(stick.x, RELAXED);
        PAD_OVERRIDES.right_stick_y.store(stick.y, RELAXED);
        PAD_OVERRIDES.right_stick_owned.store(1, RELAXED);
        routing.pad_right_stick = 1;
    } else if (routing.pad_right_stick) {
        PAD_OVERRIDES.right_stick_owned.store(0, RELAXED);
        routing.pad_right_stick = 0;
    }
}

// The policy itself runs on the window's thread; here only whether it must.
void request_cursor_policy(const Step& step, bool captured, bool menu_cursor) {
    MouseExchange& m = MOUSE_EXCHANGE;
    const std::uint8_t old_captured = m.captured.exchange(captured ? 1 : 0, std::memory_order_acq_rel);
    const std::uint8_t old_menu = m.menu_cursor_on.exchange(menu_cursor ? 1 : 0, std::memory_order_acq_rel);
    const bool changed = old_captured != (captured ? 1 : 0) || old_menu != (menu_cursor ? 1 : 0);
    bool request = changed;
    if ((captured || menu_cursor) && !changed) {
        // A cursor that escaped (shown again, or out of its pin) is put back
        // within a check period, and so is a pin somebody set under the
        // menu's arrow (the policy frees it and shows the arrow again): a
        // pinned cursor brings the window no message that would run the
        // policy. Not while the user works the window frame.
        request = false;
        if (m.modal_loop.load(std::memory_order_acquire) == 0 && m.frame_click.load(std::memory_order_acquire) == 0 &&
            step.now - m.last_cursor_check_ms.load(RELAXED) >= CURSOR_CHECK_MS) {
            m.last_cursor_check_ms.store(step.now, RELAXED);
            request = menu_cursor ? is_cursor_pinned()
                                  : get_cursor_flags() ||
                                        (confine_cursor_now.load(std::memory_order_acquire) != 0 && !is_cursor_pinned());
        }
    }
    // Only a hooked window runs the policy; a post to no window would be a
    // message to this thread's own queue.
    if (!request || game_window() == nullptr) return;
    if (auto post = bound<win_window::PostMessageWFn>(WINDOW_CELLS.post_message))
        post(game_window(), APPLY_CURSOR_POLICY, 0, 0);
}

void write_window_hook_line(const Step& step, RunLog& log) {
    const std::uint64_t window = WINDOW_HOOK.announced_window.exchange(0, std::memory_order_acq_rel);
    if (window == 0) return;
    log_step_line(log, step.now, "MOUSE window hook on window {:#x} (previous procedure {:#x})", window,
                  WINDOW_HOOK.previous_window_proc.load(std::memory_order_acquire));
}

}  // namespace

MouseChoice choose_mouse_route(const ConfigGroup& config, const PointerStep& pointer, const DeviceStep& device,
                               const GameView& game, const ChainStep& chain, const MeterMotion& meter,
                               const MinigameMice& minigame, const MenuScreens& menus, const PhoneMotion& phone,
                               OutputsView outputs) {
    const config::MouseSettings& mouse = config.config.mouse;
    const bool camera_held = menus.camera_held;
    const bool phone_nav = phone.nav;
    const bool kbm = device.mode.get() == DeviceMode::KeyboardMouse;
    const bool menu = game.state_name.get() == "menu";
    const bool for_controls = pointer.focus && kbm && !menu && !phone_nav;
    const bool native_ready =
        mouse.camera == config::CameraMode::Native && native_look_hooked.load(std::memory_order_acquire) != 0;
    const bool wheel_held = chain.wheel_layer || (config.open_wheel_menu_action.has_value() &&
                                                  outputs->action_values.contains(*config.open_wheel_menu_action));

    MouseConsumer consumer = MouseConsumer::Pointer;
    if (meter.open)
        consumer = MouseConsumer::Meter;  // the meter took this step's motion in its own stage
    else if (minigame.right_stick_mode && for_controls)
        consumer = MouseConsumer::RightStick;
    else if (minigame.cable && for_controls)
        consumer = MouseConsumer::Cable;
    else if (minigame.pool_shot && for_controls && !wheel_held)
        consumer = MouseConsumer::Pool;
    else if (!camera_held && native_ready && for_controls && !wheel_held)
        consumer = MouseConsumer::NativeLook;
    // The meter's counts stand unless a consumer takes the word's; on the
    // pointer path the phone's navigation took this step's motion, and what
    // came since is the next step's.
    const bool phone_counts = consumer == MouseConsumer::Pointer && phone_nav;
    const Motion handed = phone_counts ? Motion{phone.dx, phone.dy} : Motion{meter.dx, meter.dy};
    return {.consumer = consumer,
            .dx = handed.dx,
            .dy = handed.dy,
            .takes_word = consumer != MouseConsumer::Meter && consumer != MouseConsumer::NativeLook && !phone_counts,
            .for_controls = for_controls,
            .wheel_held = wheel_held,
            .camera_held = camera_held,
            .kbm = kbm,
            .native_ready = native_ready};
}

MouseRoute route_mouse(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                       const GameView& game, const ChainStep& chain, const MouseChoice& choice, bool menu_pointer,
                       MouseRoutingGroup& routing, RunLog& log) {
    const MouseConsumer consumer = choice.consumer;
    publish_camera_parameters(config, game.in_vehicle, choice.kbm, choice.native_ready);

    if (consumer == MouseConsumer::NativeLook)
        hand_to_native_look(config, game.state_name, chain.aiming, routing);
    else
        MOUSE_EXCHANGE.native_look.store(0, RELAXED);
    const Motion motion = choice.takes_word ? take_motion(MOUSE_EXCHANGE.motion) : Motion{choice.dx, choice.dy};
    bool menu_cursor = false;
    if (consumer == MouseConsumer::Pointer && menu_pointer)
        menu_cursor = move_menu_pointer(step, config, pointer.focus, motion, routing, log);
    return {.consumer = consumer,
            .dx = motion.dx,
            .dy = motion.dy,
            .for_controls = choice.for_controls,
            .wheel_held = choice.wheel_held,
            .menu_cursor = menu_cursor,
            .camera_held = choice.camera_held,
            .menu_pointer = menu_pointer};
}

void finish_mouse_route(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                        const PointerStep& pointer, const GameView& game, const ChainStep& chain,
                        const MouseRoute& route, OutputsView outputs, MouseRoutingGroup& routing, StepLists& lists,
                        RunLog& log) {
    const std::string_view state_name = game.state_name;
    const bool focus = pointer.focus;
    if (route.consumer.get() == MouseConsumer::Pointer)
        steer_camera(step, config, driver, state_name, chain.aiming, route.camera_held, route, outputs, routing,
                     lists);
    else
        routing.camera_request.pending = 0;  // a request is measured only by the direct camera that follows it

    apply_pad_right_stick(outputs, routing);

    const bool captured = focus && state_name != "menu";
    if (!native_host_active() && focus) request_cursor_policy(step, captured, route.menu_cursor);

    if (!route.menu_pointer && routing.menu_pointer_latched) {
        routing.menu_pointer_latched = 0;
        routing.menu_pointer_x = routing.menu_pointer_y = 0.5f;
        reset_menu_pointer();
    }

    write_window_hook_line(step, log);
}

}  // namespace mx::controls
