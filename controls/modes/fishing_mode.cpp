#include "controls/modes/fishing_mode.h"

#include <algorithm>

#include "controls/bindings/binding_helpers.h"
#include "controls/engine/controls_state.h"
#include "controls/step/step_log.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/modes/fishing.h"
#include "controls/modes/minigames.h"
#include "controls/game/mapping_probes.h"
#include "host/game/game_memory.h"
#include "host/input/keys_state.h"

namespace mx::controls {

namespace {

constexpr config::KeyCode MOUSE1 = 1, MOUSE2 = 2, LEFT_ALT = 0xA4;
constexpr config::ActionIndex REEL_X = FISHING_CAST_A, REEL_Y = FISHING_CAST_B, REEL_UP = 0x294;

// Only the phase's six actions are copied: the helper reads ticks by index.
constexpr config::ActionIndex PHASE_ACTIONS[] = {FISHING_RESET_CAST, FISHING_CAST_A, FISHING_CAST_B,
                                                 FISHING_HOOK,       FISHING_LEAN_LEFT, FISHING_LEAN_RIGHT};
constexpr std::size_t PHASE_TICKS = FISHING_LEAN_RIGHT + 1;

bool has_key(const Frame& frame, config::KeyCode key) {
    return std::find(frame.down_keys.begin(), frame.down_keys.end(), key) != frame.down_keys.end();
}

std::uint32_t read_pattern(std::uint32_t tick) {
    std::uint32_t ticks[PHASE_TICKS] = {};
    for (config::ActionIndex a : PHASE_ACTIONS)
        ticks[a] = ACTION_READ_WATCH.last_read_tick[a].load(std::memory_order_relaxed);
    return fishing_read_flags(ticks, tick);
}

// Both reel actions have a live mapping; the second is asked only after
// the first was found.
bool reel_mappings_live(std::uint64_t game_base) {
    return action_has_marked_mapping(game_base, REEL_X) && action_has_marked_mapping(game_base, REEL_Y);
}

bool fishing_blocked(std::uint64_t game_base) {
    return read_game<std::uint8_t>(game_base + FISHING_BLOCKED_RVA) == std::uint8_t{1};
}

void leave_fishing(ControlsState& state, const Frame& frame) {
    FishingState& f = state.fishing;
    follow_read_watch_flag(READ_WATCH_FISHING, false);
    f.reel_started = 0;
    f.reel_moving = 0;
    f.cast_seen = 0;
    f.lean_seen = 0;
    f.hook_latch = 0;
    f.hooked = 0;
    f.reel_angle = 0.0f;
    f.reel_pending = 0.0f;
    if (f.hooked_logged != 0) {
        log_step_line(state.run_log, frame.now, "FISHING phase: left fishing, automatic 30 deg/detent");
        f.hooked_logged = 0;
    }
}

// Whether the minigame runs this step: the gate, the blocking byte, then
// the mappings' check when one is due.
bool decide_active(ControlsState& state, const Frame& frame, bool mouse1_new) {
    FishingState& f = state.fishing;
    const bool gate = frame.focus && frame.state_name == "foot" && !frame.map_open && !frame.right_stick_mode &&
                      !frame.phone_nav && !frame.radio_menu_open && !frame.menu_accept_up && !frame.foot_prompt_up;
    if (!gate || fishing_blocked(frame.game_base)) return false;
    if (!mouse1_new && frame.wheel_amount == 0) {
        if (frame.now < f.next_check_ms) return f.active != 0;
        if (f.active == 0 && !has_key(frame, MOUSE2)) return false;
    }
    f.next_check_ms = frame.now + FISHING_CHECK_MS;
    return reel_mappings_live(frame.game_base);
}

}  // namespace

void run_fishing(ControlsState& state, Frame& frame) {
    FishingState& f = state.fishing;
    const bool mouse1_new = has_key(frame, MOUSE1) && !state.previous_down_keys.contains(MOUSE1);
    f.active = decide_active(state, frame, mouse1_new) ? 1 : 0;
    if (f.active == 0) {
        leave_fishing(state, frame);
        return;
    }
    drop_wheel_keys(frame.down_keys);
    state.wheel_pending = 0;
    state.wheel_up_until_ms = state.wheel_down_until_ms = 0;
    state.next_wheel_pulse_ms = 0;

    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    const bool hooked = fishing_hooked(f, frame.now, read_pattern(tick), mouse1_new);
    if (hooked != (f.hooked_logged != 0)) {
        log_step_line(state.run_log, frame.now,
                      hooked ? "FISHING phase: hooked, automatic 90 deg/detent"
                             : "FISHING phase: cast, automatic 30 deg/detent");
        f.hooked_logged = hooked ? 1 : 0;
    }
    const bool fast = hooked || is_key_down(LEFT_ALT);
    if (std::optional<StickXY> stick = fishing_reel_stick(f, frame.now, frame.wheel_amount, fast)) {
        frame.reel_on = true;
        frame.reel_x = stick->x;
        frame.reel_y = stick->y;
    }
    follow_read_watch_flag(READ_WATCH_FISHING, true);
}

void add_reel_amounts(ControlsState& state, const Frame& frame) {
    if (!frame.reel_on) return;
    state.outputs.add_action(REEL_X, frame.reel_x);
    state.outputs.add_action(REEL_Y, frame.reel_y);
    state.outputs.add_action(REEL_UP, std::max(frame.reel_y, 0.0f));
}

}  // namespace mx::controls
