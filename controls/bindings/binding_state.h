#pragma once
// Group 4 of ControlsState: the binding engine's memory across steps, and
// the section chain builder's scratch, whose storage is kept from step to
// step so a warm step with the same keys held allocates nothing.

#include <cstdint>
#include <string_view>

#include "base/ordered.h"
#include "base/vec.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/bindings/section_chain.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"
#include "controls/step/down_keys.h"

namespace mx::controls {

// A key whose binding switched its toggle targets on, until the key's next
// press (or a change of state, or the switch to the controller).
struct ToggleRecord {
    config::KeyCode key = 0;
    Vec<config::BindingTarget> targets;  // copies of the binding's toggle: targets, flags kept
};

// Timed outputs: in effect while start_ms <= now < until_ms.
struct ActionPulse {
    std::uint64_t action = 0;  // ActionIndex
    std::uint64_t start_ms = 0;
    float value = 0.0f;        // the meter level already taken for *level
    std::uint64_t until_ms = 0;
};

struct PadPulse {
    std::uint64_t start_ms = 0;
    PadInput input;
    std::uint64_t until_ms = 0;
};

struct KeyPulse {
    std::uint64_t start_ms = 0;
    config::KeyCode key = 0;
    std::uint64_t until_ms = 0;
};

// A pressed key whose binding has short or hold targets, until it resolves.
struct PressRecord {
    Vec<config::BindingTarget> targets;  // the key's first binding at the press
    std::uint64_t pressed_ms = 0;
    config::KeyCode key = 0;
    std::uint8_t held = 0;  // 1 once held for hold_ms
};

struct BindingEngineGroup {
    Vec<ToggleRecord> toggles;  // in switch-on order
    Vec<PressRecord> presses;   // in creation order
    Vec<ActionPulse> action_pulses;
    Vec<PadPulse> pad_pulses;
    Vec<KeyPulse> key_pulses;
    // The keys that were down in the previous step, all of them (also those
    // the phone navigation left out of the evaluation).
    OrderedSet<config::KeyCode> previous_down_keys;
    // Keys the talk stage wants let go before they count again; they make no
    // held layer meanwhile.
    FixedVec<config::KeyCode, KEY_CODE_LIMIT> must_release_keys;

};

// The section chain's builder: its scratch, kept for the storage, and the
// one line a file gets when its layers go past LAYER_LIMIT. The chain and
// the layer names it builds are the step's lists (step_lists.h).
struct ChainGroup {
    // The sections of layer_list, in its order (handed on in LayerStep).
    Vec<std::uint32_t> layer_sections;
    // Section i is listed while layer_marks[i] equals layer_stamp; the
    // sections of one batch of moves to the front; each held key's binding
    // in the last pass.
    Vec<std::uint32_t> layer_marks;
    std::uint32_t layer_stamp = 0;
    Vec<std::uint32_t> layer_moves;
    Vec<const config::KeyBinding*> layer_key_bindings;
    // The file whose layers went past LAYER_LIMIT and was said so, by its
    // write time and size: one line per file loaded.
    std::uint64_t layer_limit_noted_time = 0;
    std::uint64_t layer_limit_noted_size = 0;
};

}  // namespace mx::controls
