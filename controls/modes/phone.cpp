/*
 * Lets the mouse steer the game's phone: motion becomes arrow keys, and the buttons and wheel
 * become the keys that the menu section binds to them. Within a step run_phone_checks comes first
 * and decides whether navigation is on, then run_phone_mouse takes the motion, times the arrow and
 * builds the menu chain. add_phone_arrow and add_phone_mouse_keys then turn that state into native
 * keys. All of it is kept in PhoneState, where prev_nav tells the first navigating step from the
 * later ones. During a call navigation is off and the mouse stays with the camera.
 */
#include "controls/modes/phone.h"

#include <algorithm>

#include "controls/bindings/target_effects.h"
#include "controls/step/step_log.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/game/ui_screens.h"

namespace mx::controls {

using config::KeyCode;

namespace {

constexpr KeyCode MOUSE1 = 1, MOUSE2 = 2;
constexpr KeyCode ENTER = 0x0D, LCTRL = 0xA2;
// The four arrow codes are consecutive, and holds_navigation_key tests them as the range LEFT to
// DOWN.
constexpr KeyCode LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;

// A time that lies ahead of now gives 0, where plain unsigned subtraction would give a huge age.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// The flag word is read by the game's threads in the action-read redirect:
// written only when the bit changes.
void follow_watch_bit(std::uint32_t bit, bool on) {
    const bool set = (ACTION_READ_WATCH.flags.load(std::memory_order_relaxed) & bit) != 0;
    if (on && !set) ACTION_READ_WATCH.set_flags(bit);
    if (!on && set) ACTION_READ_WATCH.clear_flags(bit);
}

void poll(const Step& step, const ConfigGroup& config, const PointerStep& pointer, const GameView& game,
          const MinigameStep& minigame, PhoneState& phone) {
    // A phone sensitivity of 0 turns the whole feature off, since the phone then counts as down.
    const bool gate = config.config.mouse.phone_navigation_sensitivity != 0.0f && game.state_name.get() != "menu" &&
                      pointer.focus && !minigame.right_stick_mode;
    if (!gate) {
        phone.phone_up = 0;
        // With the next poll at 0 the screen is checked on the first step after the gate opens
        // again, without waiting out an old interval.
        phone.next_poll_ms = 0;
    } else if (step.now >= phone.next_poll_ms) {
        // Between polls the last answer stands, so the phone's opening or closing can be noticed
        // up to PHONE_POLL_MS late.
        phone.phone_up = is_ui_screen_up(step.game_base, PHONE_SCREEN) ? 1 : 0;
        phone.next_poll_ms = later_ms(step.now, PHONE_POLL_MS);
    }
    follow_watch_bit(READ_WATCH_PHONE, phone.phone_up != 0);
}

// A call is told from the game reading fight actions while the phone is up. It can start once the
// phone has been up for CALL_AFTER_MS and the menu's accept action is not being read; after that,
// reads of any one fight action keep it on.
void follow_call(const Step& step, PhoneState& phone, RunLog& log) {
    if (phone.phone_up == 0) {
        phone.call_clock_on = 0;
        phone.in_call = 0;
    } else {
        // The clock starts when the phone comes up and runs until it goes down, so a second call
        // on the same phone does not wait again.
        if (phone.call_clock_on == 0) {
            phone.call_clock_on = 1;
            phone.call_clock_ms = step.now;
        }
        const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_acquire);
        auto read = [&](config::ActionIndex action, std::uint32_t n) {
            return action_read_within(ACTION_READ_WATCH, action, tick, n);
        };
        auto fight_read = [&](std::uint32_t n) {
            return read(SPRINT_ACTION, n) || read(ATTACK_ACTION, n) || read(VEH_ATTACK_ACTION, n);
        };
        if (phone.in_call != 0)
            phone.in_call = fight_read(CALL_KEEP_TICKS) ? 1 : 0;
        else if (since(step.now, phone.call_clock_ms) >= CALL_AFTER_MS && fight_read(CALL_START_TICKS) &&
                 !read(GAME_MENU_ACCEPT_ACTION, CALL_START_TICKS))
            phone.in_call = 1;
    }
    // call_logged is kept apart from in_call so that a call ended by the phone closing gets its
    // line as well.
    if (phone.in_call != 0 && phone.call_logged == 0) {
        log_step_line(log, step.now, "PHONE in a call: the mouse is the camera's");
        phone.call_logged = 1;
    } else if (phone.in_call == 0 && phone.call_logged != 0) {
        log_step_line(log, step.now, "PHONE call over");
        phone.call_logged = 0;
    }
}

// A button held while navigating stays out of the down keys after the
// navigation ends, until it is let go; a press made outside it acts.
void swallow(std::uint8_t& swallowed, DownKeys& keys, KeyCode key, bool nav) {
    // While navigating, the flag follows the button and the key stays in place. If navigation ends
    // with the button held, the key is taken out on every step until release clears the flag, and
    // the next press goes through.
    const bool down = keys.has(key);
    if (down && !nav) {
        if (swallowed != 0) keys.take(key);
    } else {
        swallowed = down ? 1 : 0;
    }
}

void clear_accumulator(PhoneState& phone) {
    phone.acc_x = phone.acc_y = 0;
    phone.moved = 0;
    phone.key_pending = 0;
}

std::int32_t accumulate(std::int32_t acc, std::int32_t d, std::int32_t limit) {
    // Added in 64 bits, so a large motion cannot overflow before the clamp.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{acc} + d, -limit, limit));
}

// The accumulators stay within four steps, so negating one cannot overflow.
std::int32_t magnitude(std::int32_t v) { return v < 0 ? -v : v; }

// The axis with the larger motion wins, and a tie goes sideways. With a step of 36, (40, -50)
// gives UP and (40, -40) gives RIGHT; (20, 30) has reached neither and gives 0, meaning no key.
KeyCode choose_key(const PhoneState& phone, std::int32_t step) {
    const std::int32_t x = phone.acc_x, y = phone.acc_y;
    if (x >= 0 && x >= step && x >= magnitude(y)) return RIGHT;
    if (x < 0 && -x >= step && -x >= magnitude(y)) return LEFT;
    if (y < 0 && -y >= step) return UP;
    if (y >= 0 && y >= step) return DOWN;
    return 0;
}

bool holds_navigation_key(const DownKeys& keys) {
    for (KeyCode key : keys)
        if (key == MOUSE1 || key == MOUSE2 || key == ENTER || key == LCTRL || key == config::KEY_WHEEL_UP ||
            key == config::KEY_WHEEL_DOWN || (key >= LEFT && key <= DOWN))
            return true;
    return false;
}

Motion navigate(const Step& step, const ConfigGroup& config, PhoneState& phone, const DownKeys& keys) {
    const bool mouse1 = keys.has(MOUSE1);
    // Only a fresh press counts as a click, and only if the previous step was navigating too, so
    // the press that brought the phone up does not also choose something on it.
    if (mouse1 && phone.prev_nav != 0 && phone.mouse1_was_down == 0)
        phone.click_until_ms = later_ms(step.now, config.config.options.tap_ms);
    phone.mouse1_was_down = mouse1 ? 1 : 0;

    MOUSE_EXCHANGE.native_look.store(0, std::memory_order_release);
    // Taken before the test below, so motion made while a button is held does not turn into an
    // arrow later.
    const Motion motion = take_motion(MOUSE_EXCHANGE.motion);
    const std::int32_t dx = motion.dx, dy = motion.dy;

    if (holds_navigation_key(keys) || phone.prev_nav == 0) {
        clear_accumulator(phone);
    } else {
        // After a pause the leftover motion is forgotten, so small drifts far apart do not add up
        // to an arrow. This must come before last_motion_ms is renewed.
        if (phone.moved != 0 && since(step.now, phone.last_motion_ms) >= NAV_PAUSE_MS) phone.acc_x = phone.acc_y = 0;
        const std::int32_t nav_step = phone_nav_step(config.config.mouse.phone_navigation_sensitivity);
        if (dx != 0 || dy != 0) {
            phone.moved = 1;
            phone.last_motion_ms = step.now;
            phone.acc_x = accumulate(phone.acc_x, dx, 4 * nav_step);
            phone.acc_y = accumulate(phone.acc_y, dy, 4 * nav_step);
        }
        // Motion made during the gap between arrows still adds up, within four steps per axis, and
        // can send the next arrow as soon as the gap is over.
        if (step.now >= phone.next_key_ms)
            if (const KeyCode key = choose_key(phone, nav_step); key != 0) {
                // Emptied, not reduced by one step: a flick worth three steps gives one arrow, and
                // the next needs new motion.
                phone.acc_x = phone.acc_y = 0;
                phone.key_pending = 1;
                phone.nav_key = key;
                phone.key_until_ms = later_ms(step.now, NAV_KEY_MS);
                phone.next_key_ms = later_ms(step.now, NAV_KEY_GAP_MS);
            }
        phone.arrow_held = phone.key_pending != 0 && step.now < phone.key_until_ms ? 1 : 0;
    }
    // Every navigating step: the mouse keys of stage 11 need it also while a
    // button is held.
    build_section_chain(config.config.sections, "menu", false, phone.menu_chain);
    return motion;
}

void end_navigation(PhoneState& phone, const DownKeys& keys) {
    phone.click_until_ms = 0;
    // Kept current outside navigation too, so a button already held when the phone comes up is not
    // taken for a new press.
    phone.mouse1_was_down = keys.has(MOUSE1) ? 1 : 0;
    // The rest runs only on the first step after navigation. Run on every step, it would throw
    // away the motion the other modes need.
    if (phone.prev_nav == 0) return;
    clear_accumulator(phone);
    phone.next_key_ms = 0;
    MOUSE_EXCHANGE.motion.exchange(0, std::memory_order_acq_rel);
}

}  // namespace

