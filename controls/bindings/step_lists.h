#pragma once
// The step's lists: the section chain with the layer names moved in front of
// it, the bindings' outputs and the override list. Every step empties them
// as it starts and its stages fill them; they live in the controls' state
// only so that a warm step reuses their storage and allocates nothing.
// A stage that adds to a list takes StepLists&; a stage that reads what an
// earlier stage wrote takes the view that stage's result carries (a
// ChainView, an OutputsView, ...), never the record, so frame_step.cpp
// shows who hands each list to whom. A stage that changes in place what an
// earlier stage wrote (the chain's editors) takes both, and reaches the list
// through edit_list. The publishing stages, which hand a whole list to the
// game by design, read the record: send_native_keys the native keys (it
// adds the pulses' and the handed buttons' keys first), run_action_values
// and publish_overrides the outputs at the end of the step.

#include <string_view>

#include "base/panic.h"
#include "base/vec.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/section_chain.h"
#include "controls/step/list_view.h"

namespace mx::controls {

struct StepLists {
    // The chain the step's bindings are looked up along, layers in front.
    SectionChain chain;
    // Names moved in front of the state's chain: toggled layers and the
    // modes' sections, then the held layers. They point into the loaded
    // configuration, which is replaced only between steps.
    Vec<std::string_view> layer_list;
    Vec<std::string_view> held_layers;
    // What the bindings ask for in this step.
    FrameOutputs outputs;
    // The override list, built in stage 19 and published in stage 20.
    Vec<OverrideEntry> override_entries;

    // Empty again, keeping every list's storage.
    void clear() {
        chain.clear();
        layer_list.clear();
        held_layers.clear();
        outputs.clear();
        override_entries.clear();
    }
};

// The step's chain as the stage whose result carries the view left it.
using ChainView = ListView<SectionChain>;
// The layer names in front of the chain (the toggled and the modes'
// sections, or the held layers).
using LayerNamesView = ListView<Vec<std::string_view>>;
// The bindings' outputs as the last stage that added to them left them.
using OutputsView = ListView<FrameOutputs>;
// The step's new presses and weapon: requests, made by the binding
// evaluation.
using NewPressesView = ListView<Vec<NewPress>>;
using WeaponRequestsView = ListView<Vec<WeaponRequest>>;

// The list `from` shows, for the stage it was handed to to change in place:
// `list` is the stage's writable name of the same list.
template <class T>
T& edit_list(ListView<T> from, T& list) {
    MX_ASSERT(&*from == &list);
    return list;
}

}  // namespace mx::controls
