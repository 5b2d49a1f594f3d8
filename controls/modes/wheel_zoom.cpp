/*
 * Turns wheel notches into a timed hold of a zoom key. Each step, find_step_zoom_keys settles
 * which two keys stand for in and out, and run_wheel_zoom takes its result, moves the deadline
 * zoom_until_ms by the notches and adds the key to the step's native keys until that deadline
 * passes. ZoomGroup carries the run from step to step: its deadline, its direction, and the time
 * its key may go down after the start tap. A step without both keys ends the run and leaves the
 * wheel to its ordinary bindings.
 */
#include "controls/modes/wheel_zoom.h"

#include <algorithm>

#include "base/string.h"
#include "controls/bindings/section_chain.h"
#include "controls/step/step_log.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/minigames.h"

namespace mx::controls {

using config::BindingTarget;
using config::KeyCode;

namespace {

constexpr std::uint32_t PASSENGER_READ_TICKS = 6;
constexpr std::uint64_t WHEEL_UNITS_PER_NOTCH = 120;
constexpr std::uint64_t MAX_NOTCHES_AHEAD = 4;

// A product that does not fit becomes the largest value instead of wrapping to a small one, so a
// huge wheel_ms cannot turn a long hold into a short one.
std::uint64_t mul_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? ~std::uint64_t{0} : product;
}

// The passenger's weapon-select wheel as zoom keys, when the game reads the
// camera's zoom and tag actions and both directions have their own key.
WheelZoomKeys passenger_zoom(const ConfigGroup& config, ChainView step_chain) {
    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    // One action without a read in the last 6 ticks is enough to give up the pair.
    for (config::ActionIndex a : ZOOM_WATCHED)
        if (!action_read_within(ACTION_READ_WATCH, a, tick, PASSENGER_READ_TICKS)) return {};
    const WheelZoom up = wheel_zoom_action(config.config, *step_chain, config::KEY_WHEEL_UP, "VEH_SELECT_PREV_WEAPON",
                                           "SNIPER_ZOOM_IN_SECONDARY");
    const WheelZoom down = wheel_zoom_action(config.config, *step_chain, config::KEY_WHEEL_DOWN,
                                             "VEH_SELECT_NEXT_WEAPON", "SNIPER_ZOOM_OUT_SECONDARY");
    // With one key for both directions, notches up and down would do the same, so the pair is
    // refused.
    if (!up.on || !down.on || up.key == down.key) return {};
    return {true, up.key, true, down.key};
}

// The start tap of a run: the tap: aliases of the direction's wheel binding.
void start_run(const Step& step, const ConfigGroup& config, ChainView step_chain, ZoomGroup& zoom,
               BindingEngineGroup& engine, RunLog& log, std::uint8_t dir) {
    const KeyCode wheel = dir == ZOOM_IN ? config::KEY_WHEEL_UP : config::KEY_WHEEL_DOWN;
    const std::uint64_t tap_ms = config.config.options.tap_ms;
    String suffix;
    if (const config::KeyBinding* binding = first_binding(config.config.sections, *step_chain, wheel))
        for (const BindingTarget& target : binding->targets)
            if (target.kind == config::TargetKind::KeyAlias && target.tap) {
                engine.key_pulses.push_back({step.now, target.alias_key, add_saturating(step.now, tap_ms)});
                suffix += " + tap ";
                suffix += config::format_key_name(target.alias_key).view();
            }
    if (!suffix.empty()) {
        // The deadline moves back by the tap's length, so the tap does not eat into the hold. With
        // tap_ms 30, a run at 1000 due to end at 1050 taps until 1030, then holds its key until
        // 1080. Several tap aliases run side by side and shift it only once.
        zoom.zoom_until_ms = add_saturating(zoom.zoom_until_ms, tap_ms);
        zoom.zoom_key_after_ms = add_saturating(step.now, tap_ms);
    } else {
        // A run without a tap holds its key at once, even right after a
        // run whose tap is still going.
        zoom.zoom_key_after_ms = step.now;
    }
    log_step_line(log, step.now, "ZOOM {} (wheel){}", dir == ZOOM_IN ? std::string_view("in") : std::string_view("out"),
                  suffix.view());
}

}  // namespace

