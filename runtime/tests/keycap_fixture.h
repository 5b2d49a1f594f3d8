#pragma once
// The key-cap tests' one fixture: ini text in, a KeycapState out (its own
// copy of the bindings and the 104 key caps), the log lines it writes
// captured without their time prefix, and the shared registries and flags
// put back afterwards.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "controls/config/grammar.h"
#include "controls/exchange/prompt_hints.h"
#include "host/process/log.h"
#include "host/tests/fake_win.h"
#include "runtime/keycaps/library.h"
#include "runtime/keycaps/log_once.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps::testing {

inline KeycapState state_from(std::string_view ini, std::string_view state_name = STATE_FOOT) {
    KeycapState state;
    state.config = config::parse_config(ini).config;
    state.key_caps = make_key_caps();
    state.state_name = state_name;
    return state;
}

// Clears a PromptHints record field by field (it holds atomics).
inline void clear_hints(controls::PromptHints& hints) {
    hints.controller_prompts.store(0);
    hints.menu_hints.store(0);
    hints.scroll_prompt.store(0);
    hints.drill_gauges.store(0);
    hints.playstation_pad.store(0);
    hints.trigger_prompt_ms.store(0);
    for (auto& h : hints.layer_hashes) h.store(0);
    hints.amount_follow_move.store(0);
}

// Every key-cap record back to its state at load.
inline void reset_keycap_records() {
    reset_log_for_test();
    reset_keycap_log_for_test();
    {
        SpinGuard guard(keycap_state_lock);
        unpublish_keycap_state_for_test();
    }
    pad_glyphs.store(0);
    azerty_glyphs.store(0);
    for (auto& id : ICON_REMAP.ids) id.store(0);
    keycap_next_check_ms = 0;
    keycap_settings_reads.store(0);
    keycap_settings_read_ms.store(0);
    reset_keycap_reload_for_test();
    reset_library_for_test();
}

struct KeycapTest : ::testing::Test {
    mx::testing::FakeWindows win;

    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    void reset() {
        reset_keycap_records();
        clear_hints(controls::PROMPT_HINTS);
        win.debugger.clear();
    }

    // The lines written so far, without their "{:>6}.{:03} " prefix and line feed.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& d : win.debugger) {
            std::string text = d.substr(d.find(' ', d.find_first_not_of(' ')) + 1);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            out.push_back(text);
        }
        return out;
    }
};

}  // namespace mx::keycaps::testing
