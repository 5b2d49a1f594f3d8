/*
 * Turns mouse motion and level steps into one trigger level, or a left and a right one, and
 * decides which native mouse buttons the game is told are down. The state that lasts between steps
 * is kept in PressureMeter. Stage 15 applies the level steps, looks for a level that turns back up
 * and builds the mask of held triggers. Stage 16 needs that mask: it follows the drill, then runs
 * the meter key, then moves the levels. Mouse motion therefore affects the withheld buttons one
 * step later.
 */
#include "controls/modes/pressure_meter.h"

#include "controls/game/game_actions.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "controls/bindings/section_chain.h"
#include "controls/step/step_log.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pressure_scales.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/input/key_sampling.h"
#include "host/game/game_memory.h"
#include "host/input/keys_state.h"

namespace mx::controls {

namespace {

constexpr std::uint64_t REPRESS_MS = 120;
constexpr std::uint64_t TAP_LIMIT_MS = 300;
// Only vertical counts are compared with this, and those of the press step itself are left out. A
// key let go after 299 ms and 40 counts is a tap; 300 ms or 41 counts is not.
constexpr std::uint32_t TAP_MOVE_LIMIT = 41;
constexpr float SIDEWAYS_SPLIT = 80.0f;
constexpr float LET_GO_LEVEL = 0.02f;
constexpr std::uint64_t GAUGE_RECENT_MS = 1500;
// The read stamps get this long to fill after the watch starts. Before that, an action could look
// unread only because nothing had been recorded for it yet.
constexpr std::uint64_t WATCH_SETTLE_MS = 120;
constexpr std::uint64_t PATTERN_GONE_MS = 500;
// The kept share falls linearly with the step's length: a 30 ms step keeps 0.75 of the old sum,
// and one of 120 ms or more keeps nothing.
constexpr float MOTION_DECAY_MS = 120.0f;
constexpr std::uint64_t KEYS_REFRESH_MS = 250;
// A read counts as recent within this many step ticks.
constexpr std::uint32_t DRILL_RECENT_TICKS = 20;

// The safe drill reads its four actions and none of the other four.
constexpr std::string_view DRILL_READ[4] = {"SCRIPT_LT", "SCRIPT_RT", "SCRIPT_RRIGHT", "SCRIPT_PAD_DOWN"};
constexpr std::string_view DRILL_UNREAD[4] = {"CONTEXT_LT", "CONTEXT_RT", "MOVE_LR", "SPRINT"};
// Stands for a name the action table lacks. Such an action counts as unread, so a missing
// DRILL_READ name keeps the pattern from ever showing, while a missing DRILL_UNREAD name meets its
// condition.
constexpr std::uint16_t NO_ACTION = 0xFFFF;

// NaN fails both comparisons and comes back unchanged.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The pressure bits of the key's [native] lines: LEFT_TRIGGER_HELD for a
// pressure action ending in _LT, RIGHT_TRIGGER_HELD for _RT, and
// ANY_PRESSURE_ACTION for any pressure action at all.
constexpr std::uint16_t ANY_PRESSURE_ACTION = 0x002;

std::uint16_t native_pressure_bits(const config::KeyFacts& facts, config::KeyCode key) {
    const std::uint8_t f = facts.of(key);
    std::uint16_t bits = 0;
    if ((f & config::KEY_PRESSURE) != 0) bits |= ANY_PRESSURE_ACTION;
    if ((f & config::KEY_PRESSURE_LT) != 0) bits |= LEFT_TRIGGER_HELD;
    if ((f & config::KEY_PRESSURE_RT) != 0) bits |= RIGHT_TRIGGER_HELD;
    return bits;
}

// An index past the end of the sections counts as "not bound" and is not an error.
bool bound_in(std::span<const config::ConfigSection> sections, std::uint32_t index, config::KeyCode k) {
    return index < sections.size() && find_binding(sections[index], k) != nullptr;
}

// The hand-over filter's conditions other than the pressure check: a mouse
// button the game gets natively, not taken by any binding in this step.
bool handed_to_game(const ConfigGroup& config_g, const PhoneStep& phone, const WheelStep& wheel,
                    ChainView step_chain, config::KeyCode k) {
    if (!config::is_mouse_button(k) || !config_g.key_facts.has(k, config::KEY_NATIVE)) return false;
    const config::SectionList& sections = config_g.config.sections;
    // A binding in any section of the chain is enough to keep the button from the game, whatever
    // that binding does.
    for (std::uint32_t index : *step_chain)
        if (bound_in(sections, index, k)) return false;
    if (wheel.up_lately) {
        const std::optional<std::uint32_t> wheel_section = find_section(sections, "wheel");
        if (wheel_section && bound_in(sections, *wheel_section, k)) return false;
    }
    if (phone.nav && (k == 1 || k == 2)) return false;
    return true;
}

// The pressure check: the let-go condition of a joined meter withholds every
// natively bound pressure action's button; an open split meter withholds the
// buttons of a side at 2% or below.
bool pressure_withholds(const config::KeyFacts& facts, const PressureMeter& m, bool let_go, config::KeyCode key) {
    // A joined meter withholds buttons of every pressure action, including those that end in
    // neither _LT nor _RT. The split meter goes by side only, so it leaves those others alone.
    if (m.split == 0) return let_go && (native_pressure_bits(facts, key) & ANY_PRESSURE_ACTION) != 0;
    if (m.open == 0) return false;
    std::uint16_t bits = native_pressure_bits(facts, key);
    // A button bound to both sides is withheld as soon as either side is at 2% or below, even if
    // the other is at 100%.
    if (m.left <= LET_GO_LEVEL && (bits & LEFT_TRIGGER_HELD) != 0) return true;
    return m.right <= LET_GO_LEVEL && (bits & RIGHT_TRIGGER_HELD) != 0;
}

std::int32_t abs_count(std::int32_t v) {
    // Widened first because the lowest 32-bit value has no positive counterpart in 32 bits; it
    // comes out as 2147483647.
    std::int64_t a = std::llabs(static_cast<std::int64_t>(v));
    return a > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                        : static_cast<std::int32_t>(a);
}

void split_meter(PressureMeter& m) {
    m.split = 1;
    // The joined level is not touched, so it is still there when the triggers join again.
    m.left = m.right = m.motion_x = m.motion_y = m.sideways = 0.0f;
    // Marks the split as one that ends once the pattern is gone and no trigger button is held,
    // even with the meter still open.
    m.split_by_drill = 1;
}

// Each pressure action's game object, looked up through the game; an action
// the game has not set up (zero slot words, no object) is left out.
void rebuild_pressure_keys(const Step& step, const ConfigGroup& config) {
    PressureKey entries[PRESSURE_KEY_LIMIT];
    std::size_t count = 0;
    const ActionLookup lookup = ActionLookup::read(step.game_base);
    const config::ListedActions& listed = config.pressure_listed;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Without the game's action list the loop ends at once and an empty list is published,
        // which replaces the addresses of the previous rebuild.
        if (lookup.list_object == 0 || count == PRESSURE_KEY_LIMIT) break;
        std::optional<std::uint64_t> object = lookup.object(listed.actions()[i]);
        if (!object) continue;
        // The listed actions and the configured names have separate indices; first_name leads from
        // one to the other, and the name's ending picks which of the published scales applies.
        std::string_view n = config.config.pressure_actions[listed.first_name(i)].view();
        std::uint64_t group = n.ends_with("_LT") ? PRESSURE_GROUP_LEFT
                              : n.ends_with("_RT") ? PRESSURE_GROUP_RIGHT
                                                   : PRESSURE_GROUP_OTHER;
        entries[count++] = {*object + ACTION_KEY_OFFSET, group};
    }
    publish_pressure_keys(PRESSURE_SCALES, entries, count);
}

// The drill's read pattern in the read stamps of the current tick.
bool drill_pattern_seen(const ConfigGroup& config, PressureMeter& m) {
    if (!m.drill_actions_known) {
        // Set before the lookups, so a name that is not found is remembered as NO_ACTION and not
        // searched for again.
        m.drill_actions_known = true;
        for (std::size_t i = 0; i < 8; ++i) {
            std::string_view name = i < 4 ? DRILL_READ[i] : DRILL_UNREAD[i - 4];
            std::optional<config::ActionIndex> index = config::find_action(config.action_table.span(), name);
            m.drill_actions[i] = index ? static_cast<std::uint16_t>(*index) : NO_ACTION;
        }
    }
    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < 8; ++i) {
        bool read = m.drill_actions[i] != NO_ACTION &&
                    action_read_within(ACTION_READ_WATCH, m.drill_actions[i], tick, DRILL_RECENT_TICKS + 1);
        // The first four must be read and the last four must not. Index 2 unread gives false
        // against true and fails; index 5 read gives true against false and fails too.
        if (read != (i < 4)) return false;
    }
    return true;
}

}  // namespace

