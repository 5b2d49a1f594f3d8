/*
 * Turns pan keys, wheel and mouse into amounts left in MAP_CURSOR's atomic words while the map's
 * stamp is fresh. In each step run_world_map comes first: it decides whether the map is open and
 * records the left button, which steer_map_cursor then needs to tell a drag from plain movement.
 * The drag flag that steering sets is read back at the button's release in a later step, where it
 * decides between click and drag. run_map_click finally turns a click into key pulses.
 * WorldMapGroup holds what must last between steps.
 */
#include "controls/modes/world_map.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "controls/bindings/section_chain.h"
#include "controls/bindings/target_effects.h"
#include "controls/step/step_log.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/window_hook.h"
#include "controls/mouse/pointer_writers.h"
#include "controls/modes/mouse_halves.h"
#include "host/input/cursor.h"

namespace mx::controls {

using config::KeyCode;

namespace {

constexpr KeyCode MOUSE1 = 1;
// One over the square root of two: panning along both axes at once then covers the same distance
// as panning along one.
constexpr float DIAGONAL = 0.70710677f;

// The exchange words hold floats as their bit patterns, so storing a plain 0 in one means 0.0.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// A float add the map redirect may race with (it takes the same words by
// exchange): one compare-and-swap loop, the sum clamped when asked.
void add_f32(std::atomic<std::uint32_t>& word, float add, float lo = -INFINITY, float hi = INFINITY) {
    std::uint32_t seen = word.load(std::memory_order_relaxed);
    // A failed swap reloads seen, so the next try adds to what is there now. If 5 is waiting and
    // the redirect takes it while 2 is being added, the word ends at 2, not 7.
    while (!word.compare_exchange_weak(seen, bits(std::clamp(std::bit_cast<float>(seen) + add, lo, hi)),
                                       std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

// A stamp newer than the step's time counts as age 0. Plain subtraction would wrap to a huge age
// and close an open map.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

void centre_cursor() {
    MAP_CURSOR.cursor_x.store(bits(0.5f), std::memory_order_relaxed);
    MAP_CURSOR.cursor_y.store(bits(0.5f), std::memory_order_relaxed);
    // Stored last with release order, so a reader that acquires this value also sees the centred
    // position.
    MAP_CURSOR.map_mouse_mode.store(0, std::memory_order_release);
}

// Closing drops every pan, zoom and drag still waiting, so nothing carries
// over into the next opening.
void close_map(WorldMapGroup& map) {
    map.pan_hold.reset();
    centre_cursor();
    MAP_CURSOR.drag_active.store(0, std::memory_order_relaxed);
    MAP_CURSOR.key_pan_x.store(0, std::memory_order_relaxed);
    MAP_CURSOR.key_pan_y.store(0, std::memory_order_relaxed);
    MAP_CURSOR.zoom.store(0, std::memory_order_relaxed);
    MAP_CURSOR.zoom_out.store(0, std::memory_order_relaxed);
    MAP_CURSOR.last_steer_ms.store(0, std::memory_order_release);
    // A button still down when the map opens again counts as a new press, with its distance
    // measured from zero.
    map.left_held = 0;
    map.dragging = 0;
}

void pan_with_keys(const Step& step, const ConfigGroup& config, const PointerStep& pointer, WorldMapGroup& map,
                   DownKeys& down, std::uint64_t dt) {
    // The pan keys leave the down keys whether or not they pan: while the map
    // is open they must not reach their bindings.
    // One key may claim two directions (Q = MOVE_UD*-1 MOVE_LR*-1): every
    // key's held state is noted before any of them leaves the list.
    const MovementKeys& keys = config.map_pan_keys;
    auto held = [&](const std::optional<KeyCode>& key) { return key && down.has(*key) ? 1 : 0; };
    const int up = held(keys.up), below = held(keys.down), left = held(keys.left), right = held(keys.right);
    for (const std::optional<KeyCode>& key : {keys.up, keys.down, keys.left, keys.right})
        if (key) down.take(*key);
    // Opposite keys cancel out: left and right together give 0, the same as neither. Positive y is
    // down.
    const std::int32_t x = right - left, y = below - up;
    if (!pointer.focus || (x == 0 && y == 0)) {
        map.pan_hold.reset();
        return;
    }
    // Any change of direction restarts the ramp, also when a second key only adds an axis. The
    // hold is noted even when dt is 0, so the ramp counts from the opening step although nothing
    // pans yet.
    if (!map.pan_hold || map.pan_hold->x != x || map.pan_hold->y != y) map.pan_hold = PanHold{x, y, step.now};
    if (dt == 0) return;
    const float ramp = std::min(static_cast<float>(since(step.now, map.pan_hold->start_ms)) / MAP_PAN_RAMP_MS, 1.0f);
    const float diagonal = x != 0 && y != 0 ? DIAGONAL : 1.0f;
    // Speed is per second, so at 1000 a 16 ms step pans 16 at full speed, 4 when the key has just
    // gone down and 10 after 75 ms. A diagonal at full speed pans about 11.3 on each axis.
    const float pan = diagonal * (static_cast<float>(dt) * config.config.options.map_pan_speed / 1000.0f) *
                      (0.25f + 0.75f * ramp);
    const float px = static_cast<float>(x) * pan, py = static_cast<float>(y) * pan;
    // A NaN added to the word would stay there through every later sum.
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    add_f32(MAP_CURSOR.key_pan_x, px);
    add_f32(MAP_CURSOR.key_pan_y, py);
}

void zoom_with_wheel(const ConfigGroup& config, const PointerStep& pointer) {
    const std::int32_t amount = pointer.wheel_amount;
    if (!pointer.focus || amount == 0) return;
    float z = static_cast<float>(amount) / 120.0f;
    if (config.config.options.map_wheel_invert) z = -z;
    if (z == 0.0f || !std::isfinite(z)) return;
    // Tested after the inversion, so it follows the map's direction and not the wheel's. It is
    // stored before the amount, so a reader that acquires the new amount sees it too.
    if (z < 0.0f) MAP_CURSOR.zoom_out.store(1, std::memory_order_release);
    // The limit applies to the sum still waiting, not to one step: 11 notches waiting plus 3 more
    // make 12.
    add_f32(MAP_CURSOR.zoom, z, -MAP_ZOOM_LIMIT, MAP_ZOOM_LIMIT);
}

// A press starts a fresh drag measure; a release that never became a drag
// is the click. Mouse1 then leaves the down keys: its bindings stay quiet.
bool left_button(WorldMapGroup& map, DownKeys& keys) {
    const bool held = keys.take(MOUSE1);
    bool click = false;
    if (held && map.left_held == 0) {
        map.drag_distance = 0;
        map.dragging = 0;
    } else if (!held && map.left_held != 0) {
        // Looks at the drag flag as earlier steps left it, since steering runs later; motion in
        // the release step itself cannot undo the click.
        click = map.dragging == 0;
        map.dragging = 0;
    }
    map.left_held = held ? 1 : 0;
    return click;
}

// Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
// bits.
std::int64_t magnitude(std::int32_t v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; }

// Stops at the 32-bit maximum, so a very long drag cannot wrap to a negative distance.
std::int32_t add_distance(std::int32_t distance, std::int32_t dx, std::int32_t dy) {
    const std::int64_t sum = std::int64_t{distance} + magnitude(dx) + magnitude(dy);
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

MapStep run_world_map(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                      const PointerStep& pointer, const GameView& game, WorldMapGroup& map, DownKeys& keys,
                      RunLog& log) {
    const std::uint64_t opened = MAP_CURSOR.map_open_ms.load(std::memory_order_acquire);
    // A stamp of 0 counts as closed. A stamp at 1000 keeps the map open up to and including 1300.
    const bool on = game.state_name.get() == "menu" && driver.map_hooked != 0 && opened != 0 &&
                    since(step.now, opened) <= MAP_OPEN_WINDOW_MS;
    if (!on) {
        if (map.map_on != 0) close_map(map);
        map.map_on = 0;
        return {.open = false, .click = false, .taken = KeySet()};
    }

    // Stays 0 in the opening step, because last_map_frame_ms may date from an earlier opening and
    // would give a false jump.
    std::uint64_t dt = 0;
    if (map.map_on == 0) {
        centre_cursor();
        log_step_line(log, step.now, "MAP open: the mouse moves the map's cursor, a left drag pans, the wheel zooms");
    } else {
        // After a stall of a second the keys pan for 100 ms only.
        dt = std::min(since(step.now, map.last_map_frame_ms), MAP_STEP_CAP_MS);
    }
    map.last_map_frame_ms = step.now;

    // Copied before the pan keys and Mouse1 are taken, so the difference at the end names exactly
    // those that were held.
    const KeySet handed = KeySet::of(keys);
    pan_with_keys(step, config, pointer, map, keys, dt);
    zoom_with_wheel(config, pointer);
    const bool click = left_button(map, keys);
    map.map_on = 1;
    return {.open = true, .click = click, .taken = handed.taken_from(keys)};
}

void steer_map_cursor(const Step& step, const ConfigGroup& config, const PointerStep& pointer, bool map_open,
                      const MouseRoute& route, WorldMapGroup& map, RunLog& log) {
    const std::int32_t dx = route.dx, dy = route.dy;
    if (route.consumer.get() != MouseConsumer::Pointer || !map_open || (dx == 0 && dy == 0)) return;
    const config::ConfigOptions& options = config.config.options;
    if (map.left_held != 0) {
        map.drag_distance = add_distance(map.drag_distance, dx, dy);
        // The distance must exceed the slop. With a slop of 4, motions of (2, 1) and (1, 1) give 3
        // and then 5, so the second one starts the drag.
        if (map.dragging == 0 && map.drag_distance > static_cast<std::int64_t>(options.map_click_slop)) {
            map.dragging = 1;
            log_step_line(log, step.now, "MAP drag: the map point under the cursor goes with it");
        }
    }
    // Read after the test above, so the motion that starts a drag already drags.
    const bool drag = map.dragging != 0;
    if (pointer.focus) {
        const auto window = reinterpret_cast<win::Handle>(WINDOW_HOOK.game_window.load(std::memory_order_acquire));
        const ClientCursor cursor = get_cursor_in_client(window);
        if (cursor.state == CursorInClient::Showing && !is_cursor_pinned()) {
            // The system cursor gives a position, so the counts are dropped here; using both would
            // move the map cursor twice.
            set_map_cursor(cursor.x, cursor.y, drag);
            return;
        }
    }
    const float speed = options.map_cursor_speed;
    // The counts become fractions of a fixed 1920 by 1080 area, whatever the window's size: 192
    // counts across at speed 1 move x by 0.1.
    const float x = static_cast<float>(dx) * speed / 1920.0f, y = static_cast<float>(dy) * speed / 1080.0f;
    if (drag)
        drag_map_cursor(x, y);
    else
        move_map_cursor(x, y);
}

void run_map_click(const Step& step, const ConfigGroup& config, const MapStep& map, ChainView step_chain,
                   BindingEngineGroup& engine) {
    if (!map.click || step_chain->empty()) return;
    const config::KeyBinding* binding = first_binding(config.config.sections, *step_chain, MOUSE1);
    if (binding == nullptr) return;
    // tap_ms is unbounded: the pulse's end saturates rather than wrapping
    // below its start, which would make the click act never.
    const std::uint64_t until = later_ms(step.now, config.config.options.tap_ms);
    // All aliases get the same start and end, so they go down together as a chord.
    for (const config::BindingTarget& target : binding->targets)
        if (target.kind == config::TargetKind::KeyAlias) engine.key_pulses.push_back({step.now, target.alias_key, until});
}

}  // namespace mx::controls
