/*
 * Decides on each step whether fishing owns the wheel and, if so, turns wheel motion into amounts
 * for the reel actions. see_fishing_view supplies the gate, run_fishing checks the mappings, takes
 * the wheel keys away and works out phase and stick, and add_reel_amounts later writes that result
 * to the step's outputs. FishingState carries the phase, the stick's angle and the time of the
 * next check from step to step; a step without fishing resets the phase and the angle.
 */
#include "controls/modes/fishing_mode.h"

#include <algorithm>

#include "controls/bindings/binding_helpers.h"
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
// The array is indexed by action, so it must reach past the highest entry of PHASE_ACTIONS.
constexpr std::size_t PHASE_TICKS = FISHING_LEAN_RIGHT + 1;

// Entries that are not copied stay 0, which fishing_read_flags takes as never read.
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

// A byte that cannot be read counts as not blocked, since an empty result does not equal 1.
bool fishing_blocked(std::uint64_t game_base) {
    return read_game<std::uint8_t>(game_base + FISHING_BLOCKED_RVA) == std::uint8_t{1};
}

// Runs on every step without fishing, so repeating it must do no harm. The stored times may stay
// stale because the flags that give them meaning are cleared. Leaving from the cast phase writes
// no line, as hooked_logged is 0 then.
void leave_fishing(const Step& step, FishingState& f, RunLog& log) {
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
        log_step_line(log, step.now, "FISHING phase: left fishing, automatic 30 deg/detent");
        f.hooked_logged = 0;
    }
}

// Whether the minigame runs this step: the gate, the blocking byte, then
// the mappings' check when one is due.
bool decide_active(const Step& step, const PointerStep& pointer, FishingState& f, const DownKeys& keys, bool gate,
                   bool mouse1_new) {
    if (!gate || fishing_blocked(step.game_base)) return false;
    // A new click or wheel motion skips both the wait and the right-button condition below.
    if (!mouse1_new && pointer.wheel_amount == 0) {
        if (step.now < f.next_check_ms) return f.active != 0;
        // Returns without moving next_check_ms, so pressing the right button later gets a check on
        // that very step.
        if (f.active == 0 && !keys.has(MOUSE2)) return false;
    }
    f.next_check_ms = step.now + FISHING_CHECK_MS;
    return reel_mappings_live(step.game_base);
}

}  // namespace

FishingView see_fishing_view(const PointerStep& pointer, const GameView& game, const MapStep& map,
                             const MinigameStep& minigame, const PhoneStep& phone, const MenuScreens& menus) {
    return {.free = pointer.focus && game.state_name.get() == "foot" && !map.open && !minigame.right_stick_mode &&
                    !phone.nav && !menus.radio_menu_open && !menus.menu_accept_up && !menus.foot_prompt_up};
}

FishingStep run_fishing(const Step& step, const BindingEngineGroup& engine, const PointerStep& pointer,
                        const FishingView& view, FishingGroup& fishing, WheelKeysGroup& wheel, DownKeys& keys,
                        RunLog& log) {
    FishingState& f = fishing.fishing;
    // Also serves as `armed` below: a fresh left click marks the time of the cast.
    const bool mouse1_new = keys.has(MOUSE1) && !engine.previous_down_keys.contains(MOUSE1);
    f.active = decide_active(step, pointer, f, keys, view.free, mouse1_new) ? 1 : 0;
    if (f.active == 0) {
        leave_fishing(step, f, log);
        return {.reel_on = false, .reel_x = 0.0f, .reel_y = 0.0f, .taken = KeySet()};
    }
    // The copy must come before the drop, as `taken` is the difference between the two.
    const KeySet handed = KeySet::of(keys);
    drop_wheel_keys(keys);
    const KeySet taken = handed.taken_from(keys);
    wheel.wheel_pending = 0;
    wheel.wheel_up_until_ms = wheel.wheel_down_until_ms = 0;
    wheel.next_wheel_pulse_ms = 0;

    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    const bool hooked = fishing_hooked(f, step.now, read_pattern(tick), mouse1_new);
    // hooked_logged starts at 0, so entering fishing in the cast phase writes no line; just the
    // changes do.
    if (hooked != (f.hooked_logged != 0)) {
        log_step_line(log, step.now,
                      hooked ? "FISHING phase: hooked, automatic 90 deg/detent"
                             : "FISHING phase: cast, automatic 30 deg/detent");
        f.hooked_logged = hooked ? 1 : 0;
    }
    // Left Alt gives the faster hooked step by hand, without touching the phase or its log line.
    const bool fast = hooked || is_key_down(LEFT_ALT);
    // Called even when the wheel is still, because rotation left over from earlier steps is
    // applied here.
    const std::optional<StickXY> stick = fishing_reel_stick(f, step.now, pointer.wheel_amount, fast);
    follow_read_watch_flag(READ_WATCH_FISHING, true);
    if (!stick) return {.reel_on = false, .reel_x = 0.0f, .reel_y = 0.0f, .taken = taken};
    return {.reel_on = true, .reel_x = stick->x, .reel_y = stick->y, .taken = taken};
}

ReelStep add_reel_amounts(const FishingStep& fishing, StepLists& lists) {
    if (fishing.reel_on) {
        lists.outputs.add_action(REEL_X, fishing.reel_x);
        lists.outputs.add_action(REEL_Y, fishing.reel_y);
        // Gets just the upper half of the circle: 1 at an angle of pi/2, 0 at 3*pi/2.
        lists.outputs.add_action(REEL_UP, std::max(fishing.reel_y.get(), 0.0f));
    }
    return {.outputs = OutputsView(lists.outputs)};
}

}  // namespace mx::controls