std::int32_t phone_nav_step(float sensitivity) {
    // Counts of motion per arrow, rounded to the nearest: 36 at a sensitivity of 1, 18 at 2. The
    // floor of 0.05 caps it at 720 and prevents a division by zero.
    return static_cast<std::int32_t>(36.0f / std::max(sensitivity, 0.05f) + 0.5f);
}

PhoneStep run_phone_checks(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                           const GameView& game, const MinigameStep& minigame, PhoneGroup& phone_g, DownKeys& keys,
                           RunLog& log) {
    PhoneState& phone = phone_g.phone;
    poll(step, config, pointer, game, minigame, phone);
    follow_call(step, phone, log);
    // Must be saved before phone_nav is decided anew, as the click, motion and cleanup rules all
    // depend on the change between the two.
    phone.prev_nav = phone.phone_nav;
    phone.phone_nav = phone.phone_up != 0 && phone.in_call == 0 ? 1 : 0;
    // Copied before the swallowing, so that taken reports just the keys removed here.
    const KeySet handed = KeySet::of(keys);
    swallow(phone.mouse1_swallowed, keys, MOUSE1, phone.phone_nav != 0);
    swallow(phone.mouse2_swallowed, keys, MOUSE2, phone.phone_nav != 0);
    return {.nav = phone.phone_nav != 0, .taken = handed.taken_from(keys)};
}

