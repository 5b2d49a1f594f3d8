#pragma once
// The step's lists: the section chain with the layer names moved in front of
// it, the bindings' outputs and the override list. Every step empties them
// as it starts and its stages fill them; they live in the controls' state
// only so that a warm step reuses their storage and allocates nothing.
// run_frame_step hands the record by name: a stage that edits a list takes
// StepLists&, one that only reads them const StepLists&.

#include <string_view>

#include "base/vec.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/bindings/output_state.h"
#include "controls/bindings/section_chain.h"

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

}  // namespace mx::controls
