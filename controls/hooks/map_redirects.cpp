/*
 * Turns the input gathered in MAP_CURSOR into pan, zoom and cursor calls on the game's world map.
 * mx_steer_world_map runs after the game's map camera update: it checks the map object, takes the
 * pending drag, key pan, wheel zoom and zoom-out request, applies them through the game's own
 * functions, and ends in finish when the map changed. mx_intercept_map_cursor swaps the point of
 * the game's cursor call while a mouse mode is set. Pending input is taken atomically so that it
 * is spent once, and game_base must be stored before steering can run.
 */
#include "controls/hooks/map_redirects.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/trig.h"
#include "controls/engine/frame_driver.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/game/game_calls.h"
#include "controls/hooks/replacements.h"
#include "host/game/game_memory.h"
#include "host/process/clock.h"

namespace mx::controls {
namespace {

// The game's map functions (RVAs) and their shapes.
constexpr std::uint32_t PROJECT_RVA = 0x22DA8C0;   // screen point -> map point
constexpr std::uint32_t PAN_RVA = 0x22DAAC0;       // pan by a map vector
constexpr std::uint32_t ZOOM_RVA = 0x22DAF20;      // zoom by a factor about a screen point
constexpr std::uint32_t LEAVE_DETAIL_RVA = 0x22DA980;
constexpr std::uint32_t CURSOR_SHOW_RVA = 0x2324060;
constexpr std::uint32_t CURSOR_ACTIVE_RVA = 0x23240C0;
constexpr std::uint32_t REFRESH_RVA = 0x22C9BE0;
constexpr std::uint32_t STATE_REFRESH_RVA = 0x22DDFC0;
constexpr std::uint32_t UI_REFRESH_RVA = 0x2324120;
// Also the stock function of Replacement::MapCursor in replacements.h; point_cursor calls it
// directly, so the two values must stay equal.
constexpr std::uint32_t CURSOR_RVA = 0x23246D0;

using ProjectFn = bool MX_GAME_ABI(std::uint64_t view, const float* point, float parameter, float* out);
using PanFn = void MX_GAME_ABI(std::uint64_t map, const float* delta);
using ZoomFn = void MX_GAME_ABI(std::uint64_t map, float factor, const float* about);
using LeaveDetailFn = void MX_GAME_ABI(std::uint64_t map, std::uint32_t, std::uint32_t);
using ObjectFn = void MX_GAME_ABI(std::uint64_t);
using ObjectFlagFn = void MX_GAME_ABI(std::uint64_t, std::uint32_t);
using CursorFn = void MX_GAME_ABI(std::uint64_t map_ui, const float* point, std::uint32_t mode);

// The map camera object's fields.
constexpr std::uint32_t VIEW = 0x1C0;
constexpr std::uint32_t ROTATION = 0x238;
constexpr std::uint32_t PROJECTION = 0x308;
constexpr std::uint32_t SCALE = 0x314;
constexpr std::uint32_t GLIDE = 0x350;
constexpr std::uint32_t GLIDE_TOO = 0x478;
constexpr std::uint32_t DETAIL_VIEW = 0x3CC;
constexpr std::uint32_t BUSY = 0x450;
constexpr std::uint32_t REDRAW = 0x48B;
constexpr std::uint32_t UI_CURSOR_SHOWN = 0x159;
constexpr std::uint32_t STATE_KEEPS_DETAIL = 0x486;

// Bound on |dx| + |dy| for one drag update; at or above it the pan is dropped, not clamped.
constexpr float DRAG_LIMIT = 20'000.0f;
constexpr float KEY_PAN_STEP = 2.5f;
constexpr float DEGREES = 0.017453292f;
constexpr float LN_1_25 = 0.2231435f;

float load_f32(const std::atomic<std::uint32_t>& bits) {
    return std::bit_cast<float>(bits.load(std::memory_order_relaxed));
}

// Takes the value and leaves 0.0f in one step, so input added meanwhile is either in this result
// or kept for the next call.
float take_f32(std::atomic<std::uint32_t>& bits) {
    return std::bit_cast<float>(bits.exchange(0, std::memory_order_acq_rel));
}

bool plausible_object(std::uint64_t p) { return plausible_game_pointer(p, 8, LOWEST_GAME_ADDRESS + 1); }

// A failed read gives `otherwise`, so the caller picks what failure means: 1 for BUSY stops
// steering, NAN for PROJECTION stops a drag, 0 for ROTATION means no rotation.
template <class T>
T field(std::uint64_t object, std::uint32_t offset, T otherwise) {
    return read_game<T>(object + offset).value_or(otherwise);
}

// With the base still 0 this would return the bare RVA as an address.
std::uint64_t game(std::uint32_t rva) { return MAP_CURSOR.game_base.load(std::memory_order_acquire) + rva; }

// The share of the wheel zoom spent now; the rest stays for later updates,
// so a burst of notches zooms smoothly over a few frames.
float spend_zoom(float share) {
    std::atomic<std::uint32_t>& acc = MAP_CURSOR.zoom;
    std::uint32_t bits = acc.load(std::memory_order_relaxed);
    // A notch added after the load makes the exchange fail and reload `bits`; the share is then
    // worked out again and the notch is kept.
    for (;;) {
        float have = std::bit_cast<float>(bits);
        if (!std::isfinite(have)) return 0;
        // With 3 notches waiting and a share of 0.25, 0.75 is spent and 2.25 stays. A remainder
        // under 0.01 goes at once, or it would keep shrinking for many updates.
        float spend = std::fabs(have) < 0.01f ? have : share * have;
        if (acc.compare_exchange_weak(bits, std::bit_cast<std::uint32_t>(have - spend), std::memory_order_acq_rel))
            return spend;
    }
}

// The map keeps gliding after its own stick pan; our pan stops it first.
// Both words are read before either is written.
void stop_glide(std::uint64_t map) {
    if (field<std::uint32_t>(map, GLIDE, 0) == 0 || !read_game<std::uint32_t>(map + GLIDE_TOO)) return;
    write_game(map + GLIDE, std::uint32_t{0});
    write_game(map + GLIDE_TOO, std::uint32_t{0});
}

// The read only checks that the byte can be reached; its value is not used.
void ask_redraw(std::uint64_t map) {
    if (read_game<std::uint8_t>(map + REDRAW)) write_game(map + REDRAW, std::uint8_t{2});
}

// The map UI and map-state objects are handed to the game's functions only
// while the byte the redirect reads of each reads.
bool readable_ui(std::uint64_t ui) {
    return plausible_object(ui) && read_game<std::uint8_t>(ui + UI_CURSOR_SHOWN).has_value();
}
bool readable_state(std::uint64_t state) {
    return plausible_object(state) && read_game<std::uint8_t>(state + STATE_KEEPS_DETAIL).has_value();
}

void pan(std::uint64_t map, float dx, float dy) {
    const float delta[3] = {dx, dy, 0};
    stop_glide(map);
    game_function<PanFn>(game(PAN_RVA))(map, delta);
}

bool project(std::uint64_t view, float parameter, float x, float y, float out[4]) {
    const float point[3] = {x, y, 0};
    // NaN marks outputs the game's function leaves unwritten, so drag's finite check rejects them
    // even when the call returns true.
    for (int i = 0; i < 4; ++i) out[i] = NAN;
    return game_function<ProjectFn>(game(PROJECT_RVA))(view, point, parameter, out);
}

bool drag(std::uint64_t map, std::uint64_t view) {
    // The request is cleared even when a later check fails: a drag that cannot be projected is
    // dropped, not retried.
    if (MAP_CURSOR.drag_active.exchange(0, std::memory_order_acq_rel) == 0 ||
        !plausible_game_pointer(view, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END))
        return false;
    // The view goes to the game's projection: only one that reads.
    if (!read_game<std::uint64_t>(view)) return false;
    float parameter = field<float>(map, PROJECTION, NAN);
    if (!std::isfinite(parameter)) return false;
    float start[4], current[4];
    if (!project(view, parameter, load_f32(MAP_CURSOR.drag_start_x), load_f32(MAP_CURSOR.drag_start_y), start) ||
        !project(view, parameter, load_f32(MAP_CURSOR.drag_current_x), load_f32(MAP_CURSOR.drag_current_y),
                 current))
        return false;
    // The map moves with the hand: the point under the drag's start goes
    // where the cursor is now.
    float dx = start[0] - current[0], dy = start[1] - current[1];
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) + std::fabs(dy) >= DRAG_LIMIT) return false;
    if (MAP_CURSOR.drag_invert.load(std::memory_order_relaxed) != 0) dx = -dx, dy = -dy;
    pan(map, dx, dy);
    return true;
}

