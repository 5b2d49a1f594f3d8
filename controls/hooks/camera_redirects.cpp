#include "controls/hooks/camera_redirects.h"

#include <bit>
#include <cmath>

#include "controls/config/model.h"
#include "controls/engine/frame_driver.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/game/game_calls.h"
#include "controls/hooks/redirect_bases.h"
#include "controls/hooks/replacements.h"
#include "host/game/game_memory.h"
#include "host/process/clock.h"

namespace mx::controls {
namespace {

using LookFn = void MX_GAME_ABI(std::uint64_t);
using AutoCenterFn = void MX_GAME_ABI(std::uint64_t, std::uint8_t);

// A second camera updated within this of the one that took the motion turns
// by the same motion (the game updates several cameras a frame).
constexpr std::uint64_t SAME_UPDATE_US = 1'500;
constexpr std::uint64_t SAME_FRAME_US = 49'999;
// Motion older than this is the mouse moving while no camera looked: dropped.
constexpr std::uint64_t STALE_MOTION_US = 250'001;
constexpr float RAMP_LIMIT = 1'000'000.0f;
// In auto mode the camera stays held this long after the mouse last moved.
constexpr std::uint64_t AUTO_HOLD_US = 1'499'999;
// Cameras lie in 0x10000..0x7FFFFFFF0000, the end included.
constexpr std::uint64_t CAMERA_END = 0x7FFFFFFF0000 + 1;

// The look object's input header, as one read: every field the turn reads
// or writes.
struct LookInput {
    float yaw;
    float pitch;
    std::uint8_t between[0x28];
    float x_scale;
    float y_scale;
    std::uint8_t before_weight[0x8C - 0x38];
    float weight;
    std::uint32_t frame_stamp;
    std::uint8_t flag;
};
static_assert(__builtin_offsetof(LookInput, x_scale) == 0x30 && __builtin_offsetof(LookInput, weight) == 0x8C &&
              __builtin_offsetof(LookInput, frame_stamp) == 0x90 && __builtin_offsetof(LookInput, flag) == 0x94);

constexpr std::uint32_t RAMP_OFFSET = 0x3C4;
constexpr std::uint32_t WEIGHT_OFFSET = 0x8C;
constexpr std::uint32_t FRAME_STAMP_OFFSET = 0x90;
constexpr std::uint32_t FLAG_OFFSET = 0x94;

// The vehicle camera's fields put back after the game's update, from the
// first to the end of the last, read in one block before they are written.
constexpr std::uint32_t HELD_FIELDS_FROM = 0x48;
constexpr std::uint32_t HELD_FIELDS_TO = 0x17C;
constexpr std::uint32_t SECOND_BLOCK_BYTES = 16;

float f32(const std::atomic<std::uint32_t>& bits) {
    return std::bit_cast<float>(bits.load(std::memory_order_relaxed));
}

float usable_scale(float s) { return std::isfinite(s) && s >= 0.02f && s <= 2.0f ? s : 1.0f; }

void call_look(std::uint64_t obj) {
    std::uint64_t page = MOUSE_EXCHANGE.bypass_page.load(std::memory_order_acquire);
    std::uint64_t fn = page != 0 && MOUSE_EXCHANGE.use_bypass.load(std::memory_order_relaxed) != 0
                           ? page
                           : replacement_target(Replacement::Look);
    game_function<LookFn>(fn)(obj);
}

// The ramp is the game's coasting after the stick lets go; garbage in it
// (unfinite or huge) is left for the game to deal with.
void stop_coasting(std::uint64_t obj) {
    float ramp[3];
    if (!read_game_memory(obj + RAMP_OFFSET, ramp, sizeof ramp)) return;
    for (float v : ramp)
        if (!std::isfinite(v) || std::fabs(v) >= RAMP_LIMIT) return;
    for (std::uint32_t i = 0; i < 3; ++i) write_game(obj + RAMP_OFFSET + 4 * i, 0.0f);
}

// The motion this camera turns by: the fresh motion for the first camera of
// an update, the same again for the others updated with it.
void motion_for(std::uint64_t obj, std::uint32_t frame, std::int32_t& dx, std::int32_t& dy) {
    MouseExchange& m = MOUSE_EXCHANGE;
    std::uint64_t now = now_us();
    std::uint64_t age = age_of(now, m.look_time_us.load(std::memory_order_relaxed));
    std::uint64_t last = m.look_object.load(std::memory_order_relaxed);
    bool same_update = age < SAME_UPDATE_US ||
                       (age <= SAME_FRAME_US && frame != 0 && frame == m.look_frame.load(std::memory_order_relaxed));
    if (last != 0 && last != obj && same_update) {
        const Motion shared = unpack_motion(m.look_motion.load(std::memory_order_relaxed));
        dx = shared.dx;
        dy = shared.dy;
        return;
    }
    const Motion taken = take_motion(m.motion);
    dx = taken.dx;
    dy = taken.dy;
    if (age >= STALE_MOTION_US) dx = dy = 0;
    m.look_object.store(obj, std::memory_order_relaxed);
    m.look_time_us.store(now, std::memory_order_relaxed);
    m.look_frame.store(frame, std::memory_order_relaxed);
    m.look_motion.store(pack_motion(dx, dy), std::memory_order_relaxed);
    m.look_taken_x.fetch_add(dx, std::memory_order_relaxed);
    m.look_taken_y.fetch_add(dy, std::memory_order_relaxed);
}

float add_or_set(float current, float turn) { return std::isfinite(current) ? current + turn : turn; }

bool plausible_camera(std::uint64_t p) { return plausible_game_pointer(p, 4, LOWEST_GAME_ADDRESS, CAMERA_END); }

// What the game's auto-center leaves behind is rewritten to "where the mouse
// left it": the blend targets to the held angles, the timers to rest. The
// update may have released what it pointed at, so each block is read after
// it, just before it is written; false when the camera's could not be.
bool put_angles_back(std::uint64_t camera, std::uint64_t second_block, float heading, float pitch) {
    std::uint8_t seen[HELD_FIELDS_TO - HELD_FIELDS_FROM];
    if (!read_game_memory(camera + HELD_FIELDS_FROM, seen, sizeof seen)) return false;
    std::uint8_t second_seen[SECOND_BLOCK_BYTES];
    if (plausible_camera(second_block) && read_game_memory(second_block, second_seen, sizeof second_seen)) {
        write_game(second_block, heading);
        write_game(second_block + 4, pitch);
        write_game(second_block + 8, std::uint64_t{0});
    }
    write_game(camera + 0xF0, heading);
    write_game(camera + 0xF4, pitch);
    write_game(camera + 0xF8, std::uint64_t{0});
    write_game(camera + 0x48, std::uint64_t{0});
    struct Field {
        std::uint32_t offset;
        float value;
    };
    const Field fields[] = {{0x58, 0},       {0x60, 1.0f},    {0x64, 0},     {0x68, 0},    {0x74, 0},
                            {0x7C, 1.0f},    {0x80, heading}, {0x84, 0},     {0x90, heading}, {0x98, 1.0f},
                            {0x9C, pitch},   {0xA0, 0},       {0xAC, pitch}, {0xB4, 1.0f}, {0x178, 0}};
    for (const Field& f : fields) write_game(camera + f.offset, f.value);
    return true;
}

}  // namespace

std::int32_t turn_milli_units(float value) {
    float v = value * 1000.0f;
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

}  // namespace mx::controls

using namespace mx;
using namespace mx::controls;

extern "C" MX_GAME_ABI void mx_intercept_look(std::uint64_t obj) {
    call_look(obj);
    if (!plausible_game_pointer(obj, 4, LOWEST_GAME_ADDRESS, NO_ADDRESS_END)) return;
    apply_fallback_rule();

    MouseExchange& m = MOUSE_EXCHANGE;
    m.look_calls.fetch_add(1, std::memory_order_relaxed);
    m.last_look_object.store(obj, std::memory_order_relaxed);
    if (m.no_coast.load(std::memory_order_relaxed) != 0) stop_coasting(obj);
    if (m.native_look.load(std::memory_order_relaxed) == 0) return;

    std::uint64_t base = REDIRECT_BASES.look.load(std::memory_order_acquire);
    std::uint32_t frame = read_game<std::uint32_t>(base + LOOK_FRAME_RVA).value_or(0);
    std::int32_t dx = 0, dy = 0;
    motion_for(obj, frame, dx, dy);
    if (dx == 0 && dy == 0) return;

    std::optional<LookInput> input = read_game<LookInput>(obj);
    if (!input) return;
    float scale = f32(m.look_scale);
    float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
    float yaw = -fdx * scale * usable_scale(input->x_scale);
    float pitch = (m.look_invert.load(std::memory_order_relaxed) != 0 ? fdy : -fdy) * scale *
                  usable_scale(input->y_scale) * f32(m.vertical_scale);
    write_game(obj, add_or_set(input->yaw, yaw));
    write_game(obj + 4, add_or_set(input->pitch, pitch));
    write_game(obj + WEIGHT_OFFSET, 1.0f);
    write_game(obj + FRAME_STAMP_OFFSET, frame);
    write_game(obj + FLAG_OFFSET, std::uint8_t{1});
    m.look_turned_x.fetch_add(turn_milli_units(yaw), std::memory_order_relaxed);
    m.look_turned_y.fetch_add(turn_milli_units(pitch), std::memory_order_relaxed);
}

extern "C" MX_GAME_ABI void mx_hold_vehicle_camera(std::uint64_t camera, std::uint8_t flag) {
    auto stock = game_function<AutoCenterFn>(replacement_target(Replacement::HoldVehicleCamera));
    const MouseExchange& m = MOUSE_EXCHANGE;
    auto mode = static_cast<config::AutoCenterMode>(m.auto_center.load(std::memory_order_relaxed));
    if (!plausible_camera(camera) || flag != 0 || m.vehicle_hold.load(std::memory_order_relaxed) == 0 ||
        (mode != config::AutoCenterMode::Off && mode != config::AutoCenterMode::Auto))
        return stock(camera, flag);
    if (mode == config::AutoCenterMode::Auto) {
        std::uint64_t moved = m.last_move_us.load(std::memory_order_relaxed);
        if (moved == 0 || age_of(now_us(), moved) > AUTO_HOLD_US) return stock(camera, flag);
    }
    std::uint64_t pointers[3];  // heading, pitch, second angle block
    if (!read_game_memory(camera + 0xD8, pointers, sizeof pointers) || !plausible_camera(pointers[0]) ||
        !plausible_camera(pointers[1]))
        return stock(camera, flag);
    std::optional<float> heading = read_game<float>(pointers[0]);
    std::optional<float> pitch = read_game<float>(pointers[1]);
    if (!heading || !pitch || !std::isfinite(*heading) || !std::isfinite(*pitch)) return stock(camera, flag);

    stock(camera, flag);
    if (put_angles_back(camera, pointers[2], *heading, *pitch))
        MOUSE_EXCHANGE.vehicle_holds.fetch_add(1, std::memory_order_relaxed);
}
