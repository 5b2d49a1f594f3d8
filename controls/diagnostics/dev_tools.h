#pragma once
// F11 and F8, the developer's two keys. F11 writes the state dump, asks the
// menu hover for the focus-tree files and starts the action-name scan; F8
// starts a timeline recording and stops it on the next press. Frame thread,
// under the step lock.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "controls/bindings/chain_step.h"
#include "controls/config/actions.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/input/game_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/weapons.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr std::uint8_t F8_KEY = 0x77;
inline constexpr std::uint8_t F11_KEY = 0x7A;

// At most one line for F11 and one for F8, in that order; each says what
// became of its file once the file writer knows.
using DevToolLines = FixedVec<PendingLine, 2>;

// Acts on a press (down now, up at the last call) of either key and keeps
// both states for the next call. The lines go into the run log, in order.
DevToolLines run_dev_tools(const WeaponsGroup& weapons_g, DiagnosticsGroup& diagnostics_g, std::uint64_t game_base,
                           bool f11_down, bool f8_down, std::string_view state_line,
                           std::span<const config::ActionHash> action_hashes);

// F11 and F8 as the developer keys take them in this step.
struct DevKeys {
    Required<bool> f11_down;
    Required<bool> f8_down;
};

// Stage 22's last part: F11 and F8 from the step's copy of the game's key
// state, up while the game has no focus.
DevKeys read_dev_keys(const PointerStep& pointer, const Sampled& sampled);

// Right after: when either key differs from the last call, the state line
// (with the chain's suffix), the call and its lines into the run log.
void run_dev_keys(const Step& step, const ConfigGroup& config, const MouseRoutingGroup& routing_g,
                  const WeaponsGroup& weapons_g, const GameView& game, const ChainStep& chain,
                  const DevKeys& dev_keys, DiagnosticsGroup& diagnostics_g, const DownKeys& keys, RunLog& log);

}  // namespace mx::controls
