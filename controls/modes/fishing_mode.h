#pragma once
// The fishing mode of the per-frame step: whether the game's fishing
// minigame runs (its reel actions' mappings are live), its phase from which
// of its actions the game reads, and the wheel as the reel's rotating stick
// (fishing.h), fed to the game's unnamed reel actions. The wheel makes no
// wheel keys meanwhile. Frame thread only, under the step lock.

#include <cstdint>

#include "controls/bindings/binding_state.h"
#include "controls/bindings/step_lists.h"
#include "controls/input/game_state.h"
#include "controls/input/input_state.h"
#include "controls/input/pointer_step.h"
#include "controls/modes/fishing.h"
#include "controls/modes/minigames.h"
#include "controls/modes/phone.h"
#include "controls/modes/world_map.h"
#include "controls/mouse/route_inputs.h"
#include "controls/step/down_keys.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What stage 10's fishing hands on: the reel's stick, added to the reel
// actions in stage 15.
struct FishingStep {
    Required<bool> reel_on;
    Required<float> reel_x;
    Required<float> reel_y;
    Required<KeySet> taken;  // the wheel keys, taken from the down keys while fishing
};

// What stage 15's reel amounts hand on.
struct ReelStep {
    // The step's outputs as they stand once the reel's amounts are in: the
    // bindings', the pulses' and the reel's.
    Required<OutputsView> outputs;
};

// What stage 10's fishing reads of the other modes and the menus.
struct FishingView {
    // The game window's focus, on foot, and no other mode or menu that owns
    // the mouse or the wheel.
    Required<bool> free;
};

// A routine check of the reel mappings runs at most this often; a new left
// click or wheel motion checks at once.
inline constexpr std::uint64_t FISHING_CHECK_MS = 80;
// The byte the game sets while fishing cannot run (1).
inline constexpr std::uint32_t FISHING_BLOCKED_RVA = 0x7446278;

// Stage 10, after the in-game menu checks (`menus` is theirs): whether the
// foot view is free for the reel.
FishingView see_fishing_view(const PointerStep& pointer, const GameView& game, const MapStep& map,
                             const MinigameStep& minigame, const PhoneStep& phone, const MenuScreens& menus);

// Stage 10, then: the mode, the phase lines and the reel's output. While
// fishing the wheel makes no wheel keys: they leave the down keys and the
// wheel keys' pulses end. Writes ACTION_READ_WATCH's fishing flag.
FishingStep run_fishing(const Step& step, const BindingEngineGroup& engine, const PointerStep& pointer,
                        const FishingView& view, FishingGroup& fishing, WheelKeysGroup& wheel, DownKeys& keys,
                        RunLog& log);

// Stage 15, the last of the stages that add to the step's outputs before
// the mouse routing: the reel's output into the reel actions.
ReelStep add_reel_amounts(const FishingStep& fishing, StepLists& lists);

}  // namespace mx::controls
