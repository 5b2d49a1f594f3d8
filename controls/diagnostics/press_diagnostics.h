#pragma once
// How the game itself takes the actions the runtime serves: DOWN lines of
// keys only a native binding covers, learn probes with their LEARN and RING
// lines, and TRACE lines of the snap actions' raw game records. Run-log
// lines only. (The WRITE line of a finished direct-write episode is the
// direct writes' own, bindings/action_values.h.)

#include <cstdint>
#include <span>
#include <string_view>

#include "base/string.h"
#include "controls/bindings/binding_state.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/step_lists.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/game/game_actions.h"
#include "controls/input/game_state.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// Stage 21's start: native-only presses and learn probes, ripe probes' LEARN
// and RING lines. The DOWN lines (write_down_lines) and the key records
// (record_pressed_keys) follow.
void write_learn_lines(const Step& step, const ConfigGroup& config, const BindingEngineGroup& engine_g,
                       const GameView& game, const ChainStep& chain, NewPressesView new_presses,
                       DiagnosticsGroup& diagnostics_g, const DownKeys& keys, RunLog& log);

// The text the DOWN lines show right after the state name, from the chain's
// aim and wheel_layer.
std::string_view state_suffix(const ChainStep& chain);

// TRACE lines for the snap actions whose raw words changed since shown.
void write_trace_lines(const Step& step, const ActionLookup& lookup, DiagnosticsGroup& diagnostics_g,
                       const DownKeys& keys, RunLog& log);

// The action's 352-byte game object in one guarded read; false when unreadable.
inline constexpr std::size_t ACTION_OBJECT_BYTES = 352;
bool read_action_object(std::uint64_t object, std::uint8_t (&bytes)[ACTION_OBJECT_BYTES]);

}  // namespace mx::controls
