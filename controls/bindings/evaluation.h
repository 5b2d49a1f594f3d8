#pragma once
// Stage 13 of the per-frame step: the step's down keys through the step's
// chain into the outputs. For every evaluation key the first binding along
// the chain acts: a new press switches its toggles and starts its tap:
// pulses, plain targets act while the key is down; then what the toggles
// that are on contribute; then the press records of short: and hold:
// targets (press_timing.h). Also the DOWN line of each new press (stage 21)
// and the previous step's down keys (stage 23).
//
// A target's value is made by action_value (target_effects.h): its own, or
// for *level the meter's level, which frame_step.cpp passes in from
// read_meter_level (modes/pressure_meter.h) as the previous step's pressure
// stages left it.

#include "controls/bindings/binding_state.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/step_lists.h"
#include "controls/config/keys.h"
#include "controls/input/game_state.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// Whether a down key takes part in the evaluation: every one, except the
// keys the phone navigation takes while it runs.
bool is_evaluation_key(bool phone_nav, config::KeyCode key);

// What stage 13's evaluation hands on, besides what it adds to the step's
// outputs for the publishing stages.
struct Evaluation {
    Required<float> level_step;                    // the level: targets of this step's new presses, summed
    Required<WeaponRequestsView> weapon_requests;  // the weapon: targets of this step's new presses
    Required<NewPressesView> new_presses;          // each key newly pressed with its first binding's targets
};

// Steps A (the keys) and B (the toggles' contributions) along `step_chain`
// into lists.outputs; `meter_level` is the pressure level a *level target
// takes.
Evaluation evaluate_bindings(const Step& step, const ConfigGroup& config, bool phone_nav, float meter_level,
                             ChainView step_chain, BindingEngineGroup& engine, StepLists& lists, const DownKeys& keys,
                             RunLog& log);

// Stage 21's part: "DOWN {key} in {state}{+wheel|+aim}: {targets}" for each
// new press, in order.
void write_down_lines(const Step& step, const GameView& game, const ChainStep& chain, NewPressesView new_presses,
                      RunLog& log);

// Stage 23: this step's down keys, every one, are the next step's previous ones.
void remember_down_keys(BindingEngineGroup& engine, const DownKeys& keys);

}  // namespace mx::controls
