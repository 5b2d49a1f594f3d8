#pragma once
// The movement icons of the game's prompts (the left stick's four directions
// and its combined movement icons) show the movement keys of [foot]: the
// library draws W A S D under the game's own numbers and Z Q S D under
// 5000 + type; any other layout shows the key caps of the bound keys in the
// four single directions.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "controls/config/config.h"
#include "controls/engine/load_config.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {

using MoveKeys = controls::MovementKeys;

// The movement icon types, in IconRemap order: the left stick's up, down,
// left and right, then the combined icons.
inline constexpr std::array<std::uint32_t, 9> MOVEMENT_ICON_TYPES = {12, 13, 14, 15, 17, 18, 19, 20, 58};

// The id shown for each movement icon type; 0 keeps the game's. Each element
// is stored and loaded on its own (a reader during a recompute may see some
// old and some new elements, each whole).
struct IconRemap {
    std::atomic<std::int32_t> ids[MOVEMENT_ICON_TYPES.size()] = {};
};
extern constinit IconRemap ICON_REMAP;

// The lowest key code bound to each direction in the first binding of its
// key along the foot chain (mouse buttons and the wheel left out).
MoveKeys find_move_keys(const Config& config);

// Recomputes ICON_REMAP from the state's settings, its key caps and
// azerty_glyphs. Runs under keycap_state_lock (or before the state is out).
void compute_icon_remap(const KeycapState& state);

// The icon id to show for a game icon type; lock-free, for any thread.
std::uint32_t remap_icon_type(std::uint32_t type);

}  // namespace mx::keycaps
