/*
 * Turns the bound movement keys into replacement icon ids and answers lookups of them.
 * compute_icon_remap stores its result in the shared ICON_REMAP, and remap_icon_type needs nothing
 * but that table. Before the first compute the table is all zero, so types come back unchanged.
 */
#include "runtime/keycaps/movement.h"

#include "controls/bindings/section_chain.h"
#include "controls/engine/load_config.h"

namespace mx::keycaps {

using config::BindingTarget;
using config::TargetKind;

constinit IconRemap ICON_REMAP;

namespace {

constexpr std::uint32_t AZERTY_ICON_BASE = 5000;

bool is(const std::optional<KeyCode>& direction, KeyCode key) { return direction && *direction == key; }

}  // namespace

MoveKeys find_move_keys(const Config& config) {
    return controls::find_movement_keys(config, controls::collect_used_keys(config), false);
}

void compute_icon_remap(const KeycapState& state) {
    const MoveKeys moves = find_move_keys(state.config);
    const bool wasd = is(moves.up, 'W') && is(moves.down, 'S') && is(moves.left, 'A') && is(moves.right, 'D');
    // Without the AZERTY glyphs a Z Q S D layout falls through to the single key caps.
    const bool zqsd = is(moves.up, 'Z') && is(moves.down, 'S') && is(moves.left, 'Q') && is(moves.right, 'D') &&
                      azerty_glyphs.load(std::memory_order_relaxed) != 0;
    // Same order as the first four MOVEMENT_ICON_TYPES, since one index p serves both.
    const std::optional<KeyCode> singles[4] = {moves.up, moves.down, moves.left, moves.right};
    for (std::size_t p = 0; p < MOVEMENT_ICON_TYPES.size(); ++p) {
        const std::uint32_t type = MOVEMENT_ICON_TYPES[p];
        std::uint32_t id = type;
        if (wasd) {
            id = type;
        } else if (zqsd) {
            id = type + AZERTY_ICON_BASE;
        } else if (p < 4 && singles[p]) {
            // A key with no key cap keeps the game's icon, as the combined icons do in such a
            // layout.
            if (std::optional<std::uint32_t> at = keycap_position(state, *singles[p])) id = KEYCAP_ICON_BASE + *at;
        }
        // W A S D stores 0 everywhere, which clears what an earlier layout left.
        ICON_REMAP.ids[p].store(id == type ? 0 : static_cast<std::int32_t>(id), std::memory_order_relaxed);
    }
}

std::uint32_t remap_icon_type(std::uint32_t type) {
    for (std::size_t p = 0; p < MOVEMENT_ICON_TYPES.size(); ++p) {
        if (MOVEMENT_ICON_TYPES[p] != type) continue;
        const std::int32_t id = ICON_REMAP.ids[p].load(std::memory_order_relaxed);
        return id != 0 ? static_cast<std::uint32_t>(id) : type;
    }
    return type;
}

}  // namespace mx::keycaps
