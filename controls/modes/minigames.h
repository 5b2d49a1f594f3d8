#pragma once
// The minigames the game gives no flag for, told from which actions it
// reads: the lockpick and snap-gun sticks, meditation balancing (from the
// two stick gauges the key-cap side saw drawn), cable guiding and pool.
// Stage 9 decides each mode and hands the routing and the chain its flags;
// the mouse halves run in the routing (mouse_halves.h). Frame thread only,
// under the step lock.

#include <cstdint>
#include <optional>

#include "controls/bindings/chain_step.h"
#include "controls/config/actions.h"
#include "controls/input/game_state.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/config_group.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What stage 9's minigames hand on.
struct MinigameStep {
    Required<bool> on;                    // minigame mode ([minigame] in front of the chain)
    // The modes whose sections the section chain puts in front.
    Required<ChainMinigames> chain;
    Required<bool> right_stick_mode;      // the mouse is a right stick (the in-game menu checks stay off)
    Required<bool> meditation_balancing;  // the meditation mode's balancing part
    Required<bool> cable;                 // the mouse guides the cable
    Required<bool> pool_cue_on;           // pool: adjusting the cue
    Required<bool> pool_shot;             // pool: the shot is on
    // The previous step's now, kept before the minigames stamp this one, for
    // the cable's and the pool cue's frame time.
    Required<std::uint64_t> cable_previous_ms;
    Required<std::uint64_t> pool_previous_ms;
    // The mouse routing's part: which minigame's mouse takes the step's motion.
    Required<MinigameMice> mouse;
};

inline constexpr std::size_t LOCKPICK_ACTION_COUNT = 8;

struct MinigameGroup {
    // The lockpick table's actions by name, resolved at the first step (the
    // action table does not change while the controls run).
    std::uint8_t lockpick_resolved = 0;
    std::optional<config::ActionIndex> lockpick_actions[LOCKPICK_ACTION_COUNT] = {};

    std::uint8_t minigame_open = 0;
    std::uint8_t balancing = 0;
    std::uint8_t cable_guided = 0;
    std::uint64_t cable_first_seen_ms = 0;
    float cable_carry = 0.0f;
    std::uint64_t pool_first_seen_ms = 0;
    std::uint8_t pool_placing = 0;
    std::uint8_t pool_adjusting = 0;
    std::uint8_t pool_shot = 0;
    float right_stick_x = 0.0f;
    float right_stick_y = 0.0f;
    // The previous step's now, for the cable's and the pool cue's frame time.
    std::uint64_t cable_step_ms = 0;
    std::uint64_t pool_step_ms = 0;
};

// Ticks within which a read keeps a mode (or blocks it).
inline constexpr std::uint32_t LOCKPICK_READ_TICKS = 7;
inline constexpr std::uint32_t GAUGE_START_TICKS = 13;
inline constexpr std::uint32_t GAUGE_KEEP_TICKS = 61;
inline constexpr std::uint32_t SCRIPT_AXES_KEEP_TICKS = 7;
inline constexpr std::uint32_t CANDIDATE_READ_TICKS = 21;
inline constexpr std::uint32_t POOL_BLOCK_TICKS = 7;
// A candidate must last this long before the mouse switches to it.
inline constexpr std::uint64_t MINIGAME_CONFIRM_MS = 120;

// Stage 9: the seen-marker keys, meditation, the lockpick minigame, the
// cable and the pool, in this order; the step's layer and mouse flags. A
// change of the pool cue's adjusting starts the routing's stick carry from
// rest. Writes SEEN_MARKERS' keys, ACTION_READ_WATCH's candidate flags, and
// drops MOUSE_EXCHANGE's waiting motion when balancing starts or ends.
MinigameStep run_minigames(const Step& step, const ConfigGroup& config, const GameView& game, MinigameGroup& minigame,
                           MouseRoutingGroup& routing, RunLog& log);

// The read-watch flag `bit` set or cleared, written only on a change.
void follow_read_watch_flag(std::uint32_t bit, bool on);

}  // namespace mx::controls
