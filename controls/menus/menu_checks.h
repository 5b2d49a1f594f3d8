#pragma once
// The in-game menus as the step sees them: the vehicle and radio menu, a menu
// with an accept action, the on-foot dialog screen (stage 10), and the radio
// layer's read watch, episode list, layer hashes and first action values
// (stage 11). Nothing in the game says "a menu is up": the screen table and
// which of the menus' actions the game currently maps are the only signs, so
// the checks look at those at most every 80 ms.

#include <cstdint>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/input/game_state.h"
#include "controls/input/input_state.h"
#include "controls/input/pointer_step.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/step.h"

namespace mx::controls {

// What stage 10's in-game menu checks hand on.
struct MenuStep {
    Required<bool> radio_menu_open;
    Required<bool> menu_accept_up;
    Required<bool> foot_prompt_up;
    // A menu or the dialog screen keeps the mouse off the camera.
    Required<bool> camera_held;
    // The car menu's extra-option key was down and was taken away this step.
    Required<bool> extra_option_held;
    // One of the two in-car menu screens is open (the car's chain is the foot's then).
    Required<bool> in_car_menu;
    // The menus that are up, for the mouse routing and the fishing reel.
    Required<MenuScreens> mouse;
    // The keys the menus took from the down keys.
    Required<KeySet> taken;
};

// What stage 11's radio mode hands on.
struct RadioStep {
    // The step's chain, the episode list in front while it is open: the
    // chain every later stage looks a key up along.
    Required<ChainView> chain;
    // The wheel keys, taken from the down keys as the radio layer ends.
    Required<KeySet> taken;
};

// Group 9's in-game menus part of ControlsState.
struct InGameMenusGroup {
    std::uint8_t radio_menu_open = 0;  // the vehicle and radio menu is up
    std::uint8_t menu_accept_up = 0;   // a menu with an accept action is up
    // The [menu] key standing for the game's extra option in the car menu.
    std::uint16_t extra_option_known = 0;
    config::KeyCode extra_option_key = 0;
    std::uint64_t menu_next_check_ms = 0;
    std::uint8_t foot_prompt_up = 0;  // the on-foot dialog screen is up
    std::uint64_t prompt_next_check_ms = 0;
    std::uint8_t radio_on = 0;  // the radio layer was active in the previous step
    // The menu pointer keys: Left / Right steps waiting (-10..10).
    std::int32_t menu_steps = 0;
    std::uint64_t next_menu_step_ms = 0;
    // The slow step's notices (menu_notices.h).
    std::uint32_t menu_trees_seen = 0;        // focus-tree files already reported
    std::uint8_t menu_search_cut_logged = 0;  // the bounds (SearchBound bits) a menu search ended at, logged
};

// The game's actions the checks ask about.
namespace menu_actions {
inline constexpr config::ActionIndex VEH_ACCELERATE = 165;
inline constexpr config::ActionIndex VEH_CAR_ACCELERATE = 293;
inline constexpr config::ActionIndex FRONTEND_ACCEPT = 396;
inline constexpr config::ActionIndex GAME_MENU_ACCEPT = 425;
inline constexpr config::ActionIndex GAME_MENU_TAB_LEFT = 433;
inline constexpr config::ActionIndex GAME_MENU_TAB_LEFT_ALT = 453;
inline constexpr config::ActionIndex FEED_MESSAGE_ACCEPT = 670;
inline constexpr config::ActionIndex HUD_QUICK_SELECT_QUICK_USE_PRIMARY = 778;
inline constexpr config::ActionIndex ID_31B = 795;
inline constexpr config::ActionIndex HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT = 829;
inline constexpr config::ActionIndex HUD_QUICK_SELECT_AUDIO_TRACK_SKIP = 847;
}  // namespace menu_actions

inline constexpr std::uint64_t MENU_CHECK_MS = 80;
// Read within this many ticks counts for the episode list.
inline constexpr std::uint32_t EPISODE_READ_TICKS = 21;

// Stage 10, before the section chain: the menu checks, the key removals and
// the menu word, the dialog check; all off while the phone navigates or a
// minigame's mouse is a right stick. Reads the previous step's down keys.
// Writes PROMPT_HINTS (the menu word). The step tells the mapping lookup's
// refusal (warn_if_mapping_lookup_refused) right before.
MenuStep run_menu_checks(const Step& step, const ConfigGroup& config, const BindingEngineGroup& engine,
                         const PointerStep& pointer, bool phone_nav, const GameView& game, bool right_stick_mode,
                         InGameMenusGroup& menus, DownKeys& keys);

// The on-foot dialog screen's test over the remembered UI systems (guarded
// reads only).
bool dialog_screen_up(std::uint64_t game_base);

// Stage 11, after the held layers and before the tick moves on: the radio
// mode (the radio layer among the toggled `layers` or the `held` ones; the
// episode list moved to the front of the `chain` the held layers left), the
// layer hashes, the step's first action values (the car menu's extra option
// at the meter's `meter_level`) and alias keys. Writes ACTION_READ_WATCH's
// radio flag and PROMPT_HINTS (the layer hashes).
RadioStep run_radio_and_layers(const ConfigGroup& config, const MenuStep& menu, float meter_level,
                               LayerNamesView layers, LayerNamesView held, ChainView chain, InGameMenusGroup& menus,
                               WheelKeysGroup& wheel, StepLists& lists, DownKeys& keys);

}  // namespace mx::controls
