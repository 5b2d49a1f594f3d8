#pragma once
// Group 7 of ControlsState: the player's state as the previous step saw it,
// and the two in-game notices shown a few seconds after a load.

#include <cstdint>
#include <string_view>

namespace mx::controls {

// QUARN's restart notice, armed by the controls start when it switched the
// launcher's own keyboard mode off.
struct QuarnNotice {
    static constexpr std::uint64_t NONE = 2;  // no notice to show
    static constexpr std::uint64_t WAITING = 0;
    static constexpr std::uint64_t WORLD = 1;  // the world is there since since_ms
    std::uint64_t phase = NONE;
    std::uint64_t since_ms = 0;
    std::uint64_t next_try_ms = 0;
    std::uint8_t pending = 0;  // 1 = still to be shown

    // What the controls start does when it switched the launcher's mode off.
    void arm() {
        phase = WAITING;
        next_try_ms = 0;
        pending = 1;
    }
};

struct PressureNotice {
    std::uint64_t armed = 0;  // 1 = the world is there since since_ms
    std::uint64_t since_ms = 0;
    std::uint64_t next_try_ms = 0;
    std::uint8_t pending = 0;
};

struct GameStateGroup {
    std::string_view last_state;  // a fixed state name (static text), empty before the first step
    std::uint8_t last_vehicle_kind = 0;
    std::uint8_t world_loaded = 0;
    QuarnNotice quarn_notice;
    PressureNotice pressure_notice;
    std::uint64_t notice_hold_until_ms = 0;
};

}  // namespace mx::controls