bool key_pan(std::uint64_t map, float kx, float ky) {
    if (kx == 0 && ky == 0) return false;
    float angle = field<float>(map, ROTATION, 0) * DEGREES;
    if (!std::isfinite(angle)) angle = 0;
    float scale = field<float>(map, SCALE, NAN);
    // A smaller scale gives a longer step: 2.5 / 0.5 = 5 at scale 0.5. An unreadable scale, or one
    // of 0.05 or less, falls back to 2.5, which avoids a huge step and a division by zero.
    float f = std::isfinite(scale) && scale > 0.05f ? KEY_PAN_STEP / scale : KEY_PAN_STEP;
    // Vertical input is negated before the rotation. At 90 degrees and scale 1, input (1, 0) gives
    // a = 2.5 and a pan of about (0, 2.5).
    float a = f * kx, b = -f * ky;
    // A rotation too large to reduce gives NaN: no pan.
    SinCos r = compute_sin_cos(angle);
    float dx = r.cos * a - r.sin * b, dy = r.sin * a + r.cos * b;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    pan(map, dx, dy);
    return true;
}

// Called on each steering update that gets past the busy check, so the cursor is placed even when
// nothing pans or zooms.
void point_cursor(std::uint64_t map, std::uint64_t ui) {
    std::uint32_t mode = MAP_CURSOR.map_mouse_mode.load(std::memory_order_relaxed);
    if (mode == 0 || !plausible_object(ui)) return;
    std::optional<std::uint8_t> shown = read_game<std::uint8_t>(ui + UI_CURSOR_SHOWN);
    if (!shown) return;
    if (*shown == 0) game_function<ObjectFn>(game(CURSOR_SHOW_RVA))(ui);
    game_function<ObjectFlagFn>(game(CURSOR_ACTIVE_RVA))(ui, 1);
    ask_redraw(map);
    const float cursor[3] = {load_f32(MAP_CURSOR.cursor_x), load_f32(MAP_CURSOR.cursor_y), 0};
    // The cursor call takes the mode as its third argument: pass ours, never
    // whatever the register happens to hold.
    game_function<CursorFn>(game(CURSOR_RVA))(ui, cursor, mode);
}