MeterLevel read_meter_level(const PressureGroup& pressure) { return {.level = pressure.pressure.level}; }

std::int32_t pressure_pct(float v) {
    // The sum is made in double, and the limits are tested before the cast because converting an
    // out-of-range value to an integer is undefined. Truncation goes toward zero: -0.02 gives -1.5
    // and then -1.
    double x = static_cast<double>(v) * 100.0 + 0.5;
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::trunc(x));
}

PressureLevels step_pressure_levels(const Step& step, const ConfigGroup& config, const PhoneStep& phone,
                                    const WheelStep& wheel, float level_step, ChainView step_chain,
                                    PressureGroup& pressure, const DownKeys& keys, RunLog& log) {
    PressureMeter& m = pressure.pressure;
    float sum = level_step;
    if (sum != 0.0f || std::isnan(sum)) {
        // The stepped level lands on a whole percent within 0 to 100. A level of 0.333 with a step
        // of 0.1 gives 43.8, so 43 and a level of 0.43; 0.95 with the same step stops at 1.0. A
        // NaN sum ends at 0.
        std::int32_t p = pressure_pct(m.level + sum);
        p = p < 0 ? 0 : (p > 100 ? 100 : p);
        m.level = static_cast<float>(p) / 100.0f;
        log_step_line(log, step.now, "PRESSURE {}% (level step)", p);
    }

    bool repress = false;
    // Looks for a drop of at least 0.15 followed by a rise of at least 0.04. With a peak of 1.0
    // and a trough of 0.5, a level of 0.55 triggers a re-press, and both marks restart at 0.55. A
    // smaller dip, such as 1.0 to 0.9 and back, triggers nothing. The tracker also runs while the
    // meter is closed; only let_go asks for an open one.
    float d = m.peak - m.trough;
    if (d < 0.15f && m.level > m.peak) {
        m.peak = m.trough = m.level;
    } else if (m.trough > m.level) {
        m.trough = m.level;
    } else if (d >= 0.15f && m.level - m.trough >= 0.04f) {
        m.repress_until_ms = step.now + REPRESS_MS;
        m.peak = m.trough = m.level;
        repress = true;
    }
    // The re-press window or a level at 2% or below: the held trigger
    // buttons are let go for the game.
    const bool let_go = m.open != 0 && (step.now < m.repress_until_ms || m.level <= LET_GO_LEVEL);
    if (repress && m.open != 0 && m.split == 0)
        log_step_line(log, step.now, "PRESSURE meter turned back up at {}%: a new press of the held trigger buttons",
                      pressure_pct(m.level));

    std::uint16_t held = 0;
    std::uint8_t handed = 0;
    bool withheld = false;
    for (config::KeyCode k : keys) {
        // Counted before the filters below, so a trigger button that is withheld from the game, or
        // taken by a binding, still counts as held for the split and join decisions of stage 16.
        held |= native_pressure_bits(config.key_facts, k) & (LEFT_TRIGGER_HELD | RIGHT_TRIGGER_HELD);
        if (!handed_to_game(config, phone, wheel, step_chain, k)) continue;
        // A withheld button is left out of handed_buttons, so the game is told it is up while the
        // player still holds it. When the condition ends it is handed over again, which the game
        // sees as a new press.
        if (pressure_withholds(config.key_facts, m, let_go, k))
            withheld = true;
        else
            handed |= static_cast<std::uint8_t>(1u << k);
    }
    if (static_cast<std::uint8_t>(withheld) != m.withheld) {
        m.withheld = withheld ? 1 : 0;
        log_step_line(log, step.now,
                      withheld ? "PRESSURE trigger buttons let go for the game"
                               : "PRESSURE trigger buttons pressed for the game again");
    }
    return {.trigger_buttons_held = held, .handed_buttons = handed};
}

