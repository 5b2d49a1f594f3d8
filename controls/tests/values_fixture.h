#pragma once
// A started controls state over the engine harness and its fake input
// mapper, the player on foot: whole steps with the keys a test holds (its
// marlinox.ini binds them to the values it wants), then the published
// overrides, the game's action records and the run-log lines. Tests of the
// slow step's stages use its state and lines alone.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls::testing {

struct ValuesFixture {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    ControlsState* state = nullptr;
    std::uint64_t ms = 10'000;

    // `before_start` shapes the game before the controls start (its code, for
    // a hook group that is to stay out).
    explicit ValuesFixture(const std::string& ini = "[foot]\n",
                           const std::function<void(EngineHarness&)>& before_start = {}) {
        if (before_start) before_start(h);
        h.set_ms(ms);
        h.put_file("marlinox.ini", ini);
        h.start();
        state = &h.state();
        state->run_log.buffer.clear();
        h.game.set_player(true);
        h.game.has_control = true;
    }

    // One whole step 16 ms after the last with exactly these keys down
    // (mouse buttons in the system's key state, the others in the game's).
    StepTrace step(const std::vector<std::uint16_t>& keys = {}) {
        h.game.hold(keys);
        return h.frame_at(ms += 16);
    }

    std::vector<std::string> lines() { return EngineHarness::messages(state->run_log); }
    // The lines so far that begin with this word.
    std::vector<std::string> lines_with(const std::string& word) {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.starts_with(word)) out.push_back(line);
        return out;
    }
};

}  // namespace mx::controls::testing
