#pragma once
// The diagnostics' tests' rig: the engine harness with the fake input
// mapper, the player on foot, whole steps with the keys down that a test
// names, and the run-log lines that start with a word.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls::testing {

struct DiagnosticsRig {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    std::uint64_t ms = 1000;

    // Starts with this ini, the player on foot, and a few steps so the
    // step tick stands past the learn probes' recent window.
    void start(const std::string& ini) {
        h.put_file("marlinox.ini", ini);
        h.start();
        h.game.set_feed(true);
        h.game.set_player(true);
        h.game.has_control = true;
        for (int i = 0; i < 6; ++i) step({});
        h.new_lines();
    }
    // One step `advance` ms after the last with exactly these keys down.
    StepTrace step(std::initializer_list<std::uint16_t> keys, std::uint64_t advance = 16) {
        ms += advance;
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) bytes[k & 0xFF] = 0x80;
        h.image->place_bytes(game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
        return h.frame_at(ms);
    }
    std::vector<std::string> lines_with(const std::string& word) {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            if (line.rfind(word, 0) == 0) out.push_back(line);
        return out;
    }
    static void add_reads(config::ActionIndex action, std::uint32_t n) {
        ACTION_READ_WATCH.nonzero_reads[action].fetch_add(n, std::memory_order_relaxed);
    }
    static void read_nonzero_now(config::ActionIndex action) {
        add_reads(action, 1);
        ACTION_READ_WATCH.last_nonzero_tick[action].store(FRAME_DRIVER.tick.load(), std::memory_order_relaxed);
    }
    static std::string name(config::ActionIndex action) { return std::string(config::lookup_action_name(action).view()); }
};

}  // namespace mx::controls::testing
