#pragma once
// The values of the stages not yet turned into functions of what they read:
// created at the step's start, dropped at its end. run_frame_step copies the
// results of the stages already turned into this frame for them, each copy a
// bridge; a stage that is turned takes the results by name instead, and the
// frame goes with the last of them.

#include <cstdint>
#include <string_view>

#include "base/vec.h"
#include "controls/config/keys.h"
#include "controls/step/down_keys.h"

namespace mx::controls {

struct Frame {
    std::uint64_t now = 0;        // the step's one clock reading (ms); every stage uses it
    std::uint64_t game_base = 0;  // GAME_IMAGE as the step read it

    // Stages 3 and 4: the pointer and the keys.
    bool focus = false;                 // the game window has the input focus
    std::int32_t wheel_amount = 0;      // the wheel deltas of the notches taken this step (120 a notch)
    DownKeys down_keys;                 // the step's down keys
    std::uint8_t key_state[256] = {};   // the game's key state as copied (bit 7 = down)

    // Stage 6: the player's state.
    std::string_view state_name = "menu";  // one of the fixed state names
    bool in_vehicle = false;
    std::uint8_t vehicle_kind = 0;  // 0 when in no vehicle
    std::uint64_t player = 0;       // the player character, 0 when none

    // Stages 10 and 11: the section chain (its lists live in the binding
    // engine's group, so their storage outlives the step).
    bool aim = false;                   // the aim key held on foot (cleared by the weapon wheel)
    std::string_view chain_state;       // the state name the chain was built for

    // What the modes decide before the chain and the evaluation; each mode's
    // stage sets its own.
    bool phone_nav = false;       // the phone navigation takes the mouse buttons and the wheel
    bool in_car_menu = false;     // one of the two in-car menu screens is open
    bool wheel_layer = false;     // a held key opens the weapon wheel
    bool map_open = false;        // world map mode
    bool minigame_on = false;     // minigame mode
    bool pool_ball_on = false;    // pool: placing the cue ball
    bool pool_cue_on = false;     // pool: aiming the cue
    bool radio_episodes = false;  // the radio episodes mode

    // Stage 9: the minigames' right-stick mode (the in-game menu checks stay
    // off while it runs), and whether the mouse drives the menu pointer.
    bool right_stick_mode = false;
    bool menu_pointer = false;
    // Stage 10: the in-game menu checks' flags. camera_held: a menu or the
    // dialog screen keeps the mouse off the camera; extra_option_held: the
    // car menu's extra-option key was down and was taken away this step.
    bool radio_menu_open = false;
    bool menu_accept_up = false;
    bool foot_prompt_up = false;
    bool camera_held = false;
    bool extra_option_held = false;

    bool meditation_balancing = false;  // the meditation mode's balancing part
    bool talk_on = false;               // stage 11: the talk mode ([talk] in the chain)

    // Stage 15: the pressure meter's reading of the held keys.
    std::uint16_t trigger_buttons_held = 0;  // bit 0 a left, bit 8 a right trigger button
    bool let_go = false;                     // the re-press window or a level at 2% or below
    std::uint8_t handed_buttons = 0;         // bit k: mouse key k down for the game's keyboard
    // Stage 10's fishing reel, added to the reel actions in stage 15.
    bool reel_on = false;
    float reel_x = 0.0f;
    float reel_y = 0.0f;

    // Stage 8: a left click on the open map ended this step (acted on after
    // the weapon stage).
    bool map_click = false;

    // Stage 17: what the mouse routing takes from the modes beside it.
    bool cable = false;             // minigame: the mouse guides the cable
    bool pool_shot = false;         // minigame: the pool shot is on (pool_cue_on: adjusting the cue)
    // Stage 9: the previous step's now, kept before the minigames stamp this
    // one, for the cable's and the pool cue's frame time.
    std::uint64_t cable_previous_ms = 0;
    std::uint64_t pool_previous_ms = 0;
    std::int32_t phone_dx = 0;      // the motion the phone navigation took (while phone_nav)
    std::int32_t phone_dy = 0;

    // The mouse counts taken from the mouse exchange in this step (0, 0 when
    // none were taken), for the recording's picture lines.
    std::int32_t mouse_dx = 0;
    std::int32_t mouse_dy = 0;
};

// Whether the key is among the frame's down keys.
inline bool has_down_key(const Frame& frame, config::KeyCode key) { return frame.down_keys.has(key); }

// Removes every occurrence of the key from the frame's down keys; whether
// there was one.
inline bool take_down_key(Frame& frame, config::KeyCode key) { return frame.down_keys.take(key); }

}  // namespace mx::controls
