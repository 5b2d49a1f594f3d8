#pragma once
// The step's section chain: built in stage 10 from the state, the aim key,
// the weapon wheel, the toggled layers and the modes' sections, and
// completed in stage 11 by the held layers (and the radio's layers,
// menus/menu_checks.h). Each of these stages edits lists.chain and hands the
// chain on as a ChainView in its result; the next one that edits it, and a
// later stage that looks a key up, takes the view of the stage before it.

#include "controls/bindings/binding_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/input/game_state.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"

namespace mx::controls {

// What stage 10's section chain hands on.
struct ChainStep {
    // The aim key held in any state, the phone not navigating (cleared by
    // the weapon wheel): [aim] in the chain on foot, "+aim" on DOWN lines.
    Required<bool> aim;
    Required<bool> aiming;       // aim on foot: the camera turns at aim_sensitivity
    Required<bool> wheel_layer;  // a held key opens the weapon wheel ([wheel] in front)
    Required<ChainView> chain;   // the state's chain, [wheel] in front while the wheel is open
};

// The sections of the layer list, in its order.
using LayerSectionsView = ListView<Vec<std::uint32_t>>;

// What stage 10's layer list hands on.
struct LayerStep {
    Required<ChainView> chain;       // the toggled layers and the modes' sections in front
    Required<LayerNamesView> names;  // those sections' names, front first
    // The same sections by index, and how many of them come from layer:
    // targets (at most LAYER_LIMIT; the rest are the modes').
    Required<LayerSectionsView> sections;
    Required<std::uint32_t> toggled;
};

// What stage 11's held layers hand on.
struct HeldLayers {
    Required<ChainView> chain;       // the held layers in front as well
    Required<LayerNamesView> names;  // the held layers' names (one that names no section too)
};

// The minigame modes as the chain takes them: each one on puts its section
// in front of the chain. MinigameStep holds it, filled by the minigames.
struct ChainMinigames {
    bool on;            // minigame mode ([minigame] in front of the chain)
    bool pool_ball_on;  // pool: placing the cue ball
    bool pool_cue_on;   // pool: adjusting the cue
};

// The most layer: targets in front of the chain at once, toggled and held
// together (the modes' sections, the wheel and the radio episodes come on
// top): a handful in any real file. Past it the rest are left out, with one
// line per file loaded.
inline constexpr std::size_t LAYER_LIMIT = 32;

// Stage 10's first part: the aim flag (off while the phone navigates), the
// state's chain (the foot chain in a car while an in-car menu is open) and
// the weapon wheel, into lists.chain.
ChainStep build_step_chain(const ConfigGroup& config, bool phone_nav, const GameView& game, bool in_car_menu,
                           StepLists& lists, const DownKeys& keys);

// Stage 10's second part, right after the first: the toggled layers and the
// modes' sections (the open map's and the minigames'), into lists.layer_list
// and to the front of the chain `state` shows (lists.chain).
LayerStep build_layer_list(const ConfigGroup& config, const BindingEngineGroup& engine, bool map_open,
                           const ChainMinigames& minigames, ChainView state, ChainGroup& chain, StepLists& lists,
                           RunLog& log);

// Whether a held key opens the weapon wheel along `lists.chain`: its first
// binding plays OPEN_WHEEL_MENU (not as tap: or short:) or the pad's LB, or,
// with no such binding, a [native] line binds it to OPEN_WHEEL_MENU.
bool held_key_opens_wheel(const ConfigGroup& config, const StepLists& lists, const DownKeys& keys);

// Stage 11's part: the held layers, pass after pass until one adds nothing,
// into lists.held_layers and in front of the chain `layers` shows
// (lists.chain). The keys the talk mode waits to see let go
// (engine.must_release_keys) make none.
HeldLayers add_held_layers(const ConfigGroup& config, const BindingEngineGroup& engine, bool phone_nav,
                           const LayerStep& layers, ChainGroup& chain, StepLists& lists, const DownKeys& keys,
                           RunLog& log);

// The keys the phone navigation takes while it runs: the two main mouse
// buttons and the wheel; they act neither as bindings nor as layers.
bool phone_takes_key(config::KeyCode key);

}  // namespace mx::controls
