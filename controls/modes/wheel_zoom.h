#pragma once
// Zoom by wheel (stage 12): while the chain's wheel bindings alias native
// scope-zoom keys, wheel notches hold the zoom key for a time proportional
// to the notches instead of pulsing the wheel keys; each run starts with one
// tap of the wheel binding's tap: aliases. A helicopter passenger's
// weapon-select wheel zooms the passenger camera the same way. Frame thread
// only, under the step lock.

#include <cstdint>

#include "controls/bindings/binding_helpers.h"
#include "controls/bindings/binding_state.h"
#include "controls/bindings/chain_step.h"
#include "controls/bindings/step_lists.h"
#include "controls/config/keys.h"
#include "controls/input/game_state.h"
#include "controls/input/input_state.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/minigames.h"
#include "controls/modes/phone.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr std::uint8_t ZOOM_OUT = 0;
inline constexpr std::uint8_t ZOOM_IN = 1;
inline constexpr std::uint8_t ZOOM_IDLE = 2;
// The vehicle kind whose passenger camera zooms on the scope's keys.
inline constexpr std::uint8_t PASSENGER_ZOOM_VEHICLE_KIND = 5;

struct ZoomGroup {
    std::uint64_t zoom_until_ms = 0;      // the zoom key is held until then
    std::uint8_t zoom_in = 0;             // the current run's direction
    std::uint8_t zoom_state = ZOOM_IDLE;  // ZOOM_IN, ZOOM_OUT or ZOOM_IDLE
    std::uint64_t zoom_key_after_ms = 0;  // the start tap runs before the key is held
};

// What stage 12's zoom keys hand the zoom.
struct ZoomKeys {
    // The wheel zooms this step: both keys found, the phone navigation not
    // taking the wheel.
    Required<bool> zooms;
    Required<config::KeyCode> up;    // held for notches up
    Required<config::KeyCode> down;  // held for notches down
};

// What stage 12's zoom hands on.
struct ZoomStep {
    Required<KeySet> taken;  // the wheel keys it took from the down keys while the wheel zooms
};

// Stage 12, first: the wheel keys of the zoom this step, along `step_chain`
// (the chain as the radio's layers left it): the chain's own scope aliases,
// or, with no layer in front (`layers`, `held`), the passenger's select
// actions' native zoom keys (not while the chain's `wheel_layer` is on).
// Sets or clears ACTION_READ_WATCH's zoom-keys flag.
ZoomKeys find_step_zoom_keys(const ConfigGroup& config, const PointerStep& pointer, const GameView& game,
                             const MinigameStep& minigame, const PhoneStep& phone, const ChainStep& chain,
                             ChainView step_chain, LayerNamesView layers, LayerNamesView held);

// Stage 12: while the wheel zooms the wheel keys leave the down keys and
// their pulses end; the zoom key joins the step's native keys, a run's
// start tap the key pulses.
ZoomStep run_wheel_zoom(const Step& step, const ConfigGroup& config, const PointerStep& pointer,
                        const ZoomKeys& zoom_keys, ChainView step_chain, ZoomGroup& zoom, WheelKeysGroup& wheel,
                        BindingEngineGroup& engine, StepLists& lists, DownKeys& keys, RunLog& log);

}  // namespace mx::controls
