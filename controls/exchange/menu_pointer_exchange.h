#pragma once
// The menu pointer between the frame thread (which moves it) and the game's
// UI frame job (which turns it into the game's focus and reports back). Every
// field is a separate atomic word; neither side waits for the other.

#include <atomic>
#include <cstdint>

namespace mx::controls {

// The list-screen interaction in progress; 0 is Idle, the other values belong
// to the list-screen controls.
enum class ListMode : std::uint8_t { Idle = 0 };

inline constexpr std::uint32_t UI_SYSTEM_SLOTS = 16;

struct MenuPointerExchange {
    std::atomic<std::uint64_t> game_base{0};
    std::atomic<std::uint8_t> hover_on{0};  // the UI handler slot was written
    std::atomic<std::uint64_t> ui_systems[UI_SYSTEM_SLOTS]{};
    std::atomic<std::uint32_t> pointer_x{0};  // f32 bits, 0..1 of the client area
    std::atomic<std::uint32_t> pointer_y{0};  // f32 bits
    std::atomic<std::uint8_t> pointer_set{0};
    std::atomic<std::uint64_t> pointer_since_ms{0};
    // Per UI system slot, the packed pointer its last hover pass saw: x's
    // bits high, y's low.
    std::atomic<std::uint64_t> pointer_history[UI_SYSTEM_SLOTS]{};
    std::atomic<std::uint8_t> over_item{0};
    std::atomic<std::uint8_t> anchor_set{0};
    std::atomic<std::uint32_t> anchor_x{0};  // f32 bits
    std::atomic<std::uint32_t> anchor_y{0};  // f32 bits
    std::atomic<std::uint8_t> left_held{0};
    std::atomic<std::uint8_t> hover_ran{0};
    std::atomic<std::uint8_t> over_control{0};
    std::atomic<std::uint8_t> list_mode{0};  // ListMode
    std::atomic<std::int32_t> list_steps{0};
    std::atomic<std::uint32_t> tree_requests{0};
    std::atomic<std::uint32_t> trees_served{0};
    std::atomic<std::uint32_t> trees_written{0};
};

extern constinit MenuPointerExchange MENU_POINTER;

}  // namespace mx::controls