std::uint64_t map_state() { return read_game<std::uint64_t>(game(MAP_STATE_RVA)).value_or(0); }

// The state pointer is read after the map refresh, and both objects are checked again right before
// their calls.
std::uint64_t finish(std::uint64_t map, std::uint64_t ui) {
    ask_redraw(map);
    game_function<ObjectFn>(game(REFRESH_RVA))(map);
    std::uint64_t state = map_state();
    if (readable_state(state)) game_function<ObjectFn>(game(STATE_REFRESH_RVA))(state);
    if (readable_ui(ui)) game_function<ObjectFlagFn>(game(UI_REFRESH_RVA))(ui, 1);
    MAP_CURSOR.steer_count.fetch_add(1, std::memory_order_relaxed);
    return map;
}

}  // namespace

float map_zoom_factor(float notches) {
    float z = notches * LN_1_25;
    if (!std::isfinite(z)) return 1.0f;
    // One notch: z = 0.2231 is halved once to 0.1116, the series gives about 1.118, and one
    // squaring gives 1.25. The series is short because it is accurate only near zero; the cap of
    // 16 bounds the loop.
    int halvings = 0;
    while (std::fabs(z) > 0.125f && halvings < 16) z *= 0.5f, ++halvings;
    float e = 1 + z * (1 + z / 2 * (1 + z / 3 * (1 + z / 4 * (1 + z / 5))));
    while (halvings-- > 0) e *= e;
    return e;
}

}  // namespace mx::controls