PhoneMouse run_phone_mouse(const Step& step, const ConfigGroup& config, const PhoneStep& checks, PhoneGroup& phone_g,
                           const DownKeys& keys) {
    PhoneState& phone = phone_g.phone;
    // Cleared on every step, so an arrow stays down only as long as navigate() sets it again.
    phone.arrow_held = 0;
    Motion motion;
    if (checks.nav)
        motion = navigate(step, config, phone, keys);
    else
        end_navigation(phone, keys);
    return {.mouse = PhoneMotion{.nav = checks.nav, .dx = motion.dx, .dy = motion.dy}};
}

void add_phone_arrow(const PhoneGroup& phone, StepLists& lists) {
    if (phone.phone.arrow_held != 0) lists.outputs.native_keys.push_back(phone.phone.nav_key);
}

void add_phone_mouse_keys(const Step& step, const ConfigGroup& config, const PhoneGroup& phone_g, StepLists& lists,
                          const DownKeys& keys) {
    const PhoneState& phone = phone_g.phone;
    if (phone.phone_nav == 0) return;
    for (KeyCode key : {MOUSE1, MOUSE2, config::KEY_WHEEL_UP, config::KEY_WHEEL_DOWN}) {
        // The left button counts for tap_ms from its press, however long it is held: pressed at
        // 1000 with 80 ms, it counts until 1079. The others count while down, but not on the first
        // navigating step.
        const bool counts = key == MOUSE1 ? step.now < phone.click_until_ms : phone.prev_nav != 0 && keys.has(key);
        if (!counts) continue;
        // Looks in the chain that navigate() built earlier in this step, so run_phone_mouse must
        // have run before.
        const config::KeyBinding* binding = first_binding(config.config.sections, phone.menu_chain, key);
        if (binding == nullptr) continue;
        for (const config::BindingTarget& target : binding->targets)
            if (target.kind == config::TargetKind::KeyAlias) lists.outputs.native_keys.push_back(target.alias_key);
    }
}

}  // namespace mx::controls
