#pragma once
// Pad glyphs that prompts show directly (the A button, the left trigger, a
// stick direction): which key plays that pad input in the current key-cap
// state. The key bound to the pad input itself (a pad: target) wins, else the
// key of the game action the input performs in the state.

#include <array>
#include <cstdint>
#include <string_view>

#include "controls/config/keys.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {

struct GlyphInput {
    std::string_view name;
    config::PadInputKind kind;
    std::uint32_t value;  // a button's bit, a stick direction's x as float bits
    float y;
    std::uint32_t icon_type;  // the game's icon type of the glyph
};

inline constexpr std::size_t GLYPH_INPUT_COUNT = 20;
extern const std::array<GlyphInput, GLYPH_INPUT_COUNT> GLYPH_INPUTS;

// The columns of GLYPH_ACTIONS.
enum class GlyphGroup : std::uint8_t { Foot, Menu, Heli, Plane, Bicycle, Vehicle };
inline constexpr std::size_t GLYPH_GROUP_COUNT = 6;
inline constexpr std::size_t GLYPH_ACTIONS_PER_CELL = 2;

// The game actions (without INPUT_) each input performs per group, tried in
// order; empty views pad a cell.
using GlyphCell = std::array<std::string_view, GLYPH_ACTIONS_PER_CELL>;
extern const std::array<std::array<GlyphCell, GLYPH_GROUP_COUNT>, GLYPH_INPUT_COUNT> GLYPH_ACTIONS;

GlyphGroup glyph_group(std::string_view state_name);

using StateIcons = FixedVec<StateIcon, STATE_ICON_LIMIT>;

// The pad glyphs of the state's state_name under its settings. Reads the
// state only, so a reload works it out on a state of its own with the lock
// let go.
StateIcons compute_state_icons(const KeycapState& state);

// Stores `icons` as state_icons and writes "keycaps: state {}:{}" the first
// time a state is stored. The caller holds keycap_state_lock or owns the
// state during start-up.
void set_state_icons(KeycapState& state, const StateIcons& icons);

// Both, for the state's state_name and settings.
void rebuild_state_icons(KeycapState& state);

}  // namespace mx::keycaps