using namespace mx;
using namespace mx::controls;

extern "C" MX_GAME_ABI std::uint64_t mx_steer_world_map(std::uint64_t map, std::uint64_t ui) {
    MAP_CURSOR.map_ui_object.store(ui, std::memory_order_relaxed);
    if (!plausible_game_pointer(map, 16, LOWEST_GAME_ADDRESS, NO_ADDRESS_END)) return map;
    std::uint64_t view = field<std::uint64_t>(map, VIEW, 0);
    if (view == 0) return map;
    // 0 in last_steer_ms means no update yet, so a clock reading of 0 is stored as 1.
    std::uint64_t now = std::max<std::uint64_t>(now_ms(), 1);
    MAP_CURSOR.map_open_ms.store(now, std::memory_order_relaxed);
    // An unreadable BUSY counts as busy. Returning here leaves the pending pan, drag and zoom for
    // a later update.
    if (field<std::uint32_t>(map, BUSY, 1) != 0) return map;

    float kx = take_f32(MAP_CURSOR.key_pan_x), ky = take_f32(MAP_CURSOR.key_pan_y);
    std::uint64_t previous = MAP_CURSOR.last_steer_ms.exchange(now, std::memory_order_acq_rel);
    // The first update assumes 16 ms. The share below is dt / 60: 16 ms spends about 27% of the
    // waiting zoom, 60 ms or more spends all of it.
    std::uint64_t dt = previous == 0 ? 16 : std::min<std::uint64_t>(age_of(now, previous), 100);
    float u = spend_zoom(std::min(1.0f, static_cast<float>(dt) / 60.0f));
    // Taken here whether or not the detail view is open, so an old request cannot fire when one
    // opens later.
    bool zoom_out = MAP_CURSOR.zoom_out.exchange(0, std::memory_order_acq_rel) != 0;

    bool moved = drag(map, view);
    // key_pan stands first so that it runs even after a drag; the other order would skip it.
    moved = key_pan(map, kx, ky) || moved;
    point_cursor(map, ui);

    if (field<std::uint8_t>(map, DETAIL_VIEW, 0) != 0) {
        std::uint64_t state = map_state();
        bool state_keeps = plausible_object(state) && field<std::uint8_t>(state, STATE_KEEPS_DETAIL, 0) != 0;
        // The detail view does not zoom by wheel; clearing the rest keeps it from being applied
        // once the view is left.
        MAP_CURSOR.zoom.store(0, std::memory_order_relaxed);
        if (zoom_out && !state_keeps) {
            game_function<LeaveDetailFn>(game(LEAVE_DETAIL_RVA))(map, 0, 1);
            if (readable_ui(ui)) game_function<ObjectFlagFn>(game(CURSOR_ACTIVE_RVA))(ui, 1);
            return finish(map, ui);
        }
        return moved ? finish(map, ui) : map;
    }
    if (u == 0) return moved ? finish(map, ui) : map;

    stop_glide(map);
    bool at_cursor = MAP_CURSOR.map_mouse_mode.load(std::memory_order_relaxed) != 0;
    const float about[3] = {at_cursor ? load_f32(MAP_CURSOR.cursor_x) : 0.5f,
                            at_cursor ? load_f32(MAP_CURSOR.cursor_y) : 0.5f, 0};
    game_function<ZoomFn>(game(ZOOM_RVA))(map, map_zoom_factor(u), about);
    return finish(map, ui);
}

// The caller's third argument is ignored: the stock function gets 0 with the caller's point while
// no mouse mode is set, otherwise the mode with the runtime's cursor.
extern "C" MX_GAME_ABI void mx_intercept_map_cursor(std::uint64_t map_ui, const float* point, std::uint32_t) {
    auto stock = game_function<CursorFn>(replacement_target(Replacement::MapCursor));
    std::uint32_t mode = MAP_CURSOR.map_mouse_mode.load(std::memory_order_relaxed);
    if (mode == 0) return stock(map_ui, point, 0);
    const float cursor[3] = {load_f32(MAP_CURSOR.cursor_x), load_f32(MAP_CURSOR.cursor_y), 0};
    stock(map_ui, cursor, mode);
}