void publish_pressure_scales(const Step& step, const ConfigGroup& config, const MinigameStep& minigame,
                             PressureGroup& pressure) {
    PressureMeter& m = pressure.pressure;
    float l = m.split ? m.left : m.level;
    float r = m.split ? m.right : m.level;
    float values[3] = {l, r, m.level};
    // Only the published values are replaced; the meter's own levels stay and apply again once the
    // balancing ends.
    if (minigame.meditation_balancing) values[0] = values[1] = values[2] = 1.0f;
    bool below = false;
    for (int i = 0; i < 3; ++i) {
        float v = published_pressure_scale(values[i]);
        std::uint32_t old = PRESSURE_SCALES.scale[i].exchange(std::bit_cast<std::uint32_t>(v), std::memory_order_acq_rel);
        PRESSURE_SCALES.previous[i].store(old, std::memory_order_relaxed);
        // The replaced scale counts too, which keeps scaling on for one step after a level returns
        // to 1. Going from 0.4 to 1.0 leaves it on in that step, and the next step, with 1.0 on
        // both sides, turns it off.
        if (v < 1.0f || std::bit_cast<float>(old) < 1.0f) below = true;
    }
    // Stored last with release order, so a reader that acquires the flag also sees the scales
    // written before it.
    PRESSURE_SCALES.scaling_on.store(below ? 1 : 0, std::memory_order_release);

    // NaN is skipped by the minimum: only a real level below 1 asks for keys.
    bool some_below = l < 1.0f || r < 1.0f || m.level < 1.0f;
    if (some_below && !config.config.pressure_actions.empty() && step.now - m.keys_refresh_ms >= KEYS_REFRESH_MS) {
        m.keys_refresh_ms = step.now;
        rebuild_pressure_keys(step, config);
    }
}

