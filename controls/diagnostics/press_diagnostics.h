#pragma once
// How the game itself takes the actions the runtime serves or writes: the
// WRITE line of each finished direct-write episode, DOWN lines of keys only
// a native binding covers, learn probes with their LEARN and RING lines, and
// TRACE lines of the snap actions' raw game records. Run-log lines only.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/string.h"
#include "controls/game/game_actions.h"
#include "controls/engine/controls_state.h"
#include "controls/engine/frame.h"

namespace mx::controls {

// Stage 21's start: native-only presses and learn probes, ripe probes' LEARN
// and RING lines. The DOWN lines (write_down_lines) and the key records
// (record_pressed_keys) follow.
void write_learn_lines(ControlsState& state, const Frame& frame);

// The text the DOWN lines show right after the state name.
std::string_view state_suffix(const Frame& frame);

// TRACE lines for the snap actions whose raw words changed since shown.
void write_trace_lines(ControlsState& state, const Frame& frame, const ActionLookup& lookup);

// The action's 352-byte game object in one guarded read; false when unreadable.
inline constexpr std::size_t ACTION_OBJECT_BYTES = 352;
bool read_action_object(std::uint64_t object, std::uint8_t (&bytes)[ACTION_OBJECT_BYTES]);

}  // namespace mx::controls
