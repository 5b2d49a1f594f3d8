#pragma once
// The world map's block shared by the per-frame step (map mode, the mouse
// routing) and the map redirects inside the game's map code. Every field is
// an atomic word of its own; floats are stored as their bits. Hand-over words
// (drag_active, zoom_out, key_pan_x/_y) are taken by the redirect with an
// exchange, the zoom accumulator is spent by compare-and-swap.

#include <atomic>
#include <bit>
#include <cstdint>

namespace mx::controls {

struct MapCursorExchange {
    std::atomic<std::uint32_t> cursor_x{std::bit_cast<std::uint32_t>(0.5f)};  // 0..1 across the map screen
    std::atomic<std::uint32_t> cursor_y{std::bit_cast<std::uint32_t>(0.5f)};
    std::atomic<std::uint32_t> map_mouse_mode{0};  // 1: the runtime's cursor replaces the game's
    std::atomic<std::uint32_t> drag_active{0};     // a drag step waits for the redirect
    std::atomic<std::uint32_t> drag_start_x{0};
    std::atomic<std::uint32_t> drag_start_y{0};
    std::atomic<std::uint32_t> drag_current_x{0};
    std::atomic<std::uint32_t> drag_current_y{0};
    std::atomic<std::uint8_t> drag_invert{0};
    std::atomic<std::uint32_t> zoom{0};  // wheel notches still to apply, -12..12
    std::atomic<std::uint32_t> zoom_out{0};
    std::atomic<std::uint32_t> key_pan_x{0};  // right positive
    std::atomic<std::uint32_t> key_pan_y{0};  // down positive
    std::atomic<std::uint64_t> map_open_ms{0};
    std::atomic<std::uint64_t> last_steer_ms{0};
    std::atomic<std::uint64_t> game_base{0};  // the map redirects' image base, stored before their sites
    std::atomic<std::uint64_t> map_ui_object{0};  // the map camera caller's UI object
    std::atomic<std::uint32_t> steer_count{0};
};

extern constinit MapCursorExchange MAP_CURSOR;

}  // namespace mx::controls