namespace {

// The motion the meter key took from MOUSE_EXCHANGE this step.
struct TakenMotion {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// The safe drill: its read pattern together with a trigger gauge opens the
// meter split, from 0%, while the gauges are up. Answers whether the
// pattern shows this step.
bool follow_safe_drill(PressureMeter& m, std::uint64_t now, const MeterScene& scene,
                       std::uint16_t trigger_buttons_held, const ConfigGroup& config, RunLog& log) {
    const bool allowed = scene.allowed;
    const bool foot = scene.foot;
    std::uint64_t gauge_ms = PROMPT_HINTS.trigger_prompt_ms.load(std::memory_order_relaxed);
    // Zero means no gauge has been noted. The test that now is not earlier keeps the unsigned
    // subtraction from wrapping to a huge age.
    bool gauge_recent = gauge_ms != 0 && now >= gauge_ms && now - gauge_ms < GAUGE_RECENT_MS;
    bool watch = m.split || m.open || trigger_buttons_held != 0 || m.drill_candidate || gauge_recent;
    bool pattern = false;
    const bool watching = (ACTION_READ_WATCH.flags.load(std::memory_order_relaxed) & READ_WATCH_PRESSURE) != 0;
    if (!watch) {
        if (watching) ACTION_READ_WATCH.clear_flags(READ_WATCH_PRESSURE);
        // The next watch has to wait out its settling time from the beginning.
        m.watch_start_ms = 0;
    } else {
        if (!watching) ACTION_READ_WATCH.set_flags(READ_WATCH_PRESSURE);
        if (m.watch_start_ms == 0) m.watch_start_ms = now;
        pattern = foot && now - m.watch_start_ms >= WATCH_SETTLE_MS && drill_pattern_seen(config, m);
    }
    bool gauges = false;
    if (pattern) {
        m.pattern_ms = now;
        // A gauge is needed only to become a candidate. After that the pattern alone keeps the
        // gauges up, even when the prompt is older than GAUGE_RECENT_MS.
        if (!m.drill_candidate && gauge_recent) {
            m.drill_candidate = 1;
            m.drill_gauge_ms = gauge_ms;
        }
        gauges = m.drill_candidate && allowed && foot;
    } else if (foot && allowed) {
        // Short gaps in the pattern are bridged: the gauges stay up until it has been missing for
        // more than 500 ms.
        if (now - m.pattern_ms > PATTERN_GONE_MS) m.drill_candidate = 0;
        gauges = m.drill_candidate != 0;
    } else {
        // Off foot or where the meter may not work, the gauges go down but the gap timer is held
        // at zero. A candidate thus survives a long menu visit, and the gauges come up again, from
        // 0%, on return.
        m.pattern_ms = now;
    }
    if (static_cast<std::uint8_t>(gauges) != m.gauges_up) {
        m.gauges_up = gauges ? 1 : 0;
        if (gauges) {
            split_meter(m);
            // Forgets a press in progress and sets the tapped-open state, which run_meter_key
            // turns into an open meter later in the same step. A key still held then starts a new
            // press.
            m.key_down = 0;
            m.key_moved = 0;
            m.tap_open = 1;
            m.tap_open_at_press = 0;
            m.drill_opened = 1;
            log_step_line(log, now, "DRILL gauges up: meter opened, split, from 0%");
        } else {
            if (m.drill_opened) {
                m.key_down = 0;
                m.key_moved = 0;
                m.tap_open = m.tap_open_at_press = 0;
            }
            m.drill_opened = 0;
            log_step_line(log, now, "DRILL gauges gone");
        }
    }
    // Can be true without any gauges up; mouse_into_levels then splits a meter that the player
    // opened by hand.
    return pattern;
}

// The meter key: held, or tapped open until the next tap (a tap is shorter
// than TAP_LIMIT_MS and moves less than TAP_MOVE_LIMIT counts), the meter is
// open and takes the step's motion. Answers the motion it took.
TakenMotion run_meter_key(PressureMeter& m, std::uint64_t now, bool allowed, const ConfigGroup& config,
                          const PointerStep& pointer, const DownKeys& keys, bool meter_key_in_system,
                          RunLog& log) {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    auto take_motion = [&] {
        MOUSE_EXCHANGE.native_look.store(0, std::memory_order_relaxed);
        const Motion motion = controls::take_motion(MOUSE_EXCHANGE.motion);
        dx = motion.dx;
        dy = motion.dy;
    };
    std::uint8_t open = 0;
    if (!allowed) {
        // Drops the press and the tapped state, so the meter closes and leaves the motion for
        // others. A key held throughout starts a new press afterwards.
        m.key_down = 0;
        m.key_moved = 0;
        m.tap_open = m.tap_open_at_press = 0;
    } else {
        bool held = false;
        // With no meter key configured, only the drill can open the meter.
        if (const auto& key = config.config.options.pressure_key; key.has_value()) {
            for (config::KeyCode k : keys)
                if (k == *key) held = true;
            // Held in the system's key state too, when the window has the focus.
            if (!held && pointer.focus)
                held = meter_key_in_system;
        }
        if (held) {
            take_motion();
            if (m.key_down == 0) {
                m.key_down = 1;
                m.key_down_ms = now;
                // Remembered because the release has to know whether this press began on an open
                // meter.
                m.tap_open_at_press = m.tap_open;
                m.key_moved = 0;
            } else {
                // Added in 64 bits so that a long drag saturates instead of overflowing.
                std::int64_t moved = static_cast<std::int64_t>(m.key_moved) + abs_count(dy);
                m.key_moved = moved > std::numeric_limits<std::int32_t>::max()
                                  ? std::numeric_limits<std::int32_t>::max()
                                  : static_cast<std::uint32_t>(moved);
            }
            open = 1;
        } else {
            // Uses the state from before the release. The step in which a tap opens the meter
            // takes no motion; the step in which a second tap closes it still does.
            if (m.tap_open) take_motion();
            if (m.key_down) {
                m.key_down = 0;
                // A tap flips the state found at the press. The next line then closes the meter
                // after a long or moving hold, even if it had been tapped open before.
                m.tap_open = m.tap_open_at_press ? 0 : 1;
                if (m.key_moved >= TAP_MOVE_LIMIT || now - m.key_down_ms >= TAP_LIMIT_MS) m.tap_open = 0;
            }
            open = m.tap_open;
        }
    }
    if (open != m.open) {
        m.open = open;
        std::string_view manner = m.tap_open ? "tapped: open until the next tap" : "held";
        if (m.split)
            log_step_line(log, now, "PRESSURE meter {} ({}), split: left {}% right {}%",
                          std::string_view(open ? "open" : "closed"), manner, pressure_pct(m.left),
                          pressure_pct(m.right));
        else if (open)
            log_step_line(log, now, "PRESSURE meter open ({}): the mouse sets it ({}%)", manner,
                          pressure_pct(m.level));
        else
            log_step_line(log, now, "PRESSURE meter closed at {}%", pressure_pct(m.level));
    }
    return {.dx = dx, .dy = dy};
}

// The mouse into the levels: the taken motion moves the joined level (up /
// down), or while split the left (up / down) and the right (sideways) one;
// the drill's pattern or a sideways move with both triggers held splits the
// meter; with no trigger button held it joins again once closed, or at once
// when the drill split it.
void mouse_into_levels(PressureMeter& m, std::uint64_t now, bool drill_pattern, std::uint16_t trigger_buttons_held,
                       TakenMotion taken, const ConfigGroup& config, RunLog& log) {
    const std::int32_t dx = taken.dx;
    const std::int32_t dy = taken.dy;
    float dt = now >= m.last_pass_ms ? static_cast<float>(now - m.last_pass_ms) : 0.0f;
    m.last_pass_ms = now;
    const float c = config.config.options.pressure_counts;
    // Read after follow_safe_drill, so a split made there counts as old: it is not logged a second
    // time, and the joined level stays put.
    const std::uint32_t old_split = m.split;
    std::string_view reason;
    if (drill_pattern) {
        if (!m.split && m.open) {
            split_meter(m);
            reason = "the safe drill";
        }
    } else if (trigger_buttons_held == 0 && (m.split_by_drill || !m.open)) {
        // A split made by the sideways gesture lasts while the meter is open, even with the
        // triggers let go; it ends once the meter is closed and no trigger button is held.
        m.split = 0;
        m.split_by_drill = 0;
    }
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    if (!m.open) {
        m.motion_x = m.motion_y = m.sideways = 0.0f;
    } else {
        float decay = clamp01(1.0f - dt / MOTION_DECAY_MS);
        m.motion_x = static_cast<float>(abs_count(dx)) + m.motion_x * decay;
        m.motion_y = static_cast<float>(abs_count(dy)) + m.motion_y * decay;
        // A single count already gives 1, so here the step had no motion and the older sums have
        // faded. In a joined meter such a pause also ends a sideways gesture.
        if (m.motion_x + m.motion_y < 0.5f) {
            m.motion_x = m.motion_y = 0.0f;
            if (m.split) {
                m.left = clamp01(m.left - fy / c);
                m.right = clamp01(m.right + fx / c);
            } else {
                m.sideways = 0.0f;
            }
        } else {
            bool horizontal = m.motion_x >= 2.0f * m.motion_y && m.motion_x > 0.0f;
            if (m.split) {
                // An axis is ignored when the other has at least twice its motion. Sums of 30
                // across and 15 down move only the right level, 20 and 15 move both, and 10 and 20
                // only the left. Moving up gives negative counts, so subtracting them raises the
                // level.
                if (!horizontal) m.left = clamp01(m.left - fy / c);
                if (!(m.motion_y >= 2.0f * m.motion_x)) m.right = clamp01(m.right + fx / c);
            } else if (trigger_buttons_held == (LEFT_TRIGGER_HELD | RIGHT_TRIGGER_HELD) && horizontal) {
                bool opposite = (m.sideways < 0.0f && fx > 0.0f) || (m.sideways > 0.0f && fx < 0.0f);
                // Turning round starts the sum again from this step: 50 followed by -10 leaves
                // -10, not 40. The split therefore needs 80 counts in one direction.
                m.sideways = opposite ? fx : m.sideways + fx;
                if (std::fabs(m.sideways) >= SIDEWAYS_SPLIT) {
                    m.sideways = 0.0f;
                    m.split = 1;
                    // Both sides start from the joined level, so splitting by gesture causes no
                    // jump in the scales, unlike the drill's split from 0%.
                    m.left = m.right = m.level;
                    reason = "moved sideways";
                }
            } else {
                m.sideways = 0.0f;
            }
        }
    }
    PROMPT_HINTS.drill_gauges.store(m.split ? 1 : 0, std::memory_order_relaxed);
    if (m.split != old_split) {
        if (m.split)
            log_step_line(log, now, "PRESSURE triggers split ({}): up / down sets the left one, sideways the right one",
                          reason);
        else
            log_step_line(log, now, "PRESSURE triggers joined again at {}%", pressure_pct(m.level));
    }
    if (m.open) {
        MOUSE_EXCHANGE.native_look.store(0, std::memory_order_relaxed);
        // Tests the split state from before this step's changes, so the step in which the gesture
        // splits the meter still applies its vertical motion to the joined level. While split, the
        // mouse leaves that level alone.
        if (old_split == 0 && dy != 0) m.level = clamp01(m.level - fy / c);
    }
}

}  // namespace

MeterScene see_meter_scene(const PointerStep& pointer, const GameView& game, const MinigameStep& minigame,
                           const PhoneStep& phone, const TalkStep& talk) {
    const std::string_view state_name = game.state_name;
    // Being on foot is not required here, so the meter key also works in other states; only the
    // drill asks for foot.
    return {.allowed = pointer.focus && state_name != "menu" && !phone.nav && !minigame.meditation_balancing &&
                       !minigame.on && !talk.on,
            .foot = state_name == "foot"};
}

MeterStep run_pressure_meter(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                             const Sampled& sampled, const PressureLevels& levels, const MeterScene& scene,
                             PressureGroup& pressure, const DownKeys& keys, RunLog& log) {
    PressureMeter& m = pressure.pressure;
    const std::uint64_t now = step.now;
    const std::uint16_t trigger_buttons_held = levels.trigger_buttons_held;

    // The order matters: the drill may set the tapped-open state that the meter key turns into an
    // open meter, and the levels need both that open state and the motion the key took.
    const bool pattern = follow_safe_drill(m, now, scene, trigger_buttons_held, config, log);
    const TakenMotion taken = run_meter_key(m, now, scene.allowed, config, pointer, keys, sampled.meter_key_in_system, log);
    mouse_into_levels(m, now, pattern, trigger_buttons_held, taken, config, log);
    // The counts the meter took are the step's motion, as a recording shows it.
    return {.mouse = MeterMotion{.open = m.open != 0, .dx = taken.dx, .dy = taken.dy}};
}

}  // namespace mx::controls
