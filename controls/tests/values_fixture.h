#pragma once
// A started controls state over the engine harness and its fake input
// mapper, driving the value stages (15, 19, 20) in their order with the
// frame's bindings output set by the test: what the binding evaluation and
// the key sampling hand those stages.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "controls/engine/stages.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls::testing {

struct ValuesFixture {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    ControlsState* state = nullptr;
    Frame frame;

    explicit ValuesFixture(const std::string& ini = "[foot]\n") {
        h.put_file("marlinox.ini", ini);
        h.start();
        state = &h.state();
        state->run_log.buffer.clear();
        frame.game_base = h.image->base();
    }

    // One step at `now` whose bindings asked for these action values.
    void step(std::initializer_list<std::pair<config::ActionIndex, float>> values, std::uint64_t now = 0) {
        FrameOutputs& out = state->outputs;
        out.action_values.clear();
        for (auto [action, v] : values) out.add_action(action, v);
        run(now);
    }
    // The stages from the timed outputs to the publish, on the outputs as set.
    void run(std::uint64_t now = 0) {
        frame.now = now;
        stage_timed_outputs(*state, frame);
        stage_action_values(*state, frame);
        stage_publish(*state, frame);
        state->outputs.native_keys.clear();
    }

    std::vector<std::string> lines() { return EngineHarness::messages(state->run_log); }
};

}  // namespace mx::controls::testing
