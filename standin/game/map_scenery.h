#pragma once
// The game's world map as the map mode reaches it: its pan, zoom, cursor and
// projection functions past their checked bytes, recording what the runtime
// asks of them; the map camera's update and its caller, which keeps the
// map's UI object in RSI; the game's cursor code's call of its cursor
// function. A game frame with the map open calls the camera update's caller
// and the cursor code's caller (`map_frame`) before its input update.

#include <cstdint>
#include <cstring>
#include <mutex>

#include "standin/game/game_image.h"

namespace mx::standin::map_game {

// The map's functions, each past its checked bytes (no-ops that run on).
constexpr std::uint32_t PAN_RVA = 0x22DAAC0, PAN_CHECKED = 8;
constexpr std::uint32_t ZOOM_RVA = 0x22DAF20, ZOOM_CHECKED = 12;
constexpr std::uint32_t CURSOR_RVA = 0x23246D0, CURSOR_CHECKED = 8;
constexpr std::uint32_t PROJECT_RVA = 0x22DA8C0, PROJECT_CHECKED = 8;
// The map camera update and its caller, which keeps the map's UI object in RSI.
constexpr std::uint32_t MAP_CAMERA_UPDATE = 0x2324020;
constexpr std::uint32_t MAP_CAMERA_SITE = 0x2322EC3;
// The game's cursor code's call of its cursor function (map UI, point, mode).
constexpr std::uint32_t MAP_CURSOR_SITE = 0x2323392;

struct MapRecord {
    std::mutex lock;
    int pans = 0;
    float pan_y = 0;  // summed
    int zooms = 0;
    double zoom_product = 1.0;
    int cursors = 0;
    int own_points = 0;    // cursor calls that carried the game's own point
    int other_points = 0;  // cursor calls that carried another (the runtime's)
    int projects = 0;
    int updates = 0;
};
inline MapRecord record;

alignas(16) inline std::uint8_t map_object[0x500];
alignas(16) inline std::uint8_t map_view[0x100];
alignas(16) inline std::uint8_t map_ui[0x200];

inline void game_pan(std::uint64_t, const float* delta) {
    std::lock_guard guard(record.lock);
    ++record.pans;
    record.pan_y += delta[1];
}
inline void game_zoom(std::uint64_t, float factor, const float*) {
    std::lock_guard guard(record.lock);
    ++record.zooms;
    record.zoom_product *= factor;
}
// The point the game's own cursor code hands its cursor function.
constexpr float GAME_POINT[3] = {0.125f, 0.875f, 0.0f};

inline void game_cursor(std::uint64_t, const float* point, std::uint32_t) {
    std::lock_guard guard(record.lock);
    ++record.cursors;
    if (point[0] == GAME_POINT[0] && point[1] == GAME_POINT[1])
        ++record.own_points;
    else
        ++record.other_points;
}
inline bool game_project(std::uint64_t, const float* point, float, float* out) {
    {
        std::lock_guard guard(record.lock);
        ++record.projects;
    }
    out[0] = point[0] * 1000.0f;
    out[1] = point[1] * 1000.0f;
    out[2] = 0;
    return true;
}
inline std::uint64_t map_camera_update(std::uint64_t, std::uint64_t) {
    std::lock_guard guard(record.lock);
    ++record.updates;
    return reinterpret_cast<std::uint64_t>(map_object);
}

template <class T>
void put(std::uint8_t* object, std::uint32_t offset, T value) {
    std::memcpy(object + offset, &value, sizeof value);
}

inline void place_map(const GameImage& game) {
    game.place_function(PAN_RVA + PAN_CHECKED, &game_pan);
    game.place_function(ZOOM_RVA + ZOOM_CHECKED, &game_zoom);
    game.place_function(CURSOR_RVA + CURSOR_CHECKED, &game_cursor);
    game.place_function(PROJECT_RVA + PROJECT_CHECKED, &game_project);
    game.place_function(MAP_CAMERA_UPDATE, &map_camera_update);
    // push rsi; mov rsi, rdx; sub rsp, 20h; <the site's call>; add rsp, 20h; pop rsi; ret
    const std::uint8_t enter[] = {0x56, 0x48, 0x89, 0xD6, 0x48, 0x83, 0xEC, 0x20};
    const std::uint8_t leave[] = {0x48, 0x83, 0xC4, 0x20, 0x5E, 0xC3};
    game.place_bytes(MAP_CAMERA_SITE - sizeof enter, enter);
    game.place_bytes(MAP_CAMERA_SITE + 5, leave);
    // sub rsp, 28h; <the site's call>; add rsp, 28h; ret
    const std::uint8_t cursor_enter[] = {0x48, 0x83, 0xEC, 0x28};
    const std::uint8_t cursor_leave[] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
    game.place_bytes(MAP_CURSOR_SITE - sizeof cursor_enter, cursor_enter);
    game.place_bytes(MAP_CURSOR_SITE + 5, cursor_leave);
    put<std::uint64_t>(map_object, 0x1C0, reinterpret_cast<std::uint64_t>(map_view));
    put<float>(map_object, 0x308, 0.75f);
    put<float>(map_object, 0x314, 1.0f);
    put<std::uint8_t>(map_ui, 0x159, 1);
}


// One game frame's map calls while the map is open: its camera update
// through the redirected site, then its cursor code with its own point.
inline void map_frame(const GameImage& game) {
    reinterpret_cast<std::uint64_t (*)(std::uint64_t, std::uint64_t)>(game.base() + MAP_CAMERA_SITE - 8)(
        0, reinterpret_cast<std::uint64_t>(map_ui));
    reinterpret_cast<void (*)(std::uint64_t, const float*, std::uint32_t)>(game.base() + MAP_CURSOR_SITE - 4)(
        reinterpret_cast<std::uint64_t>(map_ui), GAME_POINT, 0);
}

}  // namespace mx::standin::map_game