ZoomKeys find_step_zoom_keys(const ConfigGroup& config, const PointerStep& pointer, const GameView& game,
                             const MinigameStep& minigame, const PhoneStep& phone, const ChainStep& chain,
                             ChainView step_chain, LayerNamesView layers, LayerNamesView held) {
    WheelZoomKeys z = find_wheel_zoom_keys(config.config, *step_chain);
    const bool passenger = game.state_name.get() == "passenger" && game.vehicle_kind == PASSENGER_ZOOM_VEHICLE_KIND &&
                           pointer.focus && !phone.nav && !minigame.right_stick_mode && !chain.wheel_layer;
    const bool no_layers = layers->empty() && held->empty();
    // Called in every step, not just for passengers, so the flag also falls once the conditions
    // end.
    follow_read_watch_flag(READ_WATCH_ZOOM_KEYS, passenger && no_layers);
    // The chain's own aliases win. If it has only the down key, the result is emptied rather than
    // mixed with a passenger key; the passenger's pair is tried only when the chain has neither.
    if (passenger && no_layers && !z.up_found) z = z.down_found ? WheelZoomKeys{} : passenger_zoom(config, step_chain);
    return {.zooms = z.up_found && z.down_found && !phone.nav, .up = z.up, .down = z.down};
}

ZoomStep run_wheel_zoom(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                        const ZoomKeys& zoom_keys, ChainView step_chain, ZoomGroup& zoom, WheelKeysGroup& wheel,
                        BindingEngineGroup& engine, StepLists& lists, DownKeys& keys, RunLog& log) {
    // Returns before the wheel keys are touched, so they stay in the down keys. Zeroing the
    // deadline makes the next zoom count from its own step.
    if (!zoom_keys.zooms) {
        zoom.zoom_until_ms = 0;
        zoom.zoom_in = 0;
        zoom.zoom_state = ZOOM_IDLE;
        return {.taken = KeySet()};
    }
    // The copy must be made before the drop: what was taken is the difference between the two.
    const KeySet handed = KeySet::of(keys);
    drop_wheel_keys(keys);
    const KeySet taken = handed.taken_from(keys);
    // Wheel pulses queued before the zoom began are cancelled, or they would still play out beside
    // the held zoom key.
    wheel.wheel_pending = 0;
    wheel.wheel_up_until_ms = wheel.wheel_down_until_ms = 0;
    wheel.next_wheel_pulse_ms = 0;

    const std::uint64_t now = step.now;
    const std::int32_t a = pointer.wheel_amount;
    const std::uint64_t wheel_ms = config.config.options.wheel_ms;
    if (pointer.focus && a != 0) {
        const std::uint8_t dir = a > 0 ? ZOOM_IN : ZOOM_OUT;
        // More notches in the same direction add to the time left, while a reversal counts from
        // now. With wheel_ms 50, a notch that comes 30 ms before the deadline leaves 80 ms, but
        // one the other way leaves 50.
        const std::uint64_t base = dir != zoom.zoom_in ? now : std::max(zoom.zoom_until_ms, now);
        // |a| in 64 bits: the i32 minimum has no i32 magnitude.
        const std::uint64_t magnitude = a > 0 ? static_cast<std::uint64_t>(a) : 0 - static_cast<std::uint64_t>(a);
        // Multiplying before dividing keeps parts of a notch: 60 units at 50 ms give 25 ms, where
        // dividing first would give 0.
        const std::uint64_t hold = mul_saturating(magnitude, wheel_ms) / WHEEL_UNITS_PER_NOTCH;
        // A fast spin can store at most four notches of time, 200 ms at wheel_ms 50, so the zoom
        // stops soon after the wheel does.
        const std::uint64_t cap = add_saturating(now, mul_saturating(MAX_NOTCHES_AHEAD, wheel_ms));
        zoom.zoom_until_ms = std::min(add_saturating(base, hold), cap);
        zoom.zoom_in = dir;
    }
    // Going idle here makes the next notch a new run with its own start tap, even in the same
    // direction. A hold that rounds to 0 ms also ends here at once.
    if (now >= zoom.zoom_until_ms) {
        zoom.zoom_state = ZOOM_IDLE;
        return {.taken = taken};
    }
    const std::uint8_t dir = zoom.zoom_in;
    // True for a first notch and for a reversal. It must come before the key test below, because
    // start_run sets zoom_key_after_ms, and an old value would press the key during the tap.
    if (zoom.zoom_state != dir) start_run(step, config, step_chain, zoom, engine, log, dir);
    if (now >= zoom.zoom_key_after_ms)
        lists.outputs.native_keys.push_back(dir == ZOOM_IN ? zoom_keys.up : zoom_keys.down);
    zoom.zoom_state = dir;
    return {.taken = taken};
}

}  // namespace mx::controls
