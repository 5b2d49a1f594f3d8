#pragma once
// Phone navigation: while the game's phone screen is up and no call is going
// on, mouse motion steps through the phone's lists as short arrow presses and
// the mouse buttons and wheel act through the `menu` state's bindings; a call
// leaves the mouse to the camera. The game gives no flag for either: the
// phone is a screen in its UI table, a call is which actions the game reads.
// Frame thread only, under the step lock.

#include <cstdint>

#include "controls/bindings/section_chain.h"
#include "controls/bindings/step_lists.h"
#include "controls/config/keys.h"
#include "controls/input/game_state.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/minigames.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What stage 10's phone checks hand on.
struct PhoneStep {
    Required<bool> nav;  // the phone navigation takes the mouse buttons and the wheel
    Required<KeySet> taken;  // the swallowed buttons, taken from the down keys
};

// What stage 10's navigation mouse hands on: whether the navigation runs
// and the motion it took, for the mouse routing.
struct PhoneMouse {
    Required<PhoneMotion> mouse;
};

struct PhoneState {
    std::uint8_t phone_up = 0;  // the phone screen was up at the last poll
    std::uint64_t next_poll_ms = 0;
    std::uint64_t call_clock_on = 0;  // 0 or 1: the phone has been up since call_clock_ms
    std::uint64_t call_clock_ms = 0;
    std::uint8_t in_call = 0;
    std::uint8_t call_logged = 0;  // "in a call" written, "call over" not yet
    std::uint8_t phone_nav = 0;    // phone_up and not in_call
    std::uint8_t mouse1_swallowed = 0;  // down in a navigating step, not released since
    std::uint8_t mouse2_swallowed = 0;
    std::uint64_t click_until_ms = 0;  // Mouse1 acts through the menu chain until then
    std::uint8_t mouse1_was_down = 0;
    std::uint64_t moved = 0;  // 0 or 1: motion added since the accumulator was cleared
    std::uint64_t last_motion_ms = 0;
    std::uint64_t key_pending = 0;  // 0 or 1: an arrow key was chosen
    config::KeyCode nav_key = 0;
    std::uint64_t key_until_ms = 0;  // the arrow is held while now is below this
    std::int32_t acc_x = 0;          // mouse counts, within +-4 steps
    std::int32_t acc_y = 0;
    std::uint64_t next_key_ms = 0;

    // This step's: phone_nav before it, the arrow held, and the `menu` chain
    // the mouse keys are looked up along (its storage kept across steps).
    std::uint8_t prev_nav = 0;
    std::uint8_t arrow_held = 0;
    SectionChain menu_chain;
};

// Group 9's phone part of ControlsState.
struct PhoneGroup {
    PhoneState phone;
};

inline constexpr std::uint64_t PHONE_POLL_MS = 50;
inline constexpr std::uint64_t CALL_AFTER_MS = 400;  // the phone up this long before a call counts
inline constexpr std::uint32_t CALL_START_TICKS = 7;
inline constexpr std::uint32_t CALL_KEEP_TICKS = 21;
inline constexpr std::uint64_t NAV_PAUSE_MS = 120;  // a pause this long empties the accumulator
inline constexpr std::uint64_t NAV_KEY_MS = 65;
inline constexpr std::uint64_t NAV_KEY_GAP_MS = 120;
// The game's actions a call is told by, and the accept that vetoes it.
inline constexpr std::uint32_t SPRINT_ACTION = 48;
inline constexpr std::uint32_t ATTACK_ACTION = 51;
inline constexpr std::uint32_t VEH_ATTACK_ACTION = 163;
inline constexpr std::uint32_t GAME_MENU_ACCEPT_ACTION = 425;

// The arrow-key step in mouse counts for a sensitivity (1.0: 36).
std::int32_t phone_nav_step(float sensitivity);

// Stage 10, before the in-game menu checks: the poll, the call, phone_nav and
// the swallowed buttons (a button held through the navigation stays out of
// the down keys until it is let go). Writes ACTION_READ_WATCH's phone flag.
PhoneStep run_phone_checks(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                           const GameView& game, const MinigameStep& minigame, PhoneGroup& phone, DownKeys& keys,
                           RunLog& log);
// Stage 10, after the in-game menu checks: the navigation mouse. While
// navigating it takes MOUSE_EXCHANGE's motion (and clears its native look);
// the navigation's end drops the motion still waiting.
PhoneMouse run_phone_mouse(const Step& step, const ConfigGroup& config, const PhoneStep& checks, PhoneGroup& phone,
                           const DownKeys& keys);
// Stage 11: the navigation's arrow, first of the step's alias keys.
void add_phone_arrow(const PhoneGroup& phone, StepLists& lists);
// Stage 11, after the radio menu's key: the mouse keys' `menu` aliases.
void add_phone_mouse_keys(const Step& step, const ConfigGroup& config, const PhoneGroup& phone, StepLists& lists,
                          const DownKeys& keys);

}  // namespace mx::controls
