/*
 * Works out from the actions the game has lately read which minigame is on, then turns the mouse's
 * motion into that minigame's stick values. run_minigames stores the marker keys, then decides
 * meditation, the lockpick, the cable and pool in that order, because the lockpick gives way to
 * balancing and the cable to both. Later in the step steer_minigame_mouse takes the flags it
 * returned and the routed motion, and writes action values into the step's outputs. What must last
 * between steps sits in MinigameGroup, except the pool cue's carry, which belongs to the routing
 * group.
 */
#include "controls/modes/minigames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>

#include "base/spin_lock.h"
#include "base/trig.h"
#include "controls/game/game_actions.h"
#include "controls/bindings/section_chain.h"
#include "controls/step/step_log.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/exchange/seen_markers.h"
#include "controls/mouse/camera_stick.h"
#include "controls/modes/mouse_halves.h"

namespace mx::controls {

using config::ActionIndex;

namespace {

// Reads of SPRINT and MOVE_LR count as evidence against a mode: either one rules out the cable,
// SPRINT rules out placing the pool ball, and MOVE_LR rules out the pool shot.
constexpr ActionIndex SPRINT = 48;
constexpr ActionIndex MOVE_LR = 65;
constexpr ActionIndex SCRIPT_RUP = 701;
constexpr ActionIndex SCRIPT_RRIGHT = 704;
constexpr ActionIndex SCRIPT_RS = 710;
constexpr ActionIndex MINIGAME_MOVE_LR = 758;
constexpr ActionIndex MINIGAME_MOVE_UD = 759;
constexpr ActionIndex ID_2FE = 766;
constexpr ActionIndex ID_2FF = 767;
constexpr ActionIndex ID_302 = 770;
constexpr ActionIndex POOL_RESET_SPIN = 771;
constexpr ActionIndex POOL_SET_POWER = 772;
constexpr ActionIndex SCRIPT_AXES[SCRIPT_AXES_KEY_COUNT] = {697, 698, 699, 700};
// The same indexes as the last two of SCRIPT_AXES: balancing writes the stick to two of the
// actions whose reads help keep it on.
constexpr ActionIndex ID_2BB = 699;
constexpr ActionIndex ID_2BC = 700;

// The lockpick table; the right stick's x goes to the even rows 2, 4, 6 and
// its y to the odd rows 3, 5, 7.
constexpr std::string_view LOCKPICK_NAMES[LOCKPICK_ACTION_COUNT] = {
    "LOCKPICK_LEFT_LR",         "LOCKPICK_LEFT_UD", "LOCKPICK_RIGHT_LR", "LOCKPICK_RIGHT_UD",
    "LOCKPICK_SINGLE_STICK_LR", "LOCKPICK_SINGLE_STICK_UD", "SNAPGUN_LR", "SNAPGUN_UD",
};

// A cable output weaker than CABLE_DEAD is not sent but saved for the next call. CABLE_STEP_LIMIT
// bounds what can be saved, in stick value times seconds: 0.15 is full deflection for 150 ms.
constexpr float CABLE_DEAD = 0.4f;
constexpr float CABLE_STEP_LIMIT = 0.15f;
constexpr std::uint64_t CABLE_DT_LIMIT_MS = 50;

bool read_within_ticks(ActionIndex action, std::uint32_t tick, std::uint32_t n) {
    return action_read_within(ACTION_READ_WATCH, action, tick, n);
}

// The actions need not be read in the same tick; it is enough that each one's own last read is
// recent.
bool all_read(std::initializer_list<ActionIndex> actions, std::uint32_t tick, std::uint32_t n) {
    return std::all_of(actions.begin(), actions.end(), [&](ActionIndex a) { return read_within_ticks(a, tick, n); });
}

bool any_read(std::initializer_list<ActionIndex> actions, std::uint32_t tick, std::uint32_t n) {
    return std::any_of(actions.begin(), actions.end(), [&](ActionIndex a) { return read_within_ticks(a, tick, n); });
}

// A single atomic swap, so motion added after it stays whole for the next taker.
void drop_pending_motion() { MOUSE_EXCHANGE.motion.exchange(0, std::memory_order_acq_rel); }

// Tells the markers which keys to look for. It runs ahead of the mode checks on every step, with a
// fresh lookup, and a slot whose action is unknown or not wanted gets 0 instead of keeping an old
// key.
void store_seen_keys(const Step& step, const ConfigGroup& config, MinigameGroup& mg, bool on_foot) {
    if (mg.lockpick_resolved == 0) {
        for (std::size_t i = 0; i < LOCKPICK_ACTION_COUNT; ++i)
            mg.lockpick_actions[i] = config::find_action(config.action_table, LOCKPICK_NAMES[i]);
        // Set even when a name was not found, so a missing action stays empty and is not searched
        // for again.
        mg.lockpick_resolved = 1;
    }
    const ActionLookup lookup = ActionLookup::read(step.game_base);
    for (std::size_t i = 0; i < LOCKPICK_ACTION_COUNT; ++i) {
        const std::optional<ActionIndex>& action = mg.lockpick_actions[i];
        SEEN_MARKERS.lockpick.set_key(i, action.has_value() ? lookup.key(*action) : 0);
    }
    // These axes are watched on foot only, which is also the only state in which meditation can
    // balance.
    for (std::size_t i = 0; i < SCRIPT_AXES_KEY_COUNT; ++i)
        SEEN_MARKERS.script_axes.set_key(i, on_foot ? lookup.key(SCRIPT_AXES[i]) : 0);
    SEEN_MARKERS.cable.set_key(0, lookup.key(MINIGAME_MOVE_UD));
    SEEN_MARKERS.pool.set_key(0, lookup.key(ID_302));
}

// Call it on a change only, as it logs a line each time. The stick position is shared with the
// lockpick and outlives the step, so it is centred here, and motion gathered before the change is
// dropped so that it cannot push the target.
void set_balancing(const Step& step, MinigameGroup& mg, RunLog& log, bool on) {
    mg.balancing = on ? 1 : 0;
    log_step_line(log, step.now, on ? "MEDITATION balancing: mouse moves the right target" : "MEDITATION balancing ended");
    mg.right_stick_x = mg.right_stick_y = 0.0f;
    drop_pending_motion();
}

// Starting is stricter than staying on, so that balancing does not flicker. With both gauges last
// drawn 20 ticks ago, it is too late to start (13) but recent enough to keep going (61). Once the
// gauges are older than that, reads of the script axes alone can keep it on.
void run_meditation(const Step& step, MinigameGroup& mg, RunLog& log, bool on_foot, std::uint32_t tick) {
    bool both_seen = false;
    std::uint32_t a = 0, b = 0;
    if (on_foot) {
        // Both gauges are copied under one hold of the lock, which ends with this block, so the
        // log line is written without it.
        SpinGuard hold(PROMPT_HINTS.lock_tool_lock);
        const LockToolGauge* g = PROMPT_HINTS.lock_tool_gauges;
        both_seen = g[0].seen != 0 && g[1].seen != 0;
        // Unsigned subtraction gives the right age even when the tick counter has wrapped: tick 2
        // less 0xFFFFFFFE is 4.
        a = tick - g[0].tick;
        b = tick - g[1].tick;
    }
    // Leaving the on-foot state lands here too, since both_seen then stays false, and it ends
    // balancing at once without the keep time.
    if (!both_seen) {
        if (mg.balancing != 0) set_balancing(step, mg, log, false);
        return;
    }
    if (mg.balancing == 0) {
        if (a < GAUGE_START_TICKS && b < GAUGE_START_TICKS) set_balancing(step, mg, log, true);
        return;
    }
    const bool gauges = a < GAUGE_KEEP_TICKS && b < GAUGE_KEEP_TICKS;
    if (!gauges && !read_within(SEEN_MARKERS.script_axes.last_seen(), tick, SCRIPT_AXES_KEEP_TICKS))
        set_balancing(step, mg, log, false);
}

void run_lockpick(const Step& step, const GameView& game, MinigameGroup& mg, RunLog& log, std::uint32_t tick) {
    // Uses the balancing flag that run_meditation has just updated, so the two right-stick modes
    // cannot both be on in one step.
    const bool open = read_within(SEEN_MARKERS.lockpick.last_seen(), tick, LOCKPICK_READ_TICKS) && mg.balancing == 0;
    if (open != (mg.minigame_open != 0)) {
        mg.minigame_open = open ? 1 : 0;
        mg.right_stick_x = mg.right_stick_y = 0.0f;
        log_step_line(log, step.now, "MINIGAME {} ({})",
                      open ? std::string_view("open: mouse = right stick, WASD = left stick ([minigame] keys too)")
                           : std::string_view("closed"),
                      game.state_name.get());
    }
}

// The candidate's recent read of its key; the read-watch bit follows it.
bool candidate_recent(const SeenGroup<1>& group, std::uint32_t bit, bool on_foot, std::uint32_t tick) {
    // A zero means the key has not been seen. The watch bit follows recency alone, so it is
    // already up while the confirmation time is still running.
    const std::uint32_t seen = group.last_seen();
    const bool recent = on_foot && seen != 0 && read_within(seen, tick, CANDIDATE_READ_TICKS);
    follow_read_watch_flag(bit, recent);
    return recent;
}

// True once the candidate has lasted the confirmation time; 0 restarts it.
bool confirmed(std::uint64_t& first_seen_ms, bool recent, std::uint64_t now) {
    if (!recent) {
        first_seen_ms = 0;
        return false;
    }
    // First seen at 1000 ms, a candidate is confirmed from 1120 ms on; one step without a recent
    // read in between starts the wait over.
    if (first_seen_ms == 0) first_seen_ms = now;
    return now - first_seen_ms >= MINIGAME_CONFIRM_MS;
}

bool run_cable(const Step& step, MinigameGroup& mg, RunLog& log, bool right_stick_mode, bool on_foot,
               std::uint32_t tick) {
    const bool recent = candidate_recent(SEEN_MARKERS.cable, READ_WATCH_CABLE, on_foot, tick);
    // confirmed() must stay first in this chain because it also keeps the clock. Behind a test
    // that can fail, it would be skipped and cable_first_seen_ms would go stale.
    const bool cable =
        confirmed(mg.cable_first_seen_ms, recent, step.now) && !right_stick_mode &&
        all_read({MINIGAME_MOVE_LR, MINIGAME_MOVE_UD, SCRIPT_RUP, SCRIPT_RS, SCRIPT_RRIGHT}, tick,
                 CANDIDATE_READ_TICKS) &&
        !any_read({MOVE_LR, SPRINT}, tick, CANDIDATE_READ_TICKS);
    if (cable == (mg.cable_guided != 0)) return cable;
    mg.cable_guided = cable ? 1 : 0;
    if (cable) {
        log_step_line(log, step.now, "CABLE guided: the mouse sideways = LOOK_LR");
    } else {
        log_step_line(log, step.now, "CABLE no longer guided");
        // Saved motion must not outlive the mode, or the next cable would start with a pull from
        // the last one.
        mg.cable_carry = 0.0f;
    }
    return cable;
}

// The stored flag follows `now_on`; a change writes its line. True on a change.
bool follow(const Step& step, RunLog& log, std::uint8_t& stored, bool now_on, std::string_view on_line,
            std::string_view off_line) {
    if (now_on == (stored != 0)) return false;
    stored = now_on ? 1 : 0;
    log_step_line(log, step.now, now_on ? on_line : off_line);
    return true;
}

// adjusting is set only together with shot. placing and shot are judged separately and can overlap
// for a few ticks, for instance when POOL_RESET_SPIN was last read 10 ticks ago: too old to block
// placing, recent enough for the shot.
struct PoolFlags {
    bool placing = false;
    bool adjusting = false;
    bool shot = false;
};

PoolFlags run_pool(const Step& step, const ConfigGroup& config, MinigameGroup& mg, MouseRoutingGroup& routing,
                   RunLog& log, bool on_foot, std::uint32_t tick) {
    const bool recent = candidate_recent(SEEN_MARKERS.pool, READ_WATCH_POOL, on_foot, tick);
    bool placing = false, shot = false, adjusting = false;
    // Until the candidate is confirmed all three flags stay false, and the follow() calls below
    // then end whatever was still on from earlier steps.
    if (confirmed(mg.pool_first_seen_ms, recent, step.now)) {
        // Without a pool_ball section there are no bindings to put in front, so placing is not
        // reported at all.
        placing = find_section(config.config.sections, "pool_ball").has_value() &&
                  all_read({ID_302, ID_2FE, ID_2FF}, tick, CANDIDATE_READ_TICKS) &&
                  !any_read({POOL_SET_POWER, POOL_RESET_SPIN, SPRINT}, tick, POOL_BLOCK_TICKS);
        shot = all_read({ID_302, POOL_RESET_SPIN}, tick, CANDIDATE_READ_TICKS) &&
               !read_within_ticks(MOVE_LR, tick, POOL_BLOCK_TICKS);
        // The cue's two axes must be read within 7 ticks, not the shot's 21, so adjusting ends
        // sooner than the shot does.
        adjusting = shot && all_read({ID_2FE, ID_2FF}, tick, POOL_BLOCK_TICKS) &&
                    !read_within_ticks(POOL_SET_POWER, tick, POOL_BLOCK_TICKS);
    }
    follow(step, log, mg.pool_placing, placing, "POOL placing the cue ball: WASD move it ([pool_ball])",
           "POOL no longer placing the cue ball");
    // The cue's stick starts from rest at each change: a carry left from
    // the camera or the last adjustment would jolt it.
    if (follow(step, log, mg.pool_adjusting, adjusting,
               "POOL adjusting the cue: the mouse moves the point it hits ([pool_cue])",
               "POOL no longer adjusting the cue"))
        routing.stick_carry = {};
    follow(step, log, mg.pool_shot, shot, "POOL shot: the mouse doesn't turn the camera",
           "POOL shot over: the mouse turns the camera");
    return {.placing = placing, .adjusting = adjusting, .shot = shot};
}

// A value of exactly zero adds no output, so a centred stick leaves these actions to the other
// inputs.
void add_value(StepLists& lists, const std::optional<ActionIndex>& action, float value) {
    if (action.has_value() && value != 0.0f) lists.outputs.add_action(*action, value);
}

}  // namespace

void follow_read_watch_flag(std::uint32_t bit, bool on) {
    const bool set = (ACTION_READ_WATCH.flags.load(std::memory_order_relaxed) & bit) != 0;
    if (on && !set) ACTION_READ_WATCH.set_flags(bit);
    if (!on && set) ACTION_READ_WATCH.clear_flags(bit);
}

MinigameStep run_minigames(const Step& step, const ConfigGroup& config, const GameView& game, MinigameGroup& minigame,
                           MouseRoutingGroup& routing, RunLog& log) {
    const bool on_foot = game.state_name.get() == "foot";
    // One tick value serves all checks of the step, so the ages they compare are measured from the
    // same moment.
    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    store_seen_keys(step, config, minigame, on_foot);
    run_meditation(step, minigame, log, on_foot, tick);
    run_lockpick(step, game, minigame, log, tick);
    const bool balancing = minigame.balancing != 0;
    const bool on = minigame.minigame_open != 0;
    const bool right_stick_mode = on || balancing;
    const bool cable = run_cable(step, minigame, log, right_stick_mode, on_foot, tick);
    const PoolFlags pool = run_pool(step, config, minigame, routing, log, on_foot, tick);
    // The routing (stage 17) measures its frame time from the previous step.
    const std::uint64_t cable_previous_ms = minigame.cable_step_ms;
    const std::uint64_t pool_previous_ms = minigame.pool_step_ms;
    // Stamped on every step, whichever mode is on, so a mode's first step measures one frame and
    // not the time since it last ran. The old stamps must be read before this line, or the elapsed
    // time would come out as zero.
    minigame.cable_step_ms = minigame.pool_step_ms = step.now;
    return {.on = on,
            .chain = ChainMinigames{.on = on, .pool_ball_on = pool.placing, .pool_cue_on = pool.adjusting},
            .right_stick_mode = right_stick_mode,
            .meditation_balancing = balancing,
            .cable = cable,
            .pool_cue_on = pool.adjusting,
            .pool_shot = pool.shot,
            .cable_previous_ms = cable_previous_ms,
            .pool_previous_ms = pool_previous_ms,
            .mouse = MinigameMice{.right_stick_mode = right_stick_mode, .cable = cable, .pool_shot = pool.shot}};
}

namespace {

// The position adds up over the steps and does not spring back. At a sensitivity of 1 a count
// moves it by 0.004, so 250 counts go from the centre to the rim.
void right_stick_mouse(const ConfigGroup& config, MinigameGroup& minigame, StepLists& lists, std::int32_t dx,
                       std::int32_t dy) {
    const float s = config.config.mouse.wheel_sensitivity * 0.004f;
    float x = minigame.right_stick_x + static_cast<float>(dx) * s;
    float y = minigame.right_stick_y + static_cast<float>(dy) * s;
    const float length = square_root(x * x + y * y);
    // Scaled back to the unit circle with its direction kept: (1.2, 0.9) has length 1.5 and
    // becomes (0.8, 0.6). What goes past the rim is lost, so moving back takes effect at once.
    if (length > 1.0f) {
        x /= length;
        y /= length;
    }
    minigame.right_stick_x = x;
    minigame.right_stick_y = y;
    if (minigame.balancing != 0) {
        // Replaces any value already set for these actions, and writes zeros as well, unlike the
        // lockpick's add_value below.
        lists.outputs.action_values.insert_or_assign(ID_2BB, x);
        lists.outputs.action_values.insert_or_assign(ID_2BC, y);
        return;
    }
    // Starts at row 2 because the first two rows are the left stick, which the mouse does not
    // drive.
    for (std::size_t i = 2; i < LOCKPICK_ACTION_COUNT; i += 2) {
        add_value(lists, minigame.lockpick_actions[i], x);
        add_value(lists, minigame.lockpick_actions[i + 1], y);
    }
}

void cable_mouse(const Step& step, const ConfigGroup& config, std::uint64_t previous_ms, MinigameGroup& minigame,
                 StepLists& lists, std::int32_t dx) {
    // At least 1 ms, because v is divided by it below, and at most 50, so that a long pause (or
    // the first step, whose previous time is 0) does not count as one huge frame.
    const std::uint64_t dt_ms = step.now > previous_ms ? std::min(step.now - previous_ms, CABLE_DT_LIMIT_MS) : 1;
    const float dt = static_cast<float>(dt_ms) / 1000.0f;
    const float a = static_cast<float>(dx) * config.config.mouse.wheel_sensitivity / 700.0f;
    // The saved motion joins in only when it points the same way as the new motion or one of them
    // is zero; on a reversal it is dropped, so the cable answers at once.
    float v = a + (minigame.cable_carry * a >= 0.0f ? minigame.cable_carry : 0.0f);
    v = std::clamp(v, -CABLE_STEP_LIMIT, CABLE_STEP_LIMIT);
    const float out = std::clamp(v / dt, -1.0f, 1.0f);
    // With 10 ms steps and a sensitivity of 1, 2 counts give 0.0029 / 0.01 = 0.29, too weak to
    // send, so they are saved. Another 2 in the next step make 0.57, which is sent.
    if (std::fabs(out) < CABLE_DEAD) {
        minigame.cable_carry = v;
        return;
    }
    // Keeps what full deflection could not deliver in this frame: from v = 0.15 over 10 ms, 0.01
    // is sent and 0.14 stays.
    minigame.cable_carry = v - out * dt;
    add_value(lists, config.look_lr_action, out);
}

// Uses the routing's own stick carry, which run_pool resets whenever adjusting starts or ends.
// Note the order of the actions: x goes to the higher index, y to the lower.
void pool_cue_mouse(const Step& step, const ConfigGroup& config, std::uint64_t previous_ms,
                    MouseRoutingGroup& routing, StepLists& lists, std::int32_t dx, std::int32_t dy) {
    const std::uint64_t elapsed = step.now > previous_ms ? step.now - previous_ms : 0;
    const StickValue v =
        mouse_counts_to_stick(routing.stick_carry, dx, dy, config.config.mouse.wheel_sensitivity, elapsed);
    add_value(lists, ID_2FF, v.x);
    add_value(lists, ID_2FE, v.y);
}

}  // namespace

// Needs the flags of the same step's run_minigames. The previous times come from there because the
// group's own stamps already hold this step's time.
MinigameMouse steer_minigame_mouse(const Step& step, const ConfigGroup& config, const MouseRoute& route,
                                   const MinigameStep& flags, MinigameGroup& minigame, MouseRoutingGroup& routing,
                                   StepLists& lists) {
    switch (route.consumer.get()) {
    case MouseConsumer::RightStick: right_stick_mouse(config, minigame, lists, route.dx, route.dy); break;
    case MouseConsumer::Cable: cable_mouse(step, config, flags.cable_previous_ms, minigame, lists, route.dx); break;
    case MouseConsumer::Pool:
        // Outside the cue adjustment the motion is dropped: the camera stays
        // still during the shot.
        if (flags.pool_cue_on)
            pool_cue_mouse(step, config, flags.pool_previous_ms, routing, lists, route.dx, route.dy);
        break;
    default: break;
    }
    return {.outputs = OutputsView(lists.outputs)};
}

}  // namespace mx::controls
